#include "engine/transaction_locks.h"

#include <atomic>
#include <cerrno>

#include "engine/database.h"
#include "engine/lock_ledger.h"
#include "engine/monitor.h"
#include "engine/named_objects.h"
#include "engine/semaphore.h"
#include "engine/shared_critical_section.h"

// When the previous holder died inside the section the counters may be half
// written: the dead clients' entries go and the counters are rebuilt from the
// ledger before anything reads them.
dbTransactionLocks::MonitorGuard::MonitorGuard(dbTransactionLocks& locks) : section(locks.objects->criticalSection()) {
    if (section.previousOwnerDied()) {
        locks.reclaimDeadClients();
        locks.ledger->recount(*locks.monitor);
        locks.handOver();
    }
}

void dbTransactionHooks::commitDelayedTransaction(dbTransactionLocks& locks, dbDatabaseThreadContext* ctx) {
    locks.endTransaction(ctx);
}

void dbTransactionHooks::commit(dbTransactionLocks& locks) {
    // Nothing to write without storage; a commit already handed to the
    // delayed-commit thread is left to it.
    dbDatabaseThreadContext* ctx = locks.currentContext();
    if (ctx != nullptr && !ctx->commitDelayed) locks.endTransaction(ctx);
}

dbTransactionLocks::dbTransactionLocks(dbDatabase& database)
    : db(database), threadContext(new dbThreadContext<dbDatabaseThreadContext>) {}

dbTransactionLocks::~dbTransactionLocks() {
    stopDelayedCommitThread();
    deleteAllContexts();
}

void dbTransactionLocks::bind(dbNamedObjects& named, bool mutatorMode, uint32_t timeoutMs,
                              dbTransactionHooks* storage) {
    objects = &named;
    monitor = named.monitor();
    ledger = named.lockLedger();
    concurrentUpdate = mutatorMode;
    lockWaitTimeoutMs = timeoutMs;
    hooks = storage;
}

void dbTransactionLocks::unbind() {
    objects = nullptr;
    monitor = nullptr;
    ledger = nullptr;
    hooks = nullptr;
}

void dbTransactionLocks::checkBound() const { dbSyncCheck(objects != nullptr); }

int dbTransactionLocks::joinClients(int32_t& newClientId) {
    checkBound();
    MonitorGuard guard(*this);
    reclaimDeadClients();  // frees the slots of processes that died
    const int32_t id = monitor->clientCounter + 1;
    // The byte is held before the id is visible, so no other process can
    // take this client for dead.
    int rc = objects->holdClient(id);
    if (rc != 0) return rc;
    if (ledger->addClient(id) < 0) return EUSERS;
    monitor->clientCounter = id;
    monitor->users += 1;
    clientId = newClientId = id;
    return 0;
}

void dbTransactionLocks::leaveClients() {
    if (objects == nullptr || clientId == 0) return;
    MonitorGuard guard(*this);
    bool held = false;
    for (int i = 0; i < dbLockLedger::maxEntries; i++) {
        if (ledger->entries[i].client == clientId) {
            ledger->release(i);
            held = true;
        }
    }
    if (held) {
        ledger->recount(*monitor);
        handOver();
    }
    ledger->removeClient(clientId);
    if (monitor->users > 0) monitor->users -= 1;
    clientId = 0;
}

// ---- thread contexts ----

dbDatabaseThreadContext* dbTransactionLocks::attachThread() {
    dbDatabaseThreadContext* ctx = threadContext->get();
    if (ctx != nullptr) return ctx;
    ctx = new dbDatabaseThreadContext;
    {
        dbCriticalSection lock(contextsMutex);
        contexts.link(ctx);
    }
    threadContext->set(ctx);
    return ctx;
}

void dbTransactionLocks::detachThread(int flags) {
    dbDatabaseThreadContext* ctx = threadContext->get();
    if (ctx == nullptr) return;
    if (flags & dbCommitOnDetach) {
        if (hooks != nullptr) {
            hooks->commit(*this);
        } else {
            dbTransactionHooks none;
            none.commit(*this);
        }
    } else {
        if (objects != nullptr) {
            MonitorGuard guard(*this);
            monitor->pendingChanges = 1;
        }
        releaseLocks();
    }
    if (flags & dbDestroyContextOnDetach) {
        bool delayed;
        {
            dbCriticalSection lock(delayHandOverMutex);
            delayed = ctx->commitDelayed;
            if (delayed) ctx->removeWhenCommitted = true;
        }
        if (!delayed) {
            dbCriticalSection lock(contextsMutex);
            delete ctx;  // leaves the list
        }
        threadContext->set(nullptr);
    }
}

void dbTransactionLocks::deleteAllContexts() {
    {
        dbCriticalSection lock(contextsMutex);
        while (!contexts.isEmpty()) delete static_cast<dbDatabaseThreadContext*>(contexts.next);
    }
    // Other threads' slots still point at the deleted contexts: a new slot
    // answers null on every thread, so a reopened database starts clean.
    threadContext = std::make_unique<dbThreadContext<dbDatabaseThreadContext>>();
}

dbDatabaseThreadContext* dbTransactionLocks::contextOfCaller() {
    dbDatabaseThreadContext* ctx = threadContext->get();
    dbAssert(&db, ctx != NULL);
    return ctx;
}

// ---- transactions ----

namespace {
// A field of the shared state read outside the critical section: it may be
// changed meanwhile by another process, so it is read whole, once.
template <typename T>
T sharedRead(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
}  // namespace

// The request of a thread whose lock already covers it, answered without the
// shared critical section. A lock revoked by another process shows in the
// ledger (its entry released) and, for a writer, in lockOwner; a revocation
// that lands after this look is the same as one that lands after the request.
// A context whose commit waits in the delayed-commit thread is that thread's
// to change until it is taken back, so it always takes the full path.
bool dbTransactionLocks::alreadyHolds(dbDatabaseThreadContext* ctx, int mode) {
    if (concurrentUpdate || mode == dbExtensionLock) return false;
    if (commitDelaySec != 0) {
        dbCriticalSection handOver(delayHandOverMutex);
        if (ctx->commitDelayed) return false;
    }
    const bool exclusive = ctx->writeAccess;
    if (mode == dbExclusiveLock ? !exclusive : !(exclusive || ctx->readAccess)) return false;
    const int entry = ctx->lockEntry;
    if (entry < 0 || entry >= dbLockLedger::maxEntries) return false;
    dbLockEntry& e = ledger->entries[entry];
    const int32_t self = int32_t(ctx->threadId);
    if (sharedRead(e.client) != clientId || sharedRead(e.threadId) != self) return false;
    const dbLockState state = sharedRead(e.state);
    if (exclusive) return state == dbLockState::exclusive && sharedRead(monitor->lockOwner) == self;
    return state == dbLockState::shared;
}

bool dbTransactionLocks::beginTransaction(int mode) {
    checkBound();
    dbDatabaseThreadContext* ctx = contextOfCaller();
    if (alreadyHolds(ctx, mode)) return true;
    bool counted = false;
    if (commitDelaySec != 0 && mode != dbExtensionLock) counted = !takeBackDelayedCommit(ctx);
    struct ForcedCommit {  // taken out again however the request ends
        dbTransactionLocks& locks;
        bool counted;
        ~ForcedCommit() {
            if (!counted) return;
            MonitorGuard guard(locks);
            locks.monitor->forcedCommits -= 1;
        }
    } forced{*this, counted};

    if (mode != dbSharedLock) ctx->wantsWrite = 1;
    if (concurrentUpdate && mode != dbExtensionLock) {
        if (!ctx->mutatorLocked) {
            const bool ownerDied = objects->mutatorCriticalSection().enter();
            ctx->mutatorLocked = 1;
            if (ownerDied) {
                // A writer of this access type died inside its transaction:
                // its changes are in the working root, and no lock of the
                // ledger shows them. bindIndexes below recovers them.
                MonitorGuard guard(*this);
                monitor->recoveryPending = 1;
            }
        }
    } else if (mode != dbSharedLock) {
        lockExclusive(ctx);
    } else if (!ctx->holdsLock()) {
        lockShared(ctx);
    }
    if (mode == dbExtensionLock) return true;
    if (hooks == nullptr) return true;
    if (!hooks->remapIfExtended(*this, ctx)) return false;
    MonitorGuard guard(*this);
    hooks->bindIndexes();
    return true;
}

bool dbTransactionLocks::tryBeginShared() {
    checkBound();
    dbDatabaseThreadContext* ctx = contextOfCaller();
    if (concurrentUpdate || ctx->holdsLock() || ctx->mutatorLocked) return false;
    MonitorGuard guard(*this);
    if (monitor->nWriters + monitor->waitingWriters != 0) return false;
    claim(ctx, addEntry(ctx, int(dbLockState::shared)));
    monitor->nReaders += 1;
    return true;
}

bool dbTransactionLocks::holdsShared() {
    dbDatabaseThreadContext* ctx = contextOfCaller();
    return ctx->readAccess && alreadyHolds(ctx, dbSharedLock);
}

void dbTransactionLocks::detachReader() {
    dbDatabaseThreadContext* ctx = threadContext->get();
    if (ctx == nullptr) return;
    releaseLocks();
    {
        dbCriticalSection lock(contextsMutex);
        delete ctx;  // leaves the list
    }
    threadContext->set(nullptr);
}

int dbTransactionLocks::ownEntry(dbDatabaseThreadContext* ctx) const {
    return ledger->find(clientId, int32_t(ctx->threadId));
}

int dbTransactionLocks::addEntry(dbDatabaseThreadContext* ctx, int state) {
    int entry = ledger->add(clientId, int32_t(ctx->threadId), dbLockState(state));
    dbAssert(&db, entry >= 0);  // more threads hold or wait than the ledger has room for
    return entry;
}

// The lock of the entry is this thread's from here on.
void dbTransactionLocks::claim(dbDatabaseThreadContext* ctx, int entry) {
    dbLockEntry& e = ledger->entries[entry];
    e.claimed = 1;
    ctx->lockEntry = entry;
    if (e.state == dbLockState::exclusive) {
        monitor->lockOwner = int32_t(ctx->threadId);
        monitor->writerClient = clientId;
        ctx->writeAccess = 1;
        ctx->readAccess = 0;
    } else {
        ctx->readAccess = 1;
    }
}

void dbTransactionLocks::lockExclusive(dbDatabaseThreadContext* ctx) {
    int entry = -1;
    dbSemaphore* semaphore = nullptr;
    {
        MonitorGuard guard(*this);
        if (ctx->writeAccess) {
            if (monitor->lockOwner != int32_t(ctx->threadId)) {
                db.reportError(dbErrorCode::LockRevoked);
            }
            return;
        }
        if (ctx->readAccess) {
            entry = ownEntry(ctx);
            if (entry < 0) {
                // Its shared lock was revoked: it asks like a thread without one.
                ctx->readAccess = 0;
            }
        }
        if (ctx->readAccess) {
            dbAssert(&db, monitor->nWriters == 0);
            dbLockEntry& e = ledger->entries[entry];
            if (monitor->nReaders == 1) {
                monitor->nWriters = 1;
                monitor->nReaders = 0;
                e.state = dbLockState::exclusive;
                claim(ctx, entry);
                return;
            }
            if (monitor->waitForUpgrade) db.reportError(dbErrorCode::Deadlock);
            monitor->waitForUpgrade = 1;
            monitor->upgradeClient = clientId;
            monitor->waitingWriters += 1;
            e.state = dbLockState::upgrading;
            semaphore = &objects->upgradeSemaphore();
        } else if (monitor->nWriters == 0 && monitor->nReaders == 0) {
            entry = addEntry(ctx, int(dbLockState::exclusive));
            monitor->nWriters = 1;
            claim(ctx, entry);
            return;
        } else {
            entry = addEntry(ctx, int(dbLockState::waitingExclusive));
            monitor->waitingWriters += 1;
            semaphore = &objects->writersSemaphore();
        }
    }
    signalDelayedCommit();
    waitForGrant(ctx, *semaphore, entry);
}

void dbTransactionLocks::lockShared(dbDatabaseThreadContext* ctx) {
    int entry;
    {
        MonitorGuard guard(*this);
        if (monitor->nWriters + monitor->waitingWriters == 0) {
            entry = addEntry(ctx, int(dbLockState::shared));
            monitor->nReaders += 1;
            claim(ctx, entry);
            return;
        }
        entry = addEntry(ctx, int(dbLockState::waitingShared));
        monitor->waitingReaders += 1;
    }
    signalDelayedCommit();
    waitForGrant(ctx, objects->readersSemaphore(), entry);
}

namespace {
bool isGranted(const dbLockEntry& e) { return e.state == dbLockState::shared || e.state == dbLockState::exclusive; }
}  // namespace

void dbTransactionLocks::waitForGrant(dbDatabaseThreadContext* ctx, dbSemaphore& semaphore, int entry) {
    const uint32_t started = dbTickCount();
    for (;;) {
        // The semaphore only wakes: whether the lock is ours is in the entry.
        semaphore.wait(pollIntervalMs);
        MonitorGuard guard(*this);
        const dbLockEntry& e = ledger->entries[entry];
        bool granted = isGranted(e);
        if (!granted && reclaimDeadClients()) granted = isGranted(e);
        if (!granted && lockWaitTimeoutMs != dbWaitForever) {
            const uint32_t now = dbTickCount();
            if (now - started >= lockWaitTimeoutMs &&
                now - uint32_t(monitor->lastRevocationTick) >= lockWaitTimeoutMs) {
                monitor->lastRevocationTick = int32_t(now);
                granted = revokeFor(entry);
            }
        }
        if (granted) {
            claim(ctx, entry);
            return;
        }
    }
}

void dbTransactionLocks::endTransaction(dbDatabaseThreadContext* ctx) {
    if (!ctx->commitDelayed) ctx->resetCursors();
    const bool exclusive = ctx->writeAccess;
    const bool shared = ctx->readAccess;
    ctx->writeAccess = 0;
    ctx->readAccess = 0;
    if (exclusive || shared) {
        checkBound();
        MonitorGuard guard(*this);
        if (exclusive) ctx->wantsWrite = 0;
        const int entry = ownEntry(ctx);
        // A revoked lock has lost its entry (or, for a writer, lockOwner):
        // its counts were already taken out.
        const bool stillHeld = entry >= 0 && (exclusive ? ledger->entries[entry].state == dbLockState::exclusive &&
                                                              monitor->lockOwner == int32_t(ctx->threadId)
                                                        : ledger->entries[entry].state == dbLockState::shared);
        if (stillHeld) {
            ledger->release(entry);
            if (exclusive) {
                monitor->nWriters -= 1;
                monitor->writerClient = 0;
                monitor->lockOwner = 0;
                dbAssert(&db, monitor->nWriters == 0 && !monitor->waitForUpgrade);
            } else {
                monitor->nReaders -= 1;
                if (monitor->nReaders == 1 && monitor->waitForUpgrade) {
                    dbAssert(&db, monitor->nWriters == 0);
                } else if (monitor->nReaders == 0 && monitor->waitingWriters != 0) {
                    dbAssert(&db, monitor->nWriters == 0 && !monitor->waitForUpgrade);
                }
            }
            handOver();
        }
    }
    if (ctx->mutatorLocked) {
        ctx->mutatorLocked = 0;
        objects->mutatorCriticalSection().leave();
    }
}

void dbTransactionLocks::releaseLocks() {
    dbDatabaseThreadContext* ctx = threadContext->get();
    if (ctx == nullptr || !(ctx->holdsLock() || ctx->mutatorLocked)) return;
    {
        MonitorGuard guard(*this);
        ctx->commitCountAtRelease = monitor->commitCount;
    }
    endTransaction(ctx);
}

void dbTransactionLocks::downgradeToShared(dbDatabaseThreadContext* ctx) {
    const int entry = ownEntry(ctx);
    if (entry >= 0) ledger->entries[entry].state = dbLockState::shared;
    monitor->nWriters -= 1;
    monitor->nReaders += 1;
    monitor->lockOwner = 0;
    if (monitor->waitingReaders > 0) grant(-1, int(dbLockState::shared));
    ctx->writeAccess = 0;
    ctx->readAccess = 1;
}

// ---- hand-over, dead clients and revocation (inside the critical section) ----

// Grants what the freed lock allows: a waiting upgrader once it is the only
// reader, else the oldest waiting writer when no reader is left, else (no
// writer waiting) every waiting reader.
void dbTransactionLocks::handOver() {
    if (monitor->nWriters != 0) return;
    if (monitor->waitForUpgrade) {
        if (monitor->nReaders == 1) {
            int entry = ledger->oldestWaiting(dbLockState::upgrading);
            if (entry >= 0) grant(entry, int(dbLockState::exclusive));
        }
        return;
    }
    if (monitor->waitingWriters > 0) {
        if (monitor->nReaders == 0) {
            int entry = ledger->oldestWaiting(dbLockState::waitingExclusive);
            if (entry >= 0) grant(entry, int(dbLockState::exclusive));
        }
        return;
    }
    if (monitor->waitingReaders > 0) grant(-1, int(dbLockState::shared));
}

// entry -1 with shared: every waiting reader.
void dbTransactionLocks::grant(int entry, int state) {
    if (state == int(dbLockState::shared)) {
        int32_t admitted = 0;
        for (dbLockEntry& e : ledger->entries) {
            if (e.client == 0 || e.state != dbLockState::waitingShared) continue;
            e.waitedAs = e.state;
            e.state = dbLockState::shared;
            e.claimed = 0;
            admitted++;
        }
        monitor->nReaders += monitor->waitingReaders;
        monitor->waitingReaders = 0;
        objects->readersSemaphore().release(admitted);
        return;
    }
    dbLockEntry& e = ledger->entries[entry];
    const bool upgrade = e.state == dbLockState::upgrading;
    e.waitedAs = e.state;
    e.state = dbLockState::exclusive;
    e.claimed = 0;
    monitor->waitingWriters -= 1;
    monitor->nWriters = 1;
    if (upgrade) {
        monitor->waitForUpgrade = 0;
        monitor->upgradeClient = 0;
        monitor->nReaders = 0;
        objects->upgradeSemaphore().release(1);
    } else {
        objects->writersSemaphore().release(1);
    }
}

// Takes out the share of every process whose client byte is free: it died.
bool dbTransactionLocks::reclaimDeadClients() {
    int32_t dead[dbLockLedger::maxClients];
    int deadCount = 0;
    for (int32_t client : ledger->clients) {
        if (client != 0 && client != clientId && !objects->clientAlive(client)) {
            dead[deadCount++] = client;
        }
    }
    if (deadCount == 0) return false;
    auto isDead = [&](int32_t client) {
        for (int i = 0; i < deadCount; i++) {
            if (dead[i] == client) return true;
        }
        return false;
    };
    bool discard = false;
    for (int i = 0; i < dbLockLedger::maxEntries; i++) {
        const dbLockEntry& e = ledger->entries[i];
        if (e.client == 0 || !isDead(e.client)) continue;
        if (e.state == dbLockState::exclusive && e.claimed) discard = true;
        ledger->release(i);
    }
    // A process that died while its commit wrote leaves the other index half
    // copied; recovery rebuilds it from the committed one.
    if (monitor->commitActive && isDead(monitor->readerClients[0])) {
        monitor->commitActive = 0;
        discard = true;
    }
    for (int i = 0; i < deadCount; i++) {
        ledger->removeClient(dead[i]);
        if (monitor->users > 0) monitor->users -= 1;
    }
    if (discard && hooks != nullptr) hooks->discardUncommittedWork();
    ledger->recount(*monitor);
    handOver();
    return true;
}

// A holder taken for dead loses its lock: a granted waiter that never woke
// goes back to waiting; a writer that held the lock loses its changes.
void dbTransactionLocks::revokeEntry(int entry) {
    dbLockEntry& e = ledger->entries[entry];
    if (!e.claimed) {
        e.state = e.waitedAs;
        e.claimed = 1;
        return;
    }
    if (e.state == dbLockState::exclusive && hooks != nullptr) hooks->discardUncommittedWork();
    ledger->release(entry);
}

// The waiter of `entry` has waited the whole lock wait timeout: it revokes
// what blocks it, one holder at a time, and answers whether the lock is now
// its own.
bool dbTransactionLocks::revokeFor(int entry) {
    dbLockEntry& me = ledger->entries[entry];
    auto revokeWriters = [&] {
        for (int i = 0; i < dbLockLedger::maxEntries; i++) {
            if (ledger->entries[i].client != 0 && ledger->entries[i].state == dbLockState::exclusive) {
                revokeEntry(i);
            }
        }
    };
    auto revokeOneReader = [&] {
        for (int i = 0; i < dbLockLedger::maxEntries; i++) {
            if (i != entry && ledger->entries[i].client != 0 && ledger->entries[i].state == dbLockState::shared) {
                revokeEntry(i);
                return;
            }
        }
    };
    bool taken = false;
    switch (me.state) {
        case dbLockState::waitingExclusive:
            if (monitor->nWriters > 0) {
                revokeWriters();
            } else {
                revokeOneReader();
            }
            ledger->recount(*monitor);
            taken = monitor->nWriters == 0 && monitor->nReaders == 0;
            break;
        case dbLockState::upgrading:
            revokeOneReader();
            ledger->recount(*monitor);
            taken = monitor->nWriters == 0 && monitor->nReaders == 1;
            break;
        case dbLockState::waitingShared:
            // Waiting writers keep their place; only a holder is revoked.
            if (monitor->nWriters > 0) revokeWriters();
            ledger->recount(*monitor);
            taken = monitor->nWriters == 0;
            break;
        default: break;
    }
    if (taken) {
        me.waitedAs = me.state;
        me.state = me.state == dbLockState::waitingShared ? dbLockState::shared : dbLockState::exclusive;
        ledger->recount(*monitor);
    }
    handOver();
    return taken || isGranted(me);
}

// dbTransactionLocks: the shared and exclusive locks of one database, shared
// by every process that opens it, the thread contexts that hold them, and the
// delayed-commit thread.
//
// The lock state is the shared monitor's counters (monitor.h) plus the lock
// ledger beside them (lock_ledger.h); the waits are on the named writers',
// readers' and upgrade semaphores (named_objects.h).
//
// Protocol
//  - Shared: granted at once while no writer holds or waits; otherwise the
//    reader waits. Exclusive: granted at once when nobody holds a lock;
//    otherwise the writer waits. A reader that is the only reader upgrades at
//    once; with other readers it waits for them, and a second upgrader gets
//    Deadlock (both would wait for each other).
//  - Hand-over: whoever frees the lock grants it to the waiters (an upgrader
//    first, then the oldest waiting writer, else every waiting reader) by
//    setting the counters and their ledger entries, then releases the
//    semaphore; a woken waiter finds the lock already its own.
//  - Writers waiting keep new readers out, so writers do not starve.
//  - A second request of a thread that holds a lock is a no-op, but an
//    exclusive request by a thread that holds the shared lock upgrades it.
//    The no-op does not enter the shared critical section: while the thread
//    holds a lock no process can grow or remap the file, so the mapping and
//    indexes it bound when it took the lock still stand. It only reads its
//    ledger entry (and lockOwner, for a writer) to see that the lock was not
//    revoked; a revoked or delayed-commit holder takes the full path.
//    An exclusive request by a thread whose exclusive lock was revoked
//    (lockOwner is another thread) reports LockRevoked.
//  - Ending a transaction resets the thread's cursors (database_thread_context.h)
//    and releases its locks.
//
// Waiting, time-outs and dead processes. A waiter sleeps on its semaphore in
// slices of at most pollIntervalMs and after each slice looks, inside the
// shared critical section, at (1) its own ledger entry: granted means done, a
// missed wake-up costs one slice at most; (2) the ledger's clients: a client
// whose byte in the lock file is free has died (the kernel drops the byte with
// its process however it ended), so its entries are taken out, its user count
// with them, the counters recounted from the ledger, a dead writer's
// uncommitted work discarded (hooks.discardUncommittedWork) and the freed lock
// handed over — a waiter never waits on a dead process, even with the
// program's unlimited wait; (3) with a finite lock wait timeout, when the
// waiter has waited that long and no lock was revoked within it, it revokes
// what blocks it (a writer's lock and work, or one reader), as a holder taken
// for dead. A revoked thread finds out through its ledger entry being gone
// (or lockOwner, for a writer: LockRevoked) and releases nothing twice.
// A process that died inside the shared critical section leaves it to the
// next process through the robust mutex; that process recounts the monitor
// from the ledger after taking the dead client's entries out. A first opener
// (nobody else alive) re-initialises monitor and ledger anyway.
//
// Lock order: the delayed-commit timer mutex, then its hand-over mutex, or
// the thread-context list mutex; then the mutator critical section; then the
// shared critical section. No semaphore or event is waited on inside the
// shared critical section, and every error raised inside it (Deadlock, LockRevoked, AssertionFailed)
// leaves it first (scoped guard).
//
// Callers: the database object, for the calling thread's context; the commit
// calls downgradeToShared inside the shared critical section.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/database_thread_context.h"
#include "engine/event.h"
#include "engine/shared_critical_section.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "engine/thread_context.h"
#include "engine/transaction_hooks.h"

class dbDatabase;
class dbNamedObjects;
class dbSemaphore;
struct dbLockLedger;
struct dbSharedMonitor;

enum dbLockMode {
    dbSharedLock = 0,
    dbExclusiveLock = 1,
    dbExtensionLock = 2,  // exclusive, taken to extend the file: only the lock
};

// detachThread's flags.
enum dbDetachFlags {
    dbCommitOnDetach = 1,
    dbDestroyContextOnDetach = 2,
};

class dbTransactionLocks {
public:
    static constexpr uint32_t pollIntervalMs = 100;

    explicit dbTransactionLocks(dbDatabase& db);
    ~dbTransactionLocks();
    dbTransactionLocks(const dbTransactionLocks&) = delete;
    dbTransactionLocks& operator=(const dbTransactionLocks&) = delete;

    // Uses the named objects of an opened database. concurrentUpdate: the
    // access type whose writers hold the mutator critical section instead of
    // the locks. hooks may be null (nothing to map, recover or commit).
    void bind(dbNamedObjects& objects, bool concurrentUpdate, uint32_t lockWaitTimeoutMs, dbTransactionHooks* hooks);
    void unbind();
    bool isBound() const { return objects != nullptr; }

    // This process starts to use the database: users + 1, a new client id
    // whose lock-file byte it holds. 0 or an error number.
    int joinClients(int32_t& clientId);
    // users - 1; the client's byte is dropped with the lock file.
    void leaveClients();
    int32_t getClientId() const { return clientId; }

    // ---- thread contexts ----
    dbDatabaseThreadContext* attachThread();
    dbDatabaseThreadContext* currentContext() const { return threadContext->get(); }
    void detachThread(int flags);
    void deleteAllContexts();

    // ---- transactions ----
    // mode: dbLockMode. False when the file could not be mapped (reported).
    bool beginTransaction(int mode);
    void endTransaction(dbDatabaseThreadContext* ctx);
    // Ends the calling thread's transaction without writing; the thread
    // remembers the commit count.
    void releaseLocks();
    // For a thread that only reads (the background file check): the shared
    // lock when it is free to take at once; false, holding nothing, while a
    // writer holds the lock or waits for it (and in the concurrent-update
    // access type, whose transactions all hold the mutator section). Only
    // the lock: the caller neither remaps the file nor binds the view, and
    // reads only what the lock keeps still whatever a view names.
    bool tryBeginShared();
    // True while the calling thread's shared lock is still its own (not
    // revoked by a waiter that timed out).
    bool holdsShared();
    // Ends a reading thread's use of the database: releases its lock and
    // deletes its context. Unlike detachThread it marks no pending changes:
    // the thread never changed anything.
    void detachReader();
    // Commit's downgrade, inside the shared critical section: the writer
    // becomes a reader and waiting readers are admitted.
    void downgradeToShared(dbDatabaseThreadContext* ctx);

    // ---- delayed commit ----
    void startDelayedCommitThread(uint32_t commitDelaySec);
    void stopDelayedCommitThread();
    uint32_t getCommitDelay() const { return commitDelaySec; }
    // Commit with a delay: the context's commit waits in the delayed-commit
    // thread (the thread keeps its exclusive lock until then).
    void scheduleDelayedCommit(dbDatabaseThreadContext* ctx);
    void delayedCommitLoop();

    dbSharedMonitor* getMonitor() const { return monitor; }

private:
    // Holds the shared critical section (see the constructor's comment).
    class MonitorGuard {
    public:
        explicit MonitorGuard(dbTransactionLocks& owner);

    private:
        dbSharedCriticalSectionLock section;
    };

    void checkBound() const;
    dbDatabaseThreadContext* contextOfCaller();
    bool alreadyHolds(dbDatabaseThreadContext* ctx, int mode);
    bool takeBackDelayedCommit(dbDatabaseThreadContext* ctx);
    void lockExclusive(dbDatabaseThreadContext* ctx);
    void lockShared(dbDatabaseThreadContext* ctx);
    // Waits on the semaphore until the entry of ctx is granted, and claims it.
    void waitForGrant(dbDatabaseThreadContext* ctx, dbSemaphore& semaphore, int entry);
    int ownEntry(dbDatabaseThreadContext* ctx) const;
    int addEntry(dbDatabaseThreadContext* ctx, int state);
    void claim(dbDatabaseThreadContext* ctx, int entry);
    // Inside the critical section.
    void handOver();
    void grant(int entry, int state);
    bool reclaimDeadClients();
    bool revokeFor(int entry);
    void revokeEntry(int entry);
    void signalDelayedCommit();
    void adoptContext(dbDatabaseThreadContext* ctx, uint32_t threadId);

    dbDatabase& db;
    dbNamedObjects* objects = nullptr;
    dbSharedMonitor* monitor = nullptr;
    dbLockLedger* ledger = nullptr;
    dbTransactionHooks* hooks = nullptr;
    bool concurrentUpdate = false;
    uint32_t lockWaitTimeoutMs = 0xFFFFFFFFu;
    int32_t clientId = 0;

    // Replaced when every context is deleted, so no thread keeps a stale one.
    std::unique_ptr<dbThreadContext<dbDatabaseThreadContext>> threadContext;
    dbL2List contexts;
    dbMutex contextsMutex;

    uint32_t commitDelaySec = 0;
    uint32_t remainingDelayMs = 0;
    uint32_t delayStartTick = 0;
    bool delayTimerRunning = false;
    bool stopDelayedCommit = false;
    dbDatabaseThreadContext* delayedContext = nullptr;
    dbMutex delayTimerMutex;
    dbMutex delayHandOverMutex;
    dbEvent startTimerEvent;
    dbEvent threadStartedEvent;
    dbThread delayedCommitThread;
};

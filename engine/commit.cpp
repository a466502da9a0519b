#include "engine/commit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/allocator.h"
#include "engine/crash_points.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/named_objects.h"
#include "engine/recovery.h"
#include "engine/storage_access.h"
#include "engine/thread.h"
#include "engine/transaction_locks.h"

void (*dbCrashPointHook)(const char* point) = nullptr;

namespace {

constexpr oid_t entriesPerPage = dbPageSize / sizeof(uint32_t);  // 1024

uint32_t* indexOf(dbDatabase& db, int root) {
    return reinterpret_cast<uint32_t*>(dbStorageOf(db).baseAddress + dbStorageOf(db).header->roots[root].indexOffset);
}

// The calling thread's lock as the monitor records it. (The transaction layer
// keeps the same facts in the thread's context; these read the monitor so
// that commit and rollback work with the single-process lock too.)
bool holdsExclusive(const dbSharedMonitor& m) { return m.nWriters == 1 && m.lockOwner == int32_t(dbThreadId()); }

void clearDirtyWords(dbSharedMonitor& m, oid_t fromId, oid_t toId) {
    const uint32_t firstWord = fromId / entriesPerPage / 32;
    const uint32_t endWord = (toId + entriesPerPage * 32 - 1) / (entriesPerPage * 32);
    for (uint32_t w = firstWord; w < endWord && w < dbDirtyPageMapSize / 4; w++) {
        m.dirtyPageMap[w] = 0;
    }
}

uint32_t objectSize(const char* base, uint32_t entry) {
    const uint32_t kind = entry & dbInternalObjectMarker;
    if (kind != dbRecordObject) return dbInternalObjectSize[kind];
    return reinterpret_cast<const dbRecord*>(base + (entry & ~dbInternalObjectMarker))->size;
}

// Calls visit(offset, size) for the committed version of every id whose
// working entry differs: the old versions the commit frees. Only index pages
// marked dirty can hold such ids, and the tail after the last whole page.
template <class Visit>
void forEachOldVersion(dbDatabase& db, const uint32_t* committed, const uint32_t* working, oid_t committedSize,
                       Visit visit) {
    auto one = [&](oid_t id) {
        const uint32_t entry = committed[id];
        // Id 0 names no object; a damaged file may hold anything in its entry.
        if (entry == working[id] || (entry & dbFreeHandleMarker) || id == 0) return;
        visit(entry & ~dbInternalObjectMarker, objectSize(dbStorageOf(db).baseAddress, entry));
    };
    const oid_t wholePages = committedSize / entriesPerPage;
    for (oid_t page = 0; page < wholePages; page++) {
        if (!dbStorageOf(db).monitor->isIndexPageDirty(page)) continue;
        for (oid_t id = page * entriesPerPage; id < (page + 1) * entriesPerPage; id++) one(id);
    }
    for (oid_t id = wholePages * entriesPerPage; id < committedSize; id++) one(id);
}

template <class T>
void storeIfDifferent(T& target, T value) {
    if (target != value) target = value;
}

// Copies index entries into the other root where they differ. The target
// pages were cleaned by the flushes and are write-protected: they are made
// writable in one call first, which costs far less than a fault per page.
void copyIfDifferent(dbDatabase& db, uint32_t* target, const uint32_t* source, size_t entries) {
    const size_t bytes = entries * sizeof(uint32_t);
    if (memcmp(target, source, bytes) == 0) return;
    dbStorageOf(db).file->prepareStores(size_t(reinterpret_cast<char*>(target) - dbStorageOf(db).baseAddress), bytes);
    memcpy(target, source, bytes);
}

// Makes root w the committed one. The switch is written through the file
// descriptor: the header page was cleaned by the flush before, and a store
// through the mapping would fault on it (write-protected by writeback) only
// to dirty the same page cache page. An image without a descriptor, or a
// write that fails, takes the store.
void switchCommittedRoot(dbDatabase& db, int w) {
    const int32_t root = w;
    if (dbStorageOf(db).file->writeImage(offsetof(dbFileHeader, currentRoot), &root, sizeof root) != 0 ||
        dbStorageOf(db).header->currentRoot != root) {
        dbStorageOf(db).header->currentRoot = root;
    }
}

}  // namespace

void dbDatabase::abandonTransaction() {
    {
        dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
        monitor->commitActive = 0;
    }
    // Another file's bytes are not this transaction's to restore: nothing is
    // written into them (and nothing is read from them any more).
    if (imageOverwritten.load()) {
        forgetChanges();
    } else {
        recover();
    }
    dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
    monitor->pendingChanges = 0;
    monitor->commitCount += 1;
}

// True when the calling thread's transaction (or work a thread left behind
// when it released its locks) has changes for commit or rollback to end.
bool dbDatabase::hasChangesToEnd(dbDatabaseThreadContext* ctx, bool forCommit) {
    dbSharedMonitor& m = *monitor;
    dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
    if (!allocator->isModified() || (forCommit && m.commitActive != 0)) return false;
    if (m.pendingChanges != 0 || holdsExclusive(m)) return true;
    return ctx != nullptr && (ctx->writeAccess || ctx->mutatorLocked || ctx->commitCountAtRelease == m.commitCount);
}

void dbDatabase::commit() {
    if (!opened) return;
    dbDatabaseThreadContext* ctx = threadContext();
    dbTransactionLocks* locks = boundLocks();
    if (locks != nullptr) {
        if (ctx == nullptr || ctx->commitDelayed) return;
        if (ctx->writeAccess && monitor->lockOwner != int32_t(dbThreadId())) {
            reportError(dbErrorCode::LockRevoked);
        }
    }
    if (header == nullptr || !hasChangesToEnd(ctx, true)) {
        endTransaction(ctx);
        return;
    }
    const bool mutator = ctx != nullptr && ctx->mutatorLocked;
    if (!holdsExclusive(*monitor)) beginTransaction(mutator ? dbExtensionLock : dbExclusiveLock);
    if (locks != nullptr && locks->getCommitDelay() != 0) {
        locks->scheduleDelayedCommit(ctx);
        return;
    }
    commitTransaction();
}

bool dbDatabase::checkOwnImage() {
    if (imageOverwritten.load(std::memory_order_relaxed)) return false;
    if (baseAddress == nullptr || file->getSize() < dbHeaderAreaSize) return true;
    // A commit of another process may store it meanwhile: one aligned word.
    const uint32_t stamp = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(baseAddress + dbCommitStampOffset))
                               .load(std::memory_order_relaxed);
    const dbFileIdentity identity = dbReadFileIdentity(baseAddress);
    // Read at every transaction: plain loads, and a store only when the
    // stamp moved (threads that race here store stamps and identities of the
    // file alike). The identity is published before stampKnown, so a thread
    // that finds stampKnown set reads the identity it stands for.
    if (!stampKnown.load(std::memory_order_acquire)) {
        stampSeen.store(stamp, std::memory_order_relaxed);
        for (int i = 0; i < 3; i++) identitySeen[i].store(identity.words[i], std::memory_order_relaxed);
        stampKnown.store(true, std::memory_order_release);
        return true;
    }
    for (int i = 0; i < 3; i++) {
        if (identity.words[i] != identitySeen[i].load(std::memory_order_relaxed)) {
            imageOverwritten.store(true);
            return false;
        }
    }
    const uint32_t seen = stampSeen.load(std::memory_order_relaxed);
    if (stamp == seen) return true;
    // Serial order: a stamp behind the one seen went back.
    if (int32_t(stamp - seen) < 0) {
        imageOverwritten.store(true);
        return false;
    }
    stampSeen.store(stamp, std::memory_order_relaxed);
    return true;
}

int dbDatabase::lostFile(std::string& message) {
    const int lost = file->checkStillNamed();
    if (lost == ENOENT) {
        message = dbFileRemovedMessage;
    } else if (lost != 0) {
        message = std::string(dbFileReplacedMessage) + " by another file";
    } else if (!checkOwnImage()) {
        message = dbFileOverwrittenMessage;
        return ESTALE;
    }
    return lost;
}

void dbDatabase::freeOldVersions(oid_t committedSize, bool indexGrew) {
    // Free the old versions (and, after a growth, the committed index) in the
    // working bitmap. Their bitmap pages are made private first, in a pass of
    // its own: a copy made while old versions were already free could be
    // placed over one of them, which the committed state still uses. (Every
    // change clones the bitmap over what it replaces, so the first pass
    // normally copies nothing.)
    const int c = header->currentRoot;
    const uint32_t* committed = indexOf(*this, c);
    const uint32_t* working = indexOf(*this, 1 - c);
    const offs_t committedIndex = header->roots[c].indexOffset;
    const size_t committedIndexBytes = size_t(header->roots[c].indexCapacity) * sizeof(uint32_t);
    forEachOldVersion(*this, committed, working, committedSize,
                      [&](offs_t pos, size_t size) { allocator->cloneBitmap(pos, size); });
    if (indexGrew) allocator->cloneBitmap(committedIndex, committedIndexBytes);
    forEachOldVersion(*this, committed, working, committedSize,
                      [&](offs_t pos, size_t size) { allocator->deallocate(pos, size); });
    if (indexGrew) allocator->deallocate(committedIndex, committedIndexBytes);
}

void dbDatabase::commitTransaction() {
    dbSharedMonitor& m = *monitor;
    // A file removed, replaced or written over under the program would take
    // the commit and lose it at close, or mix it into another state: nothing
    // more is taken as saved into it.
    if (std::string message; const int lost = lostFile(message)) {
        abandonTransaction();
        endTransaction(threadContext());
        message += dbNothingSavedMessage;
        reportError(dbErrorCode::FileAccessError, message.c_str(), lost);
        return;
    }
    // The stamp this process saw goes one up with the commit's first flush.
    if (file->getSize() >= dbHeaderAreaSize) {
        std::atomic_ref<uint32_t> stamp(*reinterpret_cast<uint32_t*>(baseAddress + dbCommitStampOffset));
        const uint32_t next = stamp.load(std::memory_order_relaxed) + 1;
        stamp.store(next, std::memory_order_relaxed);
        stampSeen.store(next, std::memory_order_relaxed);
    }
    const int c = header->currentRoot;
    const int w = 1 - c;
    dbIndexRoot* roots = header->roots;
    const uint32_t a = roots[c].indexCapacity;
    const uint32_t b = roots[w].indexCapacity;
    // No room left for the commit's own allocations (a full file), or damage
    // met in what it frees: nothing of the transaction is kept, and no commit
    // stays marked active to turn the next ones away.
    const auto orAbandon = [this](auto&& step) {
        try {
            step();
        } catch (const dbException&) {
            abandonTransaction();
            endTransaction(threadContext());
            throw;
        }
    };
    if (a < b) {
        // The working index outgrew the committed one's area: the old root
        // will need an area as large, and the committed index's space is
        // free once this commit is the committed state.
        orAbandon([&] {
            const offs_t area = allocator->allocate(size_t(b) * sizeof(uint32_t));
            roots[w].shadowIndexOffset = area;
            roots[w].shadowIndexCapacity = b;
        });
    }

    oid_t committedSize, n;
    {
        dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
        dbAssert(this, holdsExclusive(m));
        m.commitActive = 1;
        m.readerClients[0] = m.writerClient;  // a survivor finds a dead committer by it
        committedSize = roots[c].idsUsed;
        n = roots[w].idsUsed;
    }
    orAbandon([&] { freeOldVersions(committedSize, a < b); });
    const oid_t wholePages = committedSize / entriesPerPage;

    dbCrashPoint("commit.beforeFirstFlush");
    if (int rc = file->flush(); rc != 0) {
        abandonTransaction();
        endTransaction(threadContext());
        reportError(dbErrorCode::FileAccessError, "Failed to flush database file", rc);
        return;
    }
    dbCrashPoint("commit.betweenFlushes");
    while (m.backupActive != 0) namedObjects->backupCompletedEvent().wait();
    {
        dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
        switchCommittedRoot(*this, w);
        // Readers wait until here: admitted before the switch they would read
        // a state that a failed flush or a dead committer takes back, and
        // recovery would rewrite the index under them. From here they read
        // the root just committed (concurrent readers through the monitor's
        // copy, the others as the working root of the copy the monitor still
        // names), which nothing changes until they end; this thread only
        // copies it into the other root. (An image without named objects has
        // no other thread to admit: its lock simply ends.)
        if (accessType == accessConcurrentUpdate) m.currentRoot = w;
        m.writerClient = 0;
        if (dbTransactionLocks* locks = boundLocks()) {
            locks->downgradeToShared(threadContext());
        } else {
            m.nWriters = 0;
            m.lockOwner = 0;
        }
    }
    // From a successful flush on, the new state is the committed one. When it
    // fails the switch may or may not be on disk; both roots are whole there
    // until the copy below, and the caller hears of it after the commit.
    const int switchError = file->flush();
    dbCrashPoint("commit.afterRootSwitch");

    // The old root becomes the working root of the next transaction. Only
    // what differs is stored (here and in the index copy below): each store
    // into a page the flush has cleaned faults, and the page is written
    // again by the next commit. The header page is made writable at once:
    // the next transaction's first change (an id, the free chain, the end of
    // the used space) stores into it.
    file->prepareStores(0, sizeof(dbFileHeader));
    storeIfDifferent(roots[c].idsUsed, n);
    storeIfDifferent(roots[c].freeIdHead, roots[w].freeIdHead);
    if (a == b) {
        uint32_t* target = indexOf(*this, c);
        const uint32_t* source = indexOf(*this, w);
        for (oid_t page = 0; page < wholePages; page++) {
            if (!m.isIndexPageDirty(page)) continue;
            copyIfDifferent(*this, target + page * entriesPerPage, source + page * entriesPerPage, entriesPerPage);
            m.dirtyPageMap[page / 32] &= ~int32_t(1u << (page % 32));
        }
        // The ids past the last whole page have no dirty marks of their own.
        const oid_t tail = wholePages * entriesPerPage;
        if (n > tail) copyIfDifferent(*this, target + tail, source + tail, n - tail);
        clearDirtyWords(m, tail, n);
    } else {
        roots[c].indexOffset = roots[w].shadowIndexOffset;
        roots[c].indexCapacity = roots[w].shadowIndexCapacity;
        roots[c].shadowIndexOffset = roots[w].indexOffset;
        roots[c].shadowIndexCapacity = roots[w].indexCapacity;
        memcpy(indexOf(*this, c), indexOf(*this, w), size_t(n) * sizeof(uint32_t));
        clearDirtyWords(m, 0, n);
    }
    dbCrashPoint("commit.otherRootCopied");

    {
        dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
        allocator->clearModified();
        m.modified = 0;
        m.pendingChanges = 0;
        m.commitActive = 0;
        if (accessType != accessConcurrentUpdate) m.currentRoot = w;
        m.commitCount += 1;
    }
    endTransaction(threadContext());
    if (switchError != 0) {
        reportError(dbErrorCode::FileAccessError, "Failed to flush database file", switchError);
    }
}

void dbDatabase::rollback() {
    if (!opened) return;
    dbSharedMonitor& m = *monitor;
    dbDatabaseThreadContext* ctx = threadContext();
    if (ctx != nullptr && ctx->writeAccess && boundLocks() != nullptr && m.lockOwner != int32_t(ctx->threadId)) {
        // The lock was revoked and the revoker has already discarded this
        // transaction's work; asking for the lock again would only report the
        // revocation again. The process's modified flag stays: another thread
        // of this process may hold the lock now and have changes of its own.
        endTransaction(ctx);
        return;
    }
    const bool changed = header != nullptr && hasChangesToEnd(ctx, false);
    if (changed && !checkOwnImage()) {
        // Written over from outside: the changes are forgotten; nothing is
        // taken back into the other file's bytes.
        forgetChanges();
        dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
        m.pendingChanges = 0;
        m.commitCount += 1;
    } else if (changed) {
        if (!holdsExclusive(m) && !(ctx != nullptr && ctx->mutatorLocked)) {
            beginTransaction(dbExclusiveLock);
        }
        allocator->reset();
        const int c = header->currentRoot;
        dbIndexRoot& committed = header->roots[c];
        dbIndexRoot& working = header->roots[1 - c];
        const oid_t workingSize = working.idsUsed;
        const oid_t pages = (committed.idsUsed + entriesPerPage - 1) / entriesPerPage;
        const uint32_t* source = indexOf(*this, c);
        auto* target = reinterpret_cast<uint32_t*>(baseAddress + committed.shadowIndexOffset);
        const bool samePlace = working.indexOffset == committed.shadowIndexOffset;
        for (oid_t page = 0; page < pages; page++) {
            if (samePlace && !m.isIndexPageDirty(page)) continue;
            const oid_t first = page * entriesPerPage;
            // The committed index's last page may end before a whole page.
            const oid_t room = std::min(committed.indexCapacity, committed.shadowIndexCapacity);
            const oid_t count = std::min<oid_t>(entriesPerPage, room - first);
            memcpy(target + first, source + first, size_t(count) * sizeof(uint32_t));
        }
        working.indexCapacity = committed.shadowIndexCapacity;
        working.idsUsed = committed.idsUsed;
        working.freeIdHead = committed.freeIdHead;
        working.indexOffset = committed.shadowIndexOffset;
        {
            dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
            clearDirtyWords(m, 0, std::max(workingSize, committed.idsUsed));
            allocator->clearModified();
            m.modified = 0;
            m.pendingChanges = 0;
            m.commitCount += 1;
        }
        repairTableChains();
    }
    endTransaction(ctx);
}

// The database object's transactions: its lock layer (transaction_locks.h)
// joined to its file, commit and recovery, and the mapping of a file that
// another process has grown.
//
// Invariants
//  - While the database is open, every lock request and release of its
//    threads goes through transactionLocks, bound to the database's named
//    objects at open (the opening thread's attachThread) and unbound when the
//    image is detached.
//  - An image that a test builds without named objects (no open) has no lock
//    layer: the exclusive lock is then only recorded in the monitor, as the
//    single process that uses it needs nothing more.
//  - This process has mapped the file version allocator->getMappingVersion()
//    (0: not yet, a later opener); remapIfExtended brings it to the monitor's
//    mappingVersion before a transaction reads the image.
//
// On disk: nothing of its own; recovery writes the working root (recovery.h).
//
// Callers: any thread of the program that has attached itself (open attaches
// the opening thread).
#include <cerrno>
#include <cstdio>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/database_thread_context.h"
#include "engine/file.h"
#include "engine/file_check.h"
#include "engine/monitor.h"
#include "engine/named_objects.h"
#include "engine/thread.h"
#include "engine/transaction_locks.h"

namespace {

bool isReadOnlyAccess(dbDatabase::dbAccessType type) {
    return type == dbDatabase::accessReadOnly || type == dbDatabase::accessConcurrentRead;
}

}  // namespace

bool dbDatabase::mapCurrentVersion(MappingFailure& failure) {
    // Nearly every transaction finds the current version mapped: it takes no
    // mutex. A thread that maps publishes the version last, once the mapping
    // of it is whole and bound, so the version read equal names a mapping
    // that is there.
    if (monitor->mappingVersion == allocator->getMappingVersion()) return true;
    std::lock_guard<std::mutex> mapping(mappingMutex);
    const int32_t version = monitor->mappingVersion;
    const int32_t mapped = allocator->getMappingVersion();
    if (version == mapped) return true;
    char mappingName[512];
    snprintf(mappingName, sizeof mappingName, "%s.%d", databaseName, version);
    if (mapped != 0) {
        if (int rc = file->setSize(header->fileSize, mappingName, false); rc != 0) {
            failure = {dbErrorCode::FileAccessError, "Failed to reopen database file", rc};
            return false;
        }
    } else if (file->open(fileName, mappingName, isReadOnlyAccess(accessType) ? dbFile::read_only : 0,
                          size_t(uint32_t(monitor->fileSize))) != 0) {
        failure = {dbErrorCode::DatabaseOpenError, "Failed to open database file", 0};
        return false;
    }
    // Bound once, at the first mapping: a larger mapping keeps the base.
    if (baseAddress != file->getBase()) bindMappedImage();
    allocator->setMappingVersion(version);
    if (file->getSize() != header->fileSize) {
        failure = {dbErrorCode::FileAccessError, "File size is not matched", 0};
        return false;
    }
    return true;
}

class dbDatabase::LockHooks : public dbTransactionHooks {
public:
    explicit LockHooks(dbDatabase& database) : db(database) {}

    bool remapIfExtended(dbTransactionLocks&, dbDatabaseThreadContext*) override { return db.remapIfExtended(); }
    void bindIndexes() override { db.bindView(); }
    void discardUncommittedWork() override { db.discardUncommittedWork(); }
    void commitDelayedTransaction(dbTransactionLocks&, dbDatabaseThreadContext*) override { db.commitTransaction(); }
    void commit(dbTransactionLocks&) override { db.commit(); }

private:
    dbDatabase& db;
};

dbTransactionLocks* dbDatabase::boundLocks() const {
    return transactionLocks && transactionLocks->isBound() ? transactionLocks.get() : nullptr;
}

void dbDatabase::attachThread() {
    if (!transactionHooks) transactionHooks = std::make_shared<LockHooks>(*this);
    if (!transactionLocks) transactionLocks = std::make_shared<dbTransactionLocks>(*this);
    if (!transactionLocks->isBound() && namedObjects) {
        transactionLocks->bind(*namedObjects, accessType == accessConcurrentUpdate, lockWaitTimeoutMs,
                               transactionHooks.get());
    }
    transactionLocks->attachThread();
}

void dbDatabase::detachThread(int flags) {
    if (transactionLocks) transactionLocks->detachThread(flags);
}

dbDatabaseThreadContext* dbStorage::threadContext() const {
    const dbTransactionLocks* locks = database()->transactionLocks.get();
    return locks != nullptr ? locks->currentContext() : nullptr;
}

bool dbDatabase::inTransaction() const {
    const dbDatabaseThreadContext* ctx = opened ? threadContext() : nullptr;
    return ctx != nullptr && ctx->holdsLock();
}

bool dbDatabase::beginTransaction(int mode) {
    // A writer would queue behind the background check's shared lock for
    // the rest of its walk: it stops the walk instead, and makes the check
    // itself once it holds the lock, as the first change would (file_check.h).
    const dbDatabaseThreadContext* ctx = threadContext();
    const bool checkStopped = mode != dbSharedLock && fileCheck != nullptr && ctx != nullptr && !ctx->writeAccess &&
                              fileCheck->yieldToWriter();
    if (dbTransactionLocks* locks = boundLocks()) {
        if (!locks->beginTransaction(mode)) return false;
        if (checkStopped) checkBeforeFirstChange();
        return true;
    }
    // An image without named objects: one process, one writer at a time.
    if (mode == dbSharedLock) return true;
    const int32_t self = int32_t(dbThreadId());
    if (monitor->nWriters == 1 && monitor->lockOwner == self) return true;
    dbAssert(this, monitor->nWriters == 0);
    monitor->nWriters = 1;
    monitor->lockOwner = self;
    return true;
}

void dbDatabase::endTransaction(dbDatabaseThreadContext* ctx) {
    dbTransactionLocks* locks = boundLocks();
    if (locks == nullptr) {
        if (monitor != nullptr && monitor->lockOwner == int32_t(dbThreadId())) {
            monitor->nWriters = 0;
            monitor->lockOwner = 0;
        }
        return;
    }
    if (ctx != nullptr && (ctx->holdsLock() || ctx->mutatorLocked)) locks->endTransaction(ctx);
}

void dbDatabase::releaseLocks() {
    if (dbTransactionLocks* locks = boundLocks()) locks->releaseLocks();
}

bool dbDatabase::remapIfExtended() {
    MappingFailure failure;
    if (!mapCurrentVersion(failure)) {
        endTransaction(threadContext());
        reportError(failure.code, failure.message, failure.errorNumber);
        return false;
    }
    // An image written over from outside no longer holds what this process
    // holds ids of: nothing is read from it.
    if (!checkOwnImage()) {
        endTransaction(threadContext());
        reportError(dbErrorCode::FileAccessError, dbFileOverwrittenMessage, ESTALE);
        return false;
    }
    return true;
}

void dbDatabase::discardUncommittedWork() {
    MappingFailure failure;
    const bool mapped = mapCurrentVersion(failure);
    if (!mapped || isReadOnlyAccess(accessType)) {
        // Left to the next writer (or, unmappable here, to the next open);
        // meanwhile readers read the committed root, which the header names.
        monitor->recoveryPending = 1;
        if (header != nullptr) monitor->currentRoot = header->currentRoot;
        return;
    }
    recover();
    monitor->currentRoot = header->currentRoot;
    monitor->recoveryPending = 0;
    monitor->modified = 0;
    monitor->pendingChanges = 0;
}

void dbDatabase::bindView() {
    const dbDatabaseThreadContext* ctx = threadContext();
    const bool writes = ctx != nullptr && (ctx->writeAccess || ctx->mutatorLocked);
    if (writes && monitor->recoveryPending && !isReadOnlyAccess(accessType)) {
        discardUncommittedWork();
    }
    if (writes) {
        viewRoot = 1 - header->currentRoot;
    } else if (accessType == accessConcurrentRead) {
        // Reads the committed state while a writer of the concurrent-update
        // type changes the working root.
        viewRoot = monitor->currentRoot;
    } else if (monitor->recoveryPending) {
        viewRoot = header->currentRoot;
    } else {
        // The working root, which no writer changes while this lock is held.
        // Between a commit's root switch and the end of its copy into the
        // other root, the monitor still names the old committed root, so
        // this is the root just committed, not the one being copied into.
        viewRoot = 1 - monitor->currentRoot;
    }
}

void dbDatabase::closeTransactions() {
    if (!transactionLocks) return;
    transactionLocks->stopDelayedCommitThread();
    transactionLocks->deleteAllContexts();
    transactionLocks->unbind();
}

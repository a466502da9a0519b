// dbTransactionHooks: where the lock layer (transaction_locks.h) reaches the
// storage layer — the file mapping, the index addresses, recovery and
// commit. The database provides an implementation; the defaults do nothing,
// which is right for a lock layer without a file (its tests).
//
// Rules for implementations
//  - bindIndexes and discardUncommittedWork run inside the shared critical
//    section: they must not enter it again, end a transaction or wait.
//  - remapIfExtended runs outside it, for the thread whose transaction is
//    beginning; on failure it ends that transaction (locks.endTransaction),
//    reports the error and answers false.
//  - commitDelayedTransaction runs in the delayed-commit thread, which has
//    made ctx its own; the commit ends ctx's transaction.
#pragma once

class dbDatabaseThreadContext;
class dbTransactionLocks;

class dbTransactionHooks {
public:
    virtual ~dbTransactionHooks() = default;

    // Maps the file version the monitor names, when another process grew
    // the file since this process mapped it.
    virtual bool remapIfExtended(dbTransactionLocks& locks, dbDatabaseThreadContext* ctx) { return true; }
    // The working and committed index addresses for the transaction that
    // has just taken its lock.
    virtual void bindIndexes() {}
    // A writer's lock was revoked or its process died: throw away its
    // uncommitted changes (map the current file version, then recover).
    virtual void discardUncommittedWork() {}
    // The write phase of a commit handed to the delayed-commit thread.
    virtual void commitDelayedTransaction(dbTransactionLocks& locks, dbDatabaseThreadContext* ctx);
    // The full commit of the calling thread (a detaching thread's work).
    virtual void commit(dbTransactionLocks& locks);
};

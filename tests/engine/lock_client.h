// One process's share of a database's locks, without a file: the named
// objects of a database path, a client id, and the lock layer bound to them
// with hooks that record what the storage layer would have been asked to do.
// A forked child makes its own LockClient (a child must not use its parent's
// lock file description).
#pragma once

#include <atomic>
#include <string>

#include "engine/database.h"
#include "engine/monitor.h"
#include "engine/named_objects.h"
#include "engine/thread.h"
#include "engine/transaction_locks.h"

class RecordingHooks : public dbTransactionHooks {
public:
    void discardUncommittedWork() override { discarded++; }
    void commitDelayedTransaction(dbTransactionLocks& locks, dbDatabaseThreadContext* ctx) override {
        committedBy = dbThreadId();
        committedAtTick = dbTickCount();
        delayedCommits++;
        locks.endTransaction(ctx);
    }

    std::atomic<int> discarded{0};
    std::atomic<int> delayedCommits{0};
    std::atomic<uint32_t> committedBy{0};
    std::atomic<uint32_t> committedAtTick{0};
};

class LockClient {
public:
    explicit LockClient(const std::string& database, uint32_t lockWaitTimeoutMs = dbWaitForever) {
        dbOpenerRole role;
        ok = objects.attach(database.c_str(), dbStorage::accessReadWrite, role) == 0;
        if (!ok) return;
        if (role == dbOpenerRole::first) objects.finishFirstOpen();
        locks.bind(objects, false, lockWaitTimeoutMs, &hooks);
        ok = locks.joinClients(clientId) == 0;
        ctx = locks.attachThread();
    }
    ~LockClient() {
        if (!ok) return;
        locks.stopDelayedCommitThread();
        locks.releaseLocks();
        locks.leaveClients();
        locks.deleteAllContexts();
        locks.unbind();
        objects.detach();
    }
    LockClient(const LockClient&) = delete;
    LockClient& operator=(const LockClient&) = delete;

    dbSharedMonitor& monitor() { return *objects.monitor(); }
    // A consistent copy of the lock counters, read inside the critical section.
    struct Counts {
        int32_t readers, writers, waitingReaders, waitingWriters, waitForUpgrade, users;
    };
    Counts counts() {
        dbSharedCriticalSectionLock cs(objects.criticalSection());
        const dbSharedMonitor& m = monitor();
        return {m.nReaders, m.nWriters, m.waitingReaders, m.waitingWriters, m.waitForUpgrade, m.users};
    }
    // Nobody holds or waits for a lock.
    bool idle() {
        Counts n = counts();
        return n.readers == 0 && n.writers == 0 && n.waitingReaders == 0 && n.waitingWriters == 0;
    }
    void end() { locks.endTransaction(ctx); }

    bool ok = false;
    int32_t clientId = 0;
    dbDatabase db;  // the error reporter
    RecordingHooks hooks;
    dbNamedObjects objects;
    dbTransactionLocks locks{db};
    dbDatabaseThreadContext* ctx = nullptr;
};

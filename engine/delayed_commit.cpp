// The delayed-commit thread of dbTransactionLocks (transaction_locks.h).
//
// With a commit delay D, a commit hands the thread's context to this thread,
// which commits it D seconds later unless something cuts the wait short:
// another thread that wants a lock (of any process: the "%s.dce" event is
// named), a transaction that begins while the commit is pending
// (forcedCommits), or the owner taking its commit back by beginning a new
// transaction (the time already waited is deducted from the next wait).
//
// Invariants
//  - At most one context waits here (delayedContext); it keeps its exclusive
//    lock until the commit here ends its transaction.
//  - delayTimerMutex guards the timer state (remaining delay, start tick,
//    stop flag) and is held while a commit runs here; delayHandOverMutex
//    guards delayedContext and the contexts' commitDelayed and
//    removeWhenCommitted flags. Order: timer, hand-over, then the critical
//    sections.
//  - A commit handed over is written even when the thread is stopped (close,
//    destruction): a stop ends the loop only when no context is pending.
#include <exception>

#include "engine/database.h"
#include "engine/monitor.h"
#include "engine/named_objects.h"
#include "engine/shared_critical_section.h"
#include "engine/transaction_locks.h"

namespace {
void delayedCommitThreadBody(void* locks) { static_cast<dbTransactionLocks*>(locks)->delayedCommitLoop(); }
}  // namespace

void dbTransactionLocks::signalDelayedCommit() {
    if (commitDelaySec != 0) objects->delayedCommitEvent().set();
}

void dbTransactionLocks::startDelayedCommitThread(uint32_t delaySec) {
    checkBound();
    if (delaySec == 0 || delayedCommitThread.isStarted()) return;
    commitDelaySec = delaySec;
    remainingDelayMs = delaySec * 1000;
    stopDelayedCommit = false;
    startTimerEvent.create(true, false);
    threadStartedEvent.create(true, false);
    delayedCommitThread.start(delayedCommitThreadBody, this);
    threadStartedEvent.wait();
}

void dbTransactionLocks::stopDelayedCommitThread() {
    if (!delayedCommitThread.isStarted()) return;
    {
        dbCriticalSection lock(delayTimerMutex);
        stopDelayedCommit = true;
    }
    if (objects != nullptr) objects->delayedCommitEvent().set();
    startTimerEvent.set();
    delayedCommitThread.join();
    commitDelaySec = 0;
    startTimerEvent.close();
    threadStartedEvent.close();
}

void dbTransactionLocks::scheduleDelayedCommit(dbDatabaseThreadContext* ctx) {
    {
        dbCriticalSection lock(delayHandOverMutex);
        delayedContext = ctx;
        ctx->commitDelayed = true;
        MonitorGuard guard(*this);
        // The context itself is meaningful only in this process; the monitor
        // keeps its thread's id (a pointer does not fit its 32 bits).
        monitor->delayedCommitContext = int32_t(ctx->threadId);
    }
    objects->delayedCommitEvent().reset();
    startTimerEvent.set();
}

// Step 1 of a transaction with a commit delay: a thread whose own commit is
// still waiting takes it back (true); any other counts itself in
// forcedCommits so that a pending commit does not wait for the delay.
bool dbTransactionLocks::takeBackDelayedCommit(dbDatabaseThreadContext* ctx) {
    dbCriticalSection timer(delayTimerMutex);
    {
        dbCriticalSection handOver(delayHandOverMutex);
        if (ctx->commitDelayed && delayedContext == ctx) {
            delayedContext = nullptr;
            ctx->commitDelayed = false;
            {
                MonitorGuard guard(*this);
                monitor->delayedCommitContext = 0;
            }
            if (delayTimerRunning) {
                const uint32_t waited = dbTickCount() - delayStartTick;
                remainingDelayMs = waited < remainingDelayMs ? remainingDelayMs - waited : 0;
            }
            objects->delayedCommitEvent().set();
            return true;
        }
    }
    MonitorGuard guard(*this);
    monitor->forcedCommits += 1;
    return false;
}

// The delayed-commit thread stands in for the context's own thread while it
// commits: the context, its ledger entry and the exclusive lock's owner carry
// the committing thread's id, so the commit finds the lock its own; they are
// given back afterwards (a lock the commit did not release stays the owner's).
void dbTransactionLocks::adoptContext(dbDatabaseThreadContext* ctx, uint32_t threadId) {
    MonitorGuard guard(*this);
    const int entry = ownEntry(ctx);
    if (entry >= 0) ledger->entries[entry].threadId = int32_t(threadId);
    if (monitor->lockOwner == int32_t(ctx->threadId)) monitor->lockOwner = int32_t(threadId);
    ctx->threadId = threadId;
}

void dbTransactionLocks::delayedCommitLoop() {
    threadStartedEvent.set();
    dbCriticalSection timer(delayTimerMutex);
    for (;;) {
        // A stop asked for before this thread first took the timer mutex, or
        // while it committed, must still write a commit handed over before
        // it: the owner's commit has returned. Only a stop with nothing
        // pending ends the loop.
        if (!stopDelayedCommit) startTimerEvent.wait(delayTimerMutex);
        startTimerEvent.reset();
        bool pending;
        {
            dbCriticalSection handOver(delayHandOverMutex);
            pending = delayedContext != nullptr;
        }
        if (stopDelayedCommit && !pending) break;
        bool forced;
        {
            MonitorGuard guard(*this);
            forced = monitor->forcedCommits != 0;
        }
        if (pending && !forced && !stopDelayedCommit) {
            delayStartTick = dbTickCount();
            delayTimerRunning = true;
            const uint32_t delayMs = remainingDelayMs;
            delayTimerMutex.unlock();
            objects->delayedCommitEvent().wait(delayMs);
            delayTimerMutex.lock();
            delayTimerRunning = false;
            objects->delayedCommitEvent().reset();
        }
        dbDatabaseThreadContext* finished = nullptr;
        {
            dbCriticalSection handOver(delayHandOverMutex);
            dbDatabaseThreadContext* ctx = delayedContext;
            if (ctx == nullptr) continue;
            remainingDelayMs = commitDelaySec * 1000;
            delayedContext = nullptr;
            {
                MonitorGuard guard(*this);
                monitor->delayedCommitContext = 0;
            }
            threadContext->set(ctx);
            const uint32_t owner = ctx->threadId;
            adoptContext(ctx, dbThreadId());
            try {
                if (hooks != nullptr) {
                    hooks->commitDelayedTransaction(*this, ctx);
                } else {
                    endTransaction(ctx);
                }
            } catch (const std::exception& error) {
                // Nobody is left to catch it here: the locks must not stay
                // held by a commit that will never end.
                dbTrace("Delayed commit failed: %s\n", error.what());
                endTransaction(ctx);
            }
            adoptContext(ctx, owner);
            threadContext->set(nullptr);
            ctx->commitDelayed = false;
            if (ctx->removeWhenCommitted) finished = ctx;
        }
        if (finished != nullptr) {
            dbCriticalSection lock(contextsMutex);
            delete finished;
        }
    }
}

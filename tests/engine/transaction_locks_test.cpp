/*
 * Checks how shared and exclusive transaction locks pass between threads and processes that open
 * the same database file. Each participant is a LockClient, and the tests compare the monitor's
 * counters with the flags in the thread context. A test takes a lock, starts a child or thread
 * that wants one, polls the counters until the other side shows up as waiting, and then ends,
 * kills or revokes the holder. ChildSignal objects fix the order of steps across processes, and a
 * child reports its findings as a return code that the parent reads through waitChild. The
 * DelayedCommit tests hand the lock together with its commit to a background thread.
 */
#include "engine/transaction_locks.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/engine/lock_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

// Any mode other than dbSharedLock reads as exclusive. The text goes into the trace of a failing
// case.
const char* modeName(int mode) { return mode == dbSharedLock ? "shared" : "exclusive"; }

// Polls until the condition holds; false after ten seconds.
bool eventually(const std::function<bool()>& condition) {
    // 1000 rounds of 10 ms make the ten seconds, not counting the time the condition itself takes.
    // The condition is tested before the first sleep, so one that already holds costs no wait.
    for (int i = 0; i < 1000; i++) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A child that takes a lock, says so, and holds it until told to end.
int holdUntilReleased(const std::string& database, int mode, ChildSignal& holding, ChildSignal& release) {
    // The codes 90 and 91 tell a failed open from a refused lock. The parent expects 0, so a
    // failing waitChild shows which step went wrong.
    LockClient client(database);
    if (!client.ok) return 90;
    if (!client.locks.beginTransaction(mode)) return 91;
    // The signal comes after beginTransaction has returned, so a parent that awaits it knows the
    // lock is held, not merely requested.
    holding.notify();
    // Two children may share one release signal; the parent then notifies once for each of them.
    release.await();
    client.end();
    return 0;
}

// A child that takes a lock and then stays until it is killed.
int holdUntilKilled(const std::string& database, int mode, ChildSignal& holding) {
    LockClient client(database);
    if (!client.ok || !client.locks.beginTransaction(mode)) return 90;
    holding.notify();
    // pause returns after a handled signal, hence the loop. The function never returns, so the
    // client's destructor does not run and the lock is still held when the process dies.
    for (;;) pause();
}

// Stands in for a real cursor and counts how often the end of a transaction resets it.
struct RecordingCursor : dbCursorLink {
    void resetAtTransactionEnd() override { resets++; }
    int resets = 0;
};

class TransactionLocks : public testing::Test {
protected:
    // The default action of SIGALRM ends the process, so a lock that is never granted cannot block
    // the run for more than 120 seconds. TearDown cancels the alarm, and the next test starts with
    // a full allowance.
    void SetUp() override { alarm(120); }  // a hang fails the run instead of stalling it
    void TearDown() override { alarm(0); }
    TempFolder dir;
    // The initializer calls dir.file, so dir has to stay declared before this member.
    std::string database = dir.file("Vellaro.kvx");
};

TEST_F(TransactionLocks, NestedRequestsOfOneThreadAndTheEndOfItsTransaction) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));  // already held: nothing more
    // Two requests still count as one reader: the counter follows the threads that hold the lock,
    // not their calls.
    EXPECT_EQ(a.counts().readers, 1);
    EXPECT_TRUE(a.ctx->readAccess);

    // The only reader upgrades at once.
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    // The upgrade moves the thread from one counter to the other, readers from 1 to 0 and writers
    // from 0 to 1. It never counts as both.
    auto c = a.counts();
    EXPECT_EQ(c.readers, 0);
    EXPECT_EQ(c.writers, 1);
    EXPECT_TRUE(a.ctx->writeAccess && !a.ctx->readAccess && a.ctx->wantsWrite);
    EXPECT_EQ(a.monitor().lockOwner, int32_t(dbThreadId()));
    EXPECT_EQ(a.monitor().writerClient, a.clientId);
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    // A shared request under an exclusive lock does not downgrade it. After five requests in all,
    // writers is still 1, and the single end below gives everything back.
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));
    EXPECT_EQ(a.counts().writers, 1);

    RecordingCursor first, second;
    // Both cursors live on the stack while the context's list links to them. The end of the
    // transaction must take them off the list, which the isEmpty checks below confirm.
    a.ctx->addCursor(&first);
    a.ctx->addCursor(&second);
    a.end();
    EXPECT_TRUE(a.idle());
    EXPECT_EQ(a.monitor().lockOwner, 0);
    EXPECT_EQ(a.monitor().writerClient, 0);
    EXPECT_FALSE(a.ctx->writeAccess || a.ctx->readAccess || a.ctx->wantsWrite);
    EXPECT_EQ(first.resets, 1);
    EXPECT_EQ(second.resets, 1);
    EXPECT_TRUE(a.ctx->cursors.isEmpty());
    EXPECT_TRUE(first.isEmpty());  // left the list

    // Releasing the locks also resets the cursors and remembers the commit count.
    a.monitor().commitCount = 7;
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));
    // Only the first cursor joins again, so its count goes from 1 to 2. That shows releaseLocks
    // resets cursors by itself, without endTransaction being called on the client.
    a.ctx->addCursor(&first);
    a.locks.releaseLocks();
    EXPECT_EQ(first.resets, 2);
    EXPECT_EQ(a.ctx->commitCountAtRelease, 7);
    EXPECT_EQ(a.counts().readers, 0);
}

// A request that the thread's lock already covers is answered without the
// shared critical section: another thread holds the section for 1.5 s meanwhile,
// and the request must not wait for it. A revoked holder still finds out
// (AWaiterWithAWaitLimitRevokesTheLock: the writer's request reports LockRevoked).
TEST_F(TransactionLocks, ARequestTheHeldLockCoversDoesNotEnterTheCriticalSection) {
    struct Case {
        int held, asked;
    };
    const Case cases[] = {
        {dbSharedLock, dbSharedLock},
        {dbExclusiveLock, dbExclusiveLock},
        {dbExclusiveLock, dbSharedLock},
    };
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.held)) + " held, " + modeName(c.asked) + " asked");
        ASSERT_TRUE(a.locks.beginTransaction(c.held));
        // Set only after the blocker owns the critical section. The timed request therefore starts
        // while the section is taken, not before.
        std::atomic<bool> entered{false};
        std::thread blocker([&] {
            dbSharedCriticalSectionLock cs(a.objects.criticalSection());
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        });
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
        // The ticks are unsigned 32-bit values, so the difference stays right even if the counter
        // wraps between the two readings.
        const uint32_t started = dbTickCount();
        EXPECT_TRUE(a.locks.beginTransaction(c.asked));
        // The blocker sleeps 1500 ms and is noticed within about one 10 ms poll, so a request that
        // had to enter the section would take well over 1000 ms. A covered request returns far
        // below that.
        EXPECT_LT(dbTickCount() - started, 1000u);
        // The thread refers to locals of this iteration and must be joined before they go out of
        // scope. Destroying a joinable std::thread would also terminate the program.
        blocker.join();
        EXPECT_TRUE(c.held == dbExclusiveLock ? a.ctx->writeAccess : a.ctx->readAccess);
        a.end();
        EXPECT_TRUE(a.idle());
    }
}

TEST_F(TransactionLocks, AThreadWithoutContextIsAnInternalError) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    // Stays -1 if nothing is thrown, so a missing exception fails the comparison below as well.
    int code = -1;
    std::string message;
    // This thread never calls attachThread, so it has no context of its own although the client is
    // open. The exception is caught inside the thread because one that escaped would terminate the
    // program; the results are read only after the join.
    std::thread([&] {
        try {
            a.locks.beginTransaction(dbSharedLock);
        } catch (const dbException& e) {
            code = e.errorCode;
            message = e.what();
        }
    }).join();
    EXPECT_EQ(code, int(dbErrorCode::AssertionFailed));
    EXPECT_NE(message.find("ctx != NULL"), std::string::npos) << message;
    // The value expected while nobody is inside the critical section. The failed request must not
    // leave it changed.
    EXPECT_EQ(a.monitor().csCount, 1);
}

// Each check reports AssertionFailed with its condition from inside the shared
// critical section, and the section is left (another enter does not hang).
TEST_F(TransactionLocks, InconsistentCountersAreReportedAndTheCriticalSectionIsLeft) {
    struct Case {
        int mode;
        const char* condition;
    };
    const Case cases[] = {
        {dbExclusiveLock, "monitor->nWriters == 0 && !monitor->waitForUpgrade"},  // at the end
        {dbSharedLock, "monitor->nWriters == 0"},                                 // at an upgrade
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        LockClient a(database);
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(a.locks.beginTransaction(c.mode));
        // Makes writers 2 in the exclusive case and 1 in the shared case. The ending writer takes
        // off its own one and still finds 1 where its check wants 0; the upgrading reader finds 1
        // before it has become a writer.
        a.monitor().nWriters += 1;  // a writer nobody knows of
        std::string message;
        try {
            if (c.mode == dbExclusiveLock) {
                a.end();
            } else {
                a.locks.beginTransaction(dbExclusiveLock);
            }
            // Reached only when neither call threw. ADD_FAILURE does not leave the test, so the
            // checks below still run and show the state.
            ADD_FAILURE() << "nothing reported";
        } catch (const dbException& e) {
            EXPECT_EQ(e.errorCode, int(dbErrorCode::AssertionFailed));
            message = e.what();
        }
        EXPECT_NE(message.find(c.condition), std::string::npos) << message;
        EXPECT_EQ(a.monitor().csCount, 1);
        // Both cases end with one writer: 2 less the ended one, or the planted one that the
        // refused upgrade left alone.
        EXPECT_EQ(a.counts().writers, 1);  // the section can be entered again
    }
}

TEST_F(TransactionLocks, SharedReadersOfTwoProcessesOverlap) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));
    // The child returns without ending its transaction. The parent's later count of one reader
    // shows that the child's lock did not outlive it.
    pid_t child = startChild([&] {
        LockClient b(database);
        if (!b.ok || !b.locks.beginTransaction(dbSharedLock)) return 1;
        // Seeing 2 proves the overlap, because the parent keeps its shared lock until after the
        // child has exited.
        return b.counts().readers == 2 ? 0 : 2;
    });
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(a.counts().readers, 1);  // the child's lock went with its transaction
    EXPECT_EQ(a.counts().users, 1);
}

// The holder keeps the waiter out for longer than a poll slice, with the
// program's unlimited wait nothing is revoked, and the release lets it in.
TEST_F(TransactionLocks, AWriterExcludesOtherProcessesUntilItEnds) {
    struct Case {
        int holder, waiter;
    };
    const Case cases[] = {
        {dbExclusiveLock, dbSharedLock},
        {dbExclusiveLock, dbExclusiveLock},
        {dbSharedLock, dbExclusiveLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.holder)) + " holder, " + modeName(c.waiter) + " waiter");
        LockClient a(database);
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(a.locks.beginTransaction(c.holder));
        pid_t child = startChild([&] {
            LockClient b(database);
            if (!b.ok || !b.locks.beginTransaction(c.waiter)) return 1;
            auto n = b.counts();
            // The child's own lock must be the only one counted. If it had been let in beside the
            // parent, the parent's reader or writer would show here too.
            bool mine = c.waiter == dbSharedLock ? n.readers == 1 && n.writers == 0 : n.writers == 1 && n.readers == 0;
            if (!mine) return 2;
            // A waiter that revoked the lock from a live writer would have counted a discard, so 0
            // shows it was let in by the normal release.
            if (b.hooks.discarded != 0) return 3;
            b.end();
            return 0;
        });
        const bool waiterReads = c.waiter == dbSharedLock;
        // Waits until the child is registered as a waiter. Ending the parent's transaction earlier
        // could let the child in without it ever having waited.
        ASSERT_TRUE(eventually([&] {
            auto n = a.counts();
            return (waiterReads ? n.waitingReaders : n.waitingWriters) == 1;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto n = a.counts();
        // After another 300 ms the child must still be waiting and the parent's lock still be
        // counted. Only then does the parent end and the child succeed.
        EXPECT_EQ(waiterReads ? n.waitingReaders : n.waitingWriters, 1);
        EXPECT_EQ(c.holder == dbSharedLock ? n.readers : n.writers, 1);
        a.end();
        EXPECT_EQ(waitChild(child), 0);
        EXPECT_TRUE(a.idle());
    }
}

TEST_F(TransactionLocks, AnEndingWriterAdmitsEveryWaitingReaderOrOneWriter) {
    struct Case {
        int firstWaiter, secondWaiter;
        // The counters expected right after the writer ends. With two readers both are admitted,
        // giving 2, 0, 0. With a reader and a writer the writer goes first although the reader
        // came earlier, giving 0, 1, 1.
        int readers, writers, waitingReaders;
    };
    const Case cases[] = {
        {dbSharedLock, dbSharedLock, 2, 0, 0},
        {dbSharedLock, dbExclusiveLock, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.firstWaiter)) + " and " + modeName(c.secondWaiter));
        LockClient a(database);
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
        ChildSignal holding, release;
        pid_t first = startChild([&] { return holdUntilReleased(database, c.firstWaiter, holding, release); });
        // The first waiter is a reader in both cases, so waitingReaders is the counter to watch.
        // The second child starts only after this, which fixes the order of arrival.
        ASSERT_TRUE(eventually([&] { return a.counts().waitingReaders == 1; }));
        pid_t second = startChild([&] { return holdUntilReleased(database, c.secondWaiter, holding, release); });
        ASSERT_TRUE(eventually([&] {
            auto n = a.counts();
            return n.waitingReaders + n.waitingWriters == 2;
        }));
        a.end();
        // The counters are the waiters' before any of them wakes.
        auto n = a.counts();
        // The numbers cannot move on meanwhile: whichever child has been admitted keeps its lock
        // until it is released below.
        EXPECT_EQ(n.readers, c.readers);
        EXPECT_EQ(n.writers, c.writers);
        EXPECT_EQ(n.waitingReaders, c.waitingReaders);
        EXPECT_EQ(n.waitingWriters, 0);
        // One notification for each child. In the mixed case the writer uses one and ends, which
        // admits the reader, and the reader uses the other.
        release.notify();
        release.notify();
        EXPECT_EQ(waitChild(first), 0);
        EXPECT_EQ(waitChild(second), 0);
        EXPECT_TRUE(a.idle());
    }
}

TEST_F(TransactionLocks, TheSecondUpgraderGetsDeadlockAndTheFirstWaitsForTheOtherReader) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));
    pid_t child = startChild([&] {
        LockClient b(database);
        if (!b.ok || !b.locks.beginTransaction(dbSharedLock)) return 1;
        if (!b.locks.beginTransaction(dbExclusiveLock)) return 2;  // waits for the parent
        auto n = b.counts();
        if (n.writers != 1 || n.readers != 0 || n.waitForUpgrade != 0) return 3;
        if (!b.ctx->writeAccess || b.ctx->readAccess) return 4;
        b.end();
        return 0;
    });
    // The child must be the registered upgrader before the parent asks. Otherwise the parent could
    // come first and the child would get the deadlock.
    ASSERT_TRUE(eventually([&] { return a.counts().waitForUpgrade == 1; }));
    try {
        a.locks.beginTransaction(dbExclusiveLock);
        ADD_FAILURE() << "no deadlock reported";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::Deadlock));
        char text[128];
        a.db.formatError(text, sizeof text, e.code(), e.getMessage(), e.argument);
        EXPECT_STREQ(text, "Deadlock is caused by upgrading shared locks to exclusive");
    }
    // The error left the shared critical section and changed no counter.
    EXPECT_EQ(a.monitor().csCount, 1);
    auto n = a.counts();
    // The child still counts as a reader while it waits to become a writer, so there are 2 readers
    // and 1 waiting writer. The refused parent keeps its shared lock.
    EXPECT_EQ(n.readers, 2);
    EXPECT_EQ(n.waitingWriters, 1);
    EXPECT_TRUE(a.ctx->readAccess);
    // Takes away the last other reader. The child's upgrade then goes through, and it finds 1
    // writer, 0 readers and no pending upgrade.
    a.end();
    EXPECT_EQ(waitChild(child), 0);
}

// With a wait limit a waiter that has waited that long takes the lock from a
// live holder; the holder's later requests and its end change nothing.
TEST_F(TransactionLocks, AWaiterWithAWaitLimitRevokesTheLock) {
    struct Case {
        int holder, waiter;
    };
    const Case cases[] = {
        {dbExclusiveLock, dbExclusiveLock},
        {dbSharedLock, dbExclusiveLock},
        {dbExclusiveLock, dbSharedLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.holder)) + " holder, " + modeName(c.waiter) + " waiter");
        // The signals run in this order: the child holds the lock, the parent has taken it over,
        // the child has ended its transaction, and the parent has checked the counters.
        ChildSignal holding, release, ended, looked;
        pid_t child = startChild([&] {
            LockClient b(database);
            if (!b.ok || !b.locks.beginTransaction(c.holder)) return 1;
            holding.notify();
            release.await();
            // Only a revoked writer asks again here, and it must get LockRevoked. A revoked reader
            // goes straight to its end.
            if (c.holder == dbExclusiveLock) {
                try {
                    b.locks.beginTransaction(dbExclusiveLock);
                    return 2;
                } catch (const dbException& e) {
                    if (e.errorCode != int(dbErrorCode::LockRevoked)) return 3;
                }
            }
            b.end();
            ended.notify();
            looked.await();  // stays attached until the parent has looked
            return 0;
        });
        ASSERT_TRUE(holding.await());
        // The second argument is the wait limit in milliseconds. The client opens only after the
        // child holds the lock, so its request has to wait.
        LockClient a(database, 300);
        ASSERT_TRUE(a.ok);
        const uint32_t started = dbTickCount();
        ASSERT_TRUE(a.locks.beginTransaction(c.waiter));
        // A shorter time would mean that the lock was taken from a holder that still had the right
        // to it.
        EXPECT_GE(dbTickCount() - started, 300u);
        // Revoking a writer counts one discard, revoking a reader counts none.
        EXPECT_EQ(a.hooks.discarded, c.holder == dbExclusiveLock ? 1 : 0);
        const bool writes = c.waiter == dbExclusiveLock;
        EXPECT_TRUE(writes ? a.ctx->writeAccess : a.ctx->readAccess);
        release.notify();
        ASSERT_TRUE(ended.await());
        // The revoked holder's end took nothing from the new holder.
        auto n = a.counts();
        // Exactly one holder remains. If the child's late end had lowered a counter, the new
        // holder's 1 would read 0 here.
        EXPECT_EQ(n.writers, writes ? 1 : 0);
        EXPECT_EQ(n.readers, writes ? 0 : 1);
        if (writes) {
            EXPECT_EQ(a.monitor().lockOwner, int32_t(dbThreadId()));
        }
        looked.notify();
        EXPECT_EQ(waitChild(child), 0);
        a.end();
        EXPECT_TRUE(a.idle());
    }
}

// Threads of one process wait for each other like processes.
TEST_F(TransactionLocks, ThreadsOfOneProcessHandTheLockOver) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    std::atomic<bool> admitted{false};
    std::thread reader([&] {
        // Each thread needs a context of its own before it asks for a lock. The comparison checks
        // that this one is not the main thread's.
        dbDatabaseThreadContext* ctx = a.locks.attachThread();
        EXPECT_NE(ctx, a.ctx);
        a.locks.beginTransaction(dbSharedLock);
        admitted = true;
        a.locks.endTransaction(ctx);
        a.locks.detachThread(dbDestroyContextOnDetach);
    });
    ASSERT_TRUE(eventually([&] { return a.counts().waitingReaders == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Another 200 ms after the reader was counted as waiting it must still be shut out. Only the
    // end below may admit it.
    EXPECT_FALSE(admitted);
    a.end();
    reader.join();
    EXPECT_TRUE(admitted);
    EXPECT_TRUE(a.idle());
}

// A holder killed with SIGKILL: before the other process asks, while it
// waits (with the program's unlimited wait), or with no process left at all.
TEST_F(TransactionLocks, AHolderKilledWithItsLockDoesNotBlockTheNextProcess) {
    enum When { beforeTheRequest, whileTheOtherWaits, withNobodyLeft };
    // Two modes and three moments of the kill make six cases, each with processes of its own.
    for (int holderMode : {dbExclusiveLock, dbSharedLock}) {
        for (When when : {beforeTheRequest, whileTheOtherWaits, withNobodyLeft}) {
            SCOPED_TRACE(std::string(modeName(holderMode)) + " holder, case " + std::to_string(when));
            const int discards = holderMode == dbExclusiveLock ? 1 : 0;
            // The process that wants the lock after the kill; it must get it
            // and its user count must not include the dead process.
            auto next = [&](ChildSignal* asking) {
                LockClient b(database);
                if (!b.ok) return 1;
                if (asking) asking->notify();
                if (!b.locks.beginTransaction(dbExclusiveLock)) return 2;
                auto n = b.counts();
                // With an observer attached, the users are the observer and this process, so 2;
                // with nobody left it is this process alone, so 1. A dead holder still counted
                // would make it one more.
                if (n.writers != 1 || n.readers != 0 || n.users != (when == withNobodyLeft ? 1 : 2)) return 3;
                // With a survivor attached, a dead writer counts as one discard and a dead reader
                // as none. The case with nobody left is not checked for this.
                if (when != withNobodyLeft && b.hooks.discarded != discards) return 4;
                b.end();
                return 0;
            };
            std::unique_ptr<LockClient> observer;
            if (when != withNobodyLeft) {
                // Keeps the parent attached, so that the database has a user throughout the kill.
                // In the remaining case the killed holder was the only one.
                observer = std::make_unique<LockClient>(database);
                ASSERT_TRUE(observer->ok);
            }
            ChildSignal holding;
            pid_t holder = startChild([&] { return holdUntilKilled(database, holderMode, holding); });
            ASSERT_TRUE(holding.await());
            if (when == whileTheOtherWaits) {
                ChildSignal asking;
                pid_t waiter = startChild([&] { return next(&asking); });
                ASSERT_TRUE(asking.await());
                // The asking signal is sent before the request, so it does not prove that the
                // child waits. The counter does, and only then is the holder killed.
                ASSERT_TRUE(eventually([&] { return observer->counts().waitingWriters == 1; }));
                kill(holder, SIGKILL);
                // waitChild reports death by a signal as 128 plus its number. Waiting here also
                // makes sure the holder is gone before the next step.
                EXPECT_EQ(waitChild(holder), 128 + SIGKILL);
                EXPECT_EQ(waitChild(waiter), 0);
            } else {
                kill(holder, SIGKILL);
                EXPECT_EQ(waitChild(holder), 128 + SIGKILL);
                pid_t waiter = startChild([&] { return next(nullptr); });
                EXPECT_EQ(waitChild(waiter), 0);
            }
            if (observer) {
                EXPECT_TRUE(observer->idle());
                EXPECT_EQ(observer->counts().users, 1);
            }
        }
    }
}

TEST_F(TransactionLocks, AProcessKilledInsideTheCriticalSectionLeavesItUsable) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    ChildSignal inside;
    pid_t child = startChild([&] {
        LockClient b(database);
        if (!b.ok) return 1;
        // The section is entered directly and never left, so the process dies as its owner with
        // the counters half changed.
        b.objects.criticalSection().enter();
        b.monitor().nWriters = 1;  // a change the dead process never finished
        b.monitor().waitingWriters = 5;
        inside.notify();
        for (;;) pause();
    });
    ASSERT_TRUE(inside.await());
    kill(child, SIGKILL);
    EXPECT_EQ(waitChild(child), 128 + SIGKILL);
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    auto n = a.counts();
    EXPECT_EQ(n.writers, 1);
    // The parent must not inherit the planted 5 waiting writers, nor wait for the planted writer.
    // It finds its own lock, no waiters, and itself as the only user.
    EXPECT_EQ(n.waitingWriters, 0);
    EXPECT_EQ(n.users, 1);
    a.end();
}

// Gives the delayed commit tests a suite name of their own, with the same folder, database path
// and alarm.
class DelayedCommit : public TransactionLocks {};

TEST_F(DelayedCommit, TheCommitRunsInTheDelayedCommitThreadAfterTheDelay) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    a.locks.startDelayedCommitThread(1);
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    RecordingCursor cursor;
    a.ctx->addCursor(&cursor);
    const uint32_t handedOver = dbTickCount();
    a.locks.scheduleDelayedCommit(a.ctx);
    EXPECT_EQ(a.monitor().delayedCommitContext, int32_t(dbThreadId()));
    EXPECT_EQ(a.counts().writers, 1);  // the lock waits with the commit
    ASSERT_TRUE(eventually([&] { return a.hooks.delayedCommits == 1; }));
    // The delay of 1 second is 1000 ms, and the bound of 990 leaves 10 ms for the grain of the
    // clock.
    EXPECT_GE(a.hooks.committedAtTick - handedOver, 990u);
    EXPECT_NE(a.hooks.committedBy, dbThreadId());
    // Waited for separately, because the hook can count the commit before the context and the
    // counters show that it is over.
    ASSERT_TRUE(eventually([&] { return !a.ctx->commitDelayed; }));
    EXPECT_EQ(a.counts().writers, 0);
    EXPECT_EQ(a.monitor().delayedCommitContext, 0);
    EXPECT_EQ(cursor.resets, 0);  // the cursors stay with their own thread
    EXPECT_FALSE(a.ctx->cursors.isEmpty());
    // The commit left the cursor in the context's list, so the test takes it out before the stack
    // object goes away.
    cursor.unlink();
}

TEST_F(DelayedCommit, ANewTransactionOfTheSameThreadTakesItsCommitBack) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    a.locks.startDelayedCommitThread(1);
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    a.locks.scheduleDelayedCommit(a.ctx);
    // Asks only for a shared lock, yet taking the commit back returns the exclusive lock that was
    // waiting with it.
    ASSERT_TRUE(a.locks.beginTransaction(dbSharedLock));
    EXPECT_FALSE(a.ctx->commitDelayed);
    EXPECT_TRUE(a.ctx->writeAccess);  // the transaction goes on with its lock
    EXPECT_EQ(a.monitor().delayedCommitContext, 0);
    // Half a second longer than the delay, so a commit that had only been postponed would have run
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(a.hooks.delayedCommits, 0);
    EXPECT_EQ(a.monitor().forcedCommits, 0);

    // Handed over again, it is committed.
    a.locks.scheduleDelayedCommit(a.ctx);
    ASSERT_TRUE(eventually([&] { return a.hooks.delayedCommits == 1; }));
    ASSERT_TRUE(eventually([&] { return !a.ctx->commitDelayed; }));
    EXPECT_EQ(a.counts().writers, 0);
}

TEST_F(DelayedCommit, AProcessThatWantsTheLockCutsTheDelayShort) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    // With 60 seconds of delay, a commit seen within the 30 seconds allowed below can only have
    // been brought forward by the child's request. Both stay under the test's alarm of 120
    // seconds.
    a.locks.startDelayedCommitThread(60);
    ASSERT_TRUE(a.locks.beginTransaction(dbExclusiveLock));
    const uint32_t handedOver = dbTickCount();
    a.locks.scheduleDelayedCommit(a.ctx);
    pid_t child = startChild([&] {
        LockClient b(database);
        if (!b.ok) return 1;
        // Only a process with a commit delay of its own signals the event.
        b.locks.startDelayedCommitThread(60);
        if (!b.locks.beginTransaction(dbSharedLock)) return 2;
        b.end();
        // Read after the child has had the lock and ended, when no request for an early commit may
        // be left over.
        return b.monitor().forcedCommits == 0 ? 0 : 3;
    });
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(a.hooks.delayedCommits, 1);
    EXPECT_LT(dbTickCount() - handedOver, 30000u);
}

TEST_F(DelayedCommit, AContextDetachedWhileItsCommitWaitsIsDeletedAfterTheCommit) {
    LockClient a(database);
    ASSERT_TRUE(a.ok);
    a.locks.startDelayedCommitThread(1);
    std::thread([&] {
        dbDatabaseThreadContext* ctx = a.locks.attachThread();
        a.locks.beginTransaction(dbExclusiveLock);
        a.locks.scheduleDelayedCommit(ctx);
        a.locks.detachThread(dbCommitOnDetach | dbDestroyContextOnDetach);
        // The context can still be read here because its commit waits for about a second after
        // being handed over. The detach marks it for removal instead of destroying it at once.
        EXPECT_TRUE(ctx->removeWhenCommitted);
    }).join();
    // The deletion itself is checked by the sanitizer: nothing else frees it.
    ASSERT_TRUE(eventually([&] { return a.hooks.delayedCommits == 1; }));
    ASSERT_TRUE(eventually([&] { return a.counts().writers == 0; }));
}

}  // namespace

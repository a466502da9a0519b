/*
 * Checks through startTask and join that tasks overlap in time, that a task's exception comes out
 * of join, and that idle threads are reused last in, first out. startTask returns the thread that
 * took the task, so comparing these pointers shows whether a thread is new or reused. Every
 * started task is joined before its test ends.
 */
#include "engine/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "engine/event.h"

namespace {

// Two tasks that can finish only when both run at once: each tells that it
// started and waits for the other.
struct Rendezvous {
    dbEvent started[2];
    bool sawOther[2] = {false, false};
    Rendezvous() {
        started[0].create(true, false);
        started[1].create(true, false);
    }
};
struct Side {
    Rendezvous* r;
    int me;
};

void meet(void* p) {
    auto* side = static_cast<Side*>(p);
    // Signal first, wait second: in the opposite order each task would wait for a signal that the
    // other had not yet sent.
    side->r->started[side->me].set();
    side->r->sawOther[side->me] = side->r->started[1 - side->me].wait(10000);
}

TEST(WorkerPool, TasksOverlapInTime) {
    dbThreadPool pool;
    Rendezvous r;
    Side a{&r, 0}, b{&r, 1};
    dbPooledThread* ta = pool.startTask(meet, &a);
    dbPooledThread* tb = pool.startTask(meet, &b);
    EXPECT_NE(ta, tb) << "a second task before the first is joined gets a thread of its own";
    pool.join(ta);
    pool.join(tb);
    EXPECT_TRUE(r.sawOther[0]);
    EXPECT_TRUE(r.sawOther[1]);
}

TEST(WorkerPool, AnExceptionInATaskReachesTheCallerAtJoin) {
    dbThreadPool pool;
    dbPooledThread* t = pool.startTask([](void*) { throw std::runtime_error("scan failed"); }, nullptr);
    try {
        pool.join(t);
        FAIL() << "join returned normally";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "scan failed");
    }
    // The worker survives and its next task does not see the old failure.
    std::atomic<int> ran{0};
    dbPooledThread* again = pool.startTask([](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &ran);
    EXPECT_EQ(again, t);
    EXPECT_NO_THROW(pool.join(again));
    EXPECT_EQ(ran, 1);
}

TEST(WorkerPool, TheThreadJoinedLastIsReusedFirst) {
    dbThreadPool pool;
    auto nothing = [](void*) {};
    dbPooledThread* first = pool.startTask(nothing, nullptr);
    dbPooledThread* second = pool.startTask(nothing, nullptr);
    pool.join(first);
    pool.join(second);
    // first was joined before second, so second is handed out first; it is then busy, which leaves
    // first for the next start.
    EXPECT_EQ(pool.startTask(nothing, nullptr), second);
    dbPooledThread* third = pool.startTask(nothing, nullptr);
    EXPECT_EQ(third, first);
    pool.join(second);
    pool.join(third);
}

}  // namespace

/*
 * Tests the engine's locks, events, semaphores, shared mappings, threads, per-thread pointers and
 * linked list, each on objects local to its test. Threads are joined before their results are
 * finally compared, so a plain variable can carry a result out. Where a waiter is expected to
 * lose, its wait has a time limit and adds 0 to the tally. Checks that stop the process run as
 * death tests, and sharing between processes is tried with a child.
 */
#include "engine/sync.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "engine/event.h"
#include "engine/l2list.h"
#include "engine/semaphore.h"
#include "engine/shared_memory.h"
#include "engine/thread.h"
#include "engine/thread_context.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

// Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32.
uint32_t elapsedMs(uint32_t since) { return dbTickCount() - since; }

TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
    dbMutex mutex;
    // A plain int on purpose: if both threads got in together, increments could be lost and the
    // total fall short of 2 * 10000.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; i++) {
            dbCriticalSection outer(mutex);
            dbCriticalSection inner(mutex);  // the holder may lock again
            counter++;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

TEST(Mutex, DoesNothingOnceDestroyed) {
    // In raw storage the destructor runs only by the explicit call below, not a second time at the
    // end of the scope.
    alignas(dbMutex) unsigned char storage[sizeof(dbMutex)];
    auto* mutex = new (storage) dbMutex;
    mutex->~dbMutex();
    EXPECT_FALSE(mutex->isInitialized());
    mutex->lock();  // a static object used after its destructor ran
    mutex->unlock();
}

TEST(SyncCheck, StopsTheProcessWithTheCondition) {
    // The expected text is a regular expression matched against the child's error output, hence
    // the escaped plus signs.
    EXPECT_DEATH(dbSyncCheck(1 + 1 == 3), "Assertion failed: 1 \\+ 1 == 3, file sync, line");
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
    dbEvent event;
    event.create(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; i++)
        waiters.emplace_back([&] {
            if (event.wait(10000)) woken++;
        });
    // No handshake with the waiters is needed: the signal stays set, so a thread that reaches
    // wait() later passes too.
    event.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(event.wait(0)) << "still signalled";
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, AutomaticResetReleasesOneWaiterPerSet) {
    dbEvent event;
    // The second argument creates the event already signalled, so the first wait succeeds without
    // a set().
    event.create(false, true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0)) << "the wait consumed the signal";
    std::atomic<int> woken{0};
    // One set() serves one of the two threads; the other times out after 300 ms and adds 0. If
    // set() runs first, the signal is kept for whichever waits first.
    std::thread a([&] { woken += event.wait(300); }), b([&] { woken += event.wait(300); });
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(woken, 1);
}

TEST(Event, TimedWaitTimesOutAfterItsTime) {
    dbEvent event;
    event.create(true, false);
    uint32_t start = dbTickCount();
    EXPECT_FALSE(event.wait(120));
    uint32_t waited = elapsedMs(start);
    // The lower bound leaves 5 ms for tick rounding, and the upper one is wide so that a busy
    // machine still passes.
    EXPECT_GE(waited, 115u);
    EXPECT_LT(waited, 5000u);
}

TEST(Event, WaitReleasesTheMutexWhileItBlocks) {
    dbMutex mutex;
    dbEvent event;
    event.create(true, false);
    bool setUnderMutex = false;
    // Locked before the thread starts, so the setter cannot reach set() until the wait below lets
    // go of the mutex.
    mutex.lock();
    std::thread setter([&] {
        dbCriticalSection cs(mutex);  // would deadlock if the waiter kept the mutex
        setUnderMutex = true;
        event.set();
    });
    // Returns with the mutex held again, which is why the flag can be read here and unlock()
    // follows.
    event.wait(mutex);
    EXPECT_TRUE(setUnderMutex);
    mutex.unlock();
    setter.join();
}

TEST(Semaphore, CountsReleasesAndDrains) {
    dbSemaphore semaphore;
    semaphore.create(0);
    semaphore.release(0);
    EXPECT_FALSE(semaphore.wait(0));
    semaphore.release(3);
    EXPECT_TRUE(semaphore.wait(0));
    semaphore.release(2);
    // The count is 4 at this point: 3 released, 1 taken, 2 more released.
    semaphore.drain();
    EXPECT_EQ(semaphore.count(), 0);
    EXPECT_FALSE(semaphore.wait(50));
}

TEST(Semaphore, ReleaseOfNWakesNWaiters) {
    dbSemaphore semaphore;
    semaphore.create(0);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    // Four waiters share three releases, so one times out. The result is the same whether a
    // release comes before or after a thread starts waiting.
    for (int i = 0; i < 4; i++) waiters.emplace_back([&] { taken += semaphore.wait(300); });
    semaphore.release(3);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(Semaphore, ReleasePastTheMaximumStopsTheProcess) {
    dbSemaphore semaphore;
    // Starting at the maximum makes a single further release overflow.
    semaphore.create(dbMaxSemaphoreCount);
    EXPECT_DEATH(semaphore.release(1), "file sync");
}

TEST(SharedMemory, AFilesBytesAreSharedWithAnotherProcess) {
    TempFolder dir;
    const std::string path = dir.file("shared");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The file must be as long as the mapping, since touching mapped pages past its end raises
    // SIGBUS.
    ASSERT_EQ(ftruncate(fd, sizeof(dbSemaphoreState)), 0);
    dbSharedMemory memory;
    ASSERT_EQ(memory.open(fd, sizeof(dbSemaphoreState)), 0);
    ::close(fd);
    auto* state = static_cast<dbSemaphoreState*>(memory.get());
    // The state is initialised once, before the child starts; the child only attaches, so its
    // releases add to this count.
    state->initialize(0);
    dbSemaphore semaphore;
    semaphore.attach(state);
    pid_t child = startChild([&] {
        // The child opens and maps the file anew instead of using the inherited mapping, so the
        // two releases arrive through the file's bytes.
        int own = ::open(path.c_str(), O_RDWR);
        dbSharedMemory mapped;
        if (own < 0 || mapped.open(own, sizeof(dbSemaphoreState)) != 0) return 1;
        dbSemaphore inChild;
        inChild.attach(static_cast<dbSemaphoreState*>(mapped.get()));
        inChild.release(2);
        return 0;
    });
    EXPECT_TRUE(semaphore.wait(10000));
    EXPECT_TRUE(semaphore.wait(10000));
    EXPECT_EQ(waitChild(child), 0);
}

TEST(ThreadContext, EachThreadSeesItsOwnPointer) {
    dbThreadContext<int> slot;
    int mine = 1, theirs = 2;
    slot.set(&mine);
    // Both variables start with the value the test must not find, so a thread that stored nothing
    // would fail it.
    int* seenBefore = &theirs;
    int* seenAfter = nullptr;
    std::thread other([&] {
        seenBefore = slot.get();
        slot.set(&theirs);
        seenAfter = slot.get();
    });
    other.join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    EXPECT_EQ(slot.get(), &mine);
}

TEST(L2List, LinksAfterTheHeadAndUnlinksToItself) {
    dbL2List head, a, b;
    EXPECT_TRUE(head.isEmpty());
    // The list is circular and link() inserts right after the head, giving head, b, a and back to
    // head.
    head.link(&a);
    head.link(&b);  // b first
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, &head);
    EXPECT_EQ(head.prev, &a);
    b.unlink();
    EXPECT_EQ(b.next, &b);
    EXPECT_EQ(head.next, &a);
    // An unlinked node points to itself, so unlinking again changes no other node.
    b.unlink();  // harmless
    {
        dbL2List c;
        head.link(&c);
    }  // the destructor unlinks
    EXPECT_EQ(head.next, &a);
    a.unlink();
    EXPECT_TRUE(head.isEmpty());
}

TEST(Thread, RunsJoinsAndHasItsOwnKernelId) {
    struct Seen {
        uint32_t id = 0;
    } seen;
    dbThread thread;
    // The lambda captures nothing, so the result travels through the pointer argument; seen must
    // live until join().
    thread.start([](void* p) { static_cast<Seen*>(p)->id = dbThreadId(); }, &seen);
    thread.join();
    EXPECT_FALSE(thread.isStarted());
    EXPECT_NE(seen.id, 0u);
    EXPECT_NE(seen.id, dbThreadId());
    EXPECT_EQ(dbThreadId(), uint32_t(getpid())) << "the main thread's id is the process id";
    EXPECT_GE(dbProcessorCount(), 1);
}

TEST(Thread, AForkedChildHasItsOwnKernelId) {
    // Asked for before the fork, so that an id cached in the parent would be inherited by the
    // child.
    const uint32_t parent = dbThreadId();
    const pid_t child = startChild([parent] {
        const uint32_t own = dbThreadId();
        return own == uint32_t(getpid()) && own != parent ? 0 : 1;
    });
    EXPECT_EQ(waitChild(child), 0) << "a child must not keep the id its parent cached";
}

}  // namespace

#include "engine/named_objects.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

// A child that attaches to the database's named objects as a process of its
// own would, runs body, and detaches.
int attachedChild(const std::string& database, const std::function<int(dbNamedObjects&)>& body) {
    dbNamedObjects objects;
    dbOpenerRole role;
    if (objects.attach(database.c_str(), dbStorage::accessReadWrite, role) != 0) return 90;
    if (role == dbOpenerRole::first) objects.finishFirstOpen();
    int result = body(objects);
    objects.detach();
    return result;
}

class NamedObjects : public testing::Test {
protected:
    void SetUp() override { alarm(60); }  // a hang fails the test instead of the run
    void TearDown() override { alarm(0); }
    // Attaches as the first opener and lets others in.
    bool attachFirst(dbNamedObjects& objects) {
        dbOpenerRole role;
        if (objects.attach(database.c_str(), dbStorage::accessReadWrite, role) != 0 || role != dbOpenerRole::first)
            return false;
        objects.finishFirstOpen();
        return true;
    }
    TempFolder dir;
    std::string database = dir.file("Vellaro.kvx");
};

TEST_F(NamedObjects, FirstOpenerInitialisesAndLaterOpenersShare) {
    dbNamedObjects first;
    dbOpenerRole role;
    ASSERT_EQ(first.attach(database.c_str(), dbStorage::accessReadWrite, role), 0);
    EXPECT_EQ(role, dbOpenerRole::first);
    EXPECT_EQ(first.monitor()->commitCount, 1);
    EXPECT_EQ(first.monitor()->mappingVersion, 1);
    EXPECT_EQ(first.monitor()->csCount, 1);
    first.monitor()->users = 1;
    first.finishFirstOpen();

    struct stat st;
    ASSERT_EQ(stat((database + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(size_t(st.st_size), sizeof(dbSharedSegment)) << "the segment lives in the lock file";

    pid_t child = startChild([&] {
        return attachedChild(database, [](dbNamedObjects& objects) {
            if (objects.getRole() != dbOpenerRole::later) return 1;
            if (objects.monitor()->users != 1) return 2;
            objects.monitor()->users = 2;
            objects.writersSemaphore().release(1);  // a named object shared with the parent
            return 0;
        });
    });
    EXPECT_TRUE(first.writersSemaphore().wait(10000));
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(first.monitor()->users, 2);
}

TEST_F(NamedObjects, ALiveSecondProcessIsSeenADeadOneIsNot) {
    dbNamedObjects objects;
    ASSERT_TRUE(attachFirst(objects));
    ASSERT_EQ(objects.holdClient(1), 0);
    EXPECT_FALSE(objects.otherProcessesPresent());

    ChildSignal attached;
    pid_t child = startChild([&] {
        return attachedChild(database, [&](dbNamedObjects& other) {
            if (other.holdClient(2) != 0) return 1;
            if (!other.clientAlive(1) || !other.otherProcessesPresent()) return 2;
            attached.notify();
            pause();  // until killed
            return 0;
        });
    });
    ASSERT_TRUE(attached.await());
    EXPECT_TRUE(objects.otherProcessesPresent());
    EXPECT_TRUE(objects.clientAlive(2));
    EXPECT_FALSE(objects.clientAlive(3));

    kill(child, SIGKILL);
    EXPECT_EQ(waitChild(child), 128 + SIGKILL);
    EXPECT_FALSE(objects.otherProcessesPresent());
    EXPECT_FALSE(objects.clientAlive(2));
}

// A first opener killed before it let others in: the gate and presence die
// with it, so the next process becomes first opener and starts from a
// re-initialised segment instead of the dead process's counters.
TEST_F(NamedObjects, AFirstOpenerKilledHalfWayDoesNotBlockTheNext) {
    ChildSignal holding;
    pid_t child = startChild([&] {
        dbNamedObjects objects;
        dbOpenerRole role;
        if (objects.attach(database.c_str(), dbStorage::accessReadWrite, role) != 0 || role != dbOpenerRole::first)
            return 1;
        objects.monitor()->nWriters = 1;  // a lock it never gave back
        objects.monitor()->users = 1;
        objects.writersSemaphore().release(5);
        objects.criticalSection().enter();
        holding.notify();
        pause();
        return 0;
    });
    ASSERT_TRUE(holding.await());
    kill(child, SIGKILL);
    EXPECT_EQ(waitChild(child), 128 + SIGKILL);

    dbNamedObjects next;
    dbOpenerRole role;
    ASSERT_EQ(next.attach(database.c_str(), dbStorage::accessReadWrite, role), 0);
    EXPECT_EQ(role, dbOpenerRole::first);
    EXPECT_EQ(next.monitor()->nWriters, 0);
    EXPECT_EQ(next.monitor()->users, 0);
    EXPECT_FALSE(next.writersSemaphore().wait(0));
    EXPECT_FALSE(next.criticalSection().enter()) << "a fresh section, not the dead one";
    next.criticalSection().leave();
    next.finishFirstOpen();
}

// A later opener killed while it holds the shared critical section: the next
// process to enter gets the section and learns that its holder died.
TEST_F(NamedObjects, ACriticalSectionHolderKilledDoesNotBlockTheNext) {
    dbNamedObjects objects;
    ASSERT_TRUE(attachFirst(objects));

    ChildSignal inside;
    pid_t child = startChild([&] {
        return attachedChild(database, [&](dbNamedObjects& other) {
            other.criticalSection().enter();
            inside.notify();
            pause();
            return 0;
        });
    });
    ASSERT_TRUE(inside.await());
    EXPECT_EQ(objects.monitor()->csCount, 0);
    kill(child, SIGKILL);
    EXPECT_EQ(waitChild(child), 128 + SIGKILL);

    EXPECT_TRUE(objects.criticalSection().enter());
    objects.criticalSection().leave();
    EXPECT_FALSE(objects.criticalSection().enter());
    objects.criticalSection().leave();
    EXPECT_EQ(objects.monitor()->csCount, 1);
}

TEST_F(NamedObjects, ProcessesInTheCriticalSectionRunOneAfterTheOther) {
    dbNamedObjects objects;
    ASSERT_TRUE(attachFirst(objects));
    constexpr int rounds = 20000;
    auto work = [](dbNamedObjects& o) {
        for (int i = 0; i < rounds; i++) {
            o.criticalSection().enter();
            int32_t seen = o.monitor()->commitCount;  // a read-modify-write that races without the section
            o.monitor()->commitCount = seen + 1;
            o.criticalSection().leave();
        }
        return 0;
    };
    pid_t child = startChild([&] { return attachedChild(database, work); });
    work(objects);
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(objects.monitor()->commitCount, 1 + 2 * rounds);
}

TEST_F(NamedObjects, DifferentFilesUnderOneNameHaveTheirOwnSegment) {
    TempFolder other;
    std::string sameName = other.file("Vellaro.kvx");
    dbNamedObjects a, b;
    dbOpenerRole roleA, roleB;
    ASSERT_EQ(a.attach(database.c_str(), dbStorage::accessReadWrite, roleA), 0);
    a.finishFirstOpen();
    ASSERT_EQ(b.attach(sameName.c_str(), dbStorage::accessReadWrite, roleB), 0);
    b.finishFirstOpen();
    EXPECT_EQ(roleB, dbOpenerRole::first);
    a.monitor()->users = 5;
    EXPECT_EQ(b.monitor()->users, 0);
}

// The shared state is the lock file's own bytes: nothing is mapped from
// /dev/shm, so a process that ends without detaching, normally or killed,
// leaves nothing outside the database's folder; the next first opener starts
// afresh.
TEST_F(NamedObjects, TheSharedStateLivesInTheLockFileAndTheNextFirstOpenerResetsIt) {
    auto mapped = [] {
        std::ifstream maps("/proc/self/maps");
        return std::string(std::istreambuf_iterator<char>(maps), {});
    };
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "exit without detach");
        pid_t child = startChild([&] {
            static dbNamedObjects objects;  // never destroyed
            dbOpenerRole role;
            if (objects.attach(database.c_str(), dbStorage::accessReadWrite, role) != 0 || role != dbOpenerRole::first)
                return 1;
            objects.finishFirstOpen();
            objects.monitor()->users = 1;
            objects.monitor()->nWriters = 1;
            if (killed) raise(SIGKILL);
            _exit(0);
        });
        waitChild(child);
        dbNamedObjects next;
        ASSERT_TRUE(attachFirst(next));
        EXPECT_EQ(next.monitor()->users, 0);
        EXPECT_EQ(next.monitor()->nWriters, 0);
        const std::string maps = mapped();
        EXPECT_NE(maps.find(database + ".lock"), std::string::npos);
        EXPECT_EQ(maps.find("/dev/shm/"), std::string::npos);
    }
}

}  // namespace

// The database object's locks across processes: a later process maps the
// file at its first transaction and again after another process grew it; a
// process killed while it holds the exclusive lock with uncommitted changes
// neither blocks the one that waits nor leaves its changes behind; processes
// of access types that cannot share a file refuse each other.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "tests/engine/ledger_database.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

class DatabaseLocks : public testing::Test {
protected:
    void SetUp() override {
        useLedgerSchema();
        alarm(120);  // a hang fails the run instead of stalling it
    }
    void TearDown() override { alarm(0); }
    std::string path() const { return dir.file("Ledger.kvx"); }
    TempFolder dir;
};

TEST_F(DatabaseLocks, ALaterProcessMapsTheFileAtItsFirstTransactionAndAfterItGrew) {
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(path()));
    for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
    ledger.db.commit();

    ChildSignal readOnce, grown;
    pid_t child = startChild([&] {
        LedgerDatabase other;
        if (!other.open(path())) return 1;
        std::string faults;
        if (other.read(faults).size() != 3 || !faults.empty()) return 3;
        const size_t firstSize = testStorage(other.db).file->getSize();
        readOnce.notify();
        grown.await();
        if (other.read(faults).size() != 1003 || !faults.empty()) return 4;
        if (testStorage(other.db).file->getSize() <= firstSize) return 5;
        if (testStorage(other.db).file->getSize() != testStorage(other.db).header->fileSize) return 6;
        return 0;
    });
    ASSERT_TRUE(readOnce.await());
    const int32_t version = testStorage(ledger.db).monitor->mappingVersion;
    const std::string payee(2000, 'p');
    for (int i = 0; i < 1000; i++) ledger.insert(i, payee);
    ledger.db.commit();
    EXPECT_GT(testStorage(ledger.db).monitor->mappingVersion, version);
    grown.notify();
    EXPECT_EQ(waitChild(child), 0);
}

// The waiter asks while the writer is alive and is woken by the writer's
// death, with the program's unlimited lock wait.
TEST_F(DatabaseLocks, AWriterKilledWithUncommittedChangesDoesNotBlockTheWaiter) {
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(path()));
    for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
    ledger.db.commit();

    ChildSignal changed;
    pid_t writer = startChild([&] {
        LedgerDatabase other;
        if (!other.open(path())) return 1;
        other.insert(99, "never committed");
        changed.notify();
        for (;;) pause();
    });
    ASSERT_TRUE(changed.await());
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(writer, SIGKILL);
    });
    ledger.insert(4, "after the kill");  // waits for the writer's lock
    killer.join();
    EXPECT_EQ(waitChild(writer), 128 + SIGKILL);
    ledger.db.commit();
    EXPECT_EQ(ledger.db.userCount(), 1);

    std::string faults;
    LedgerState state = ledger.read(faults);
    EXPECT_EQ(faults, "");
    EXPECT_EQ(state.size(), 4u);
    for (const auto& [id, value] : state) EXPECT_NE(value.payee, "never committed") << id;
}

// With a commit delay the commit returns at once, keeping the exclusive lock,
// and the delayed-commit thread writes it after the delay.
TEST_F(DatabaseLocks, ADelayedCommitIsWrittenByTheDelayedCommitThread) {
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.db.open("Ledger", path().c_str(), 0xFFFFFFFFu, 1));
        const int32_t root = testStorage(ledger.db).header->currentRoot;
        for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
        ledger.db.commit();
        EXPECT_EQ(testStorage(ledger.db).header->currentRoot, root);  // not yet written
        EXPECT_EQ(testStorage(ledger.db).monitor->nWriters, 1);
        for (int i = 0; i < 500 && testStorage(ledger.db).header->currentRoot == root; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(testStorage(ledger.db).header->currentRoot, root);
        // The counters are read outside the monitor's critical section: the
        // commit's step from exclusive to shared may show 0 for a moment, so
        // no lock held is two readings of 0 in a row, 10 ms apart.
        auto locksHeld = [&] {
            return testStorage(ledger.db).monitor->nWriters + testStorage(ledger.db).monitor->nReaders;
        };
        int zeros = 0;
        for (int i = 0; i < 500 && zeros < 2; i++) {
            zeros = locksHeld() == 0 ? zeros + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(zeros, 2) << "the delayed commit released its locks";
        ledger.db.close();
    }
    LedgerDatabase reopened;
    ASSERT_TRUE(reopened.open(path()));
    std::string faults;
    EXPECT_EQ(reopened.read(faults).size(), 3u);
    EXPECT_EQ(faults, "");
}

// Access types that cannot share a file refuse each other: a read-write
// writer beside a concurrent updater damages the file, a concurrent updater
// beside a read-only reader or a read-write writer beside a concurrent reader
// hands the readers half-made states. Each pair is opened by two processes:
// the second open of a pair that cannot share is refused with its reason and
// changes nothing (the file, the first process's count of users, its reads);
// a pair that shares opens side by side. Once the first process is killed,
// the refused type opens at once: a dead process is never counted.
TEST_F(DatabaseLocks, AccessTypesThatCannotShareAFileRefuseEachOther) {
    constexpr auto readOnly = dbDatabase::accessReadOnly;
    constexpr auto readWrite = dbDatabase::accessReadWrite;
    constexpr auto concurrentRead = dbDatabase::accessConcurrentRead;
    constexpr auto concurrentUpdate = dbDatabase::accessConcurrentUpdate;
    struct Case {
        dbDatabase::dbAccessType first, second;
        bool share;
    };
    const Case cases[] = {
        {readOnly, readOnly, true},
        {readOnly, readWrite, true},
        {readOnly, concurrentRead, true},
        {readOnly, concurrentUpdate, false},
        {readWrite, readOnly, true},
        {readWrite, readWrite, true},
        {readWrite, concurrentRead, false},
        {readWrite, concurrentUpdate, false},
        {concurrentRead, readOnly, true},
        {concurrentRead, readWrite, false},
        {concurrentRead, concurrentRead, true},
        {concurrentRead, concurrentUpdate, true},
        {concurrentUpdate, readOnly, false},
        {concurrentUpdate, readWrite, false},
        {concurrentUpdate, concurrentRead, true},
        {concurrentUpdate, concurrentUpdate, true},
    };
    // What the first process saw once the second had tried.
    struct Seen {
        int users;
        int entries;
    };
    auto* seen =
        static_cast<Seen*>(mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(seen, MAP_FAILED);
    auto fileBytes = [&] {
        std::ifstream in(path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
        ledger.db.commit();
    }
    const std::string clean = fileBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE("access type " + std::to_string(int(c.first)) + " then " + std::to_string(int(c.second)));
        std::filesystem::remove(path());
        std::ofstream(path(), std::ios::binary) << clean;
        *seen = {};
        ChildSignal opened, tried, looked;
        const pid_t first = startChild([&] {
            LedgerDatabase ledger(c.first);
            if (!ledger.open(path())) return 1;
            opened.notify();
            tried.await();
            seen->users = ledger.db.userCount();
            std::string faults;
            const size_t entries = ledger.read(faults).size();
            seen->entries = faults.empty() ? int(entries) : -1;
            looked.notify();
            for (;;) pause();
        });
        ASSERT_TRUE(opened.await());
        const std::string before = fileBytes();
        {
            LedgerDatabase second(c.second);
            testing::internal::CaptureStderr();
            const bool open = second.open(path());
            const std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_EQ(open, c.share);
            if (c.share) {
                std::string faults;
                EXPECT_EQ(second.read(faults).size(), 3u);
                EXPECT_EQ(faults, "");
            } else {
                EXPECT_EQ(second.db.openProblem(), dbOpenProblem::inUse);
                EXPECT_EQ(printed, "Database file is already open in an access type that cannot share it\n");
            }
            tried.notify();
            ASSERT_TRUE(looked.await());
            EXPECT_EQ(seen->users, c.share ? 2 : 1);
            EXPECT_EQ(seen->entries, 3);
        }
        EXPECT_TRUE(fileBytes() == before) << "the file was changed";
        kill(first, SIGKILL);
        EXPECT_EQ(waitChild(first), 128 + SIGKILL);
        LedgerDatabase after(c.second);
        EXPECT_TRUE(after.open(path()));
    }
    munmap(seen, sizeof(Seen));
}

}  // namespace

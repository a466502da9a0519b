// The database object's locks across processes: a later process maps the
// file at its first transaction and again after another process grew it,
// taking the process's mapping mutex only then; a process killed while it
// holds the exclusive lock with uncommitted changes neither blocks the one
// that waits nor leaves its changes behind; processes of access types that
// cannot share a file refuse each other, by whatever name each opens it, and
// a name given to another file while the old one is open is refused until it
// is closed.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/transaction_locks.h"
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

// A transaction maps the file under the process's mapping mutex only when
// another process has grown it: with the current version mapped it takes
// no mutex (a read goes through while another thread holds it), and with a
// grown file it waits for the mutex, then reads the file whole at its size.
TEST_F(DatabaseLocks, ATransactionTakesTheMappingMutexOnlyToMapAGrownFile) {
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(path()));
    for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
    ledger.db.commit();
    // The entries a read on another thread of the process finds (-2: faults,
    // or a mapping not of the file's size), made while this thread holds the
    // mapping mutex for up to `ms`; `ended`: the read ended meanwhile.
    auto readHoldingTheMutex = [&](int ms, bool& ended) {
        std::unique_lock<std::mutex> mapping(dbDatabaseTestAccess::mappingMutex(ledger.db));
        std::atomic<int> entries{-1};
        std::thread reader([&] {
            ledger.db.attachThread();
            std::string faults;
            const size_t n = ledger.read(faults).size();
            const bool sized = testStorage(ledger.db).file->getSize() == testStorage(ledger.db).header->fileSize;
            ledger.db.detachThread(dbCommitOnDetach | dbDestroyContextOnDetach);
            entries = faults.empty() && sized ? int(n) : -2;
        });
        for (int i = 0; i < ms / 10 && entries.load() == -1; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ended = entries.load() != -1;
        mapping.unlock();
        reader.join();
        return entries.load();
    };
    bool ended = false;
    EXPECT_EQ(readHoldingTheMutex(5000, ended), 3);
    EXPECT_TRUE(ended) << "a read with the file mapped waited for the mapping mutex";

    const pid_t grower = startChild([&] {
        LedgerDatabase other;
        if (!other.open(path())) return 1;
        for (int i = 0; i < 1000; i++) other.insert(i, std::string(2000, 'p'));
        other.db.commit();
        return 0;
    });
    ASSERT_EQ(waitChild(grower), 0);
    EXPECT_EQ(readHoldingTheMutex(300, ended), 1003);
    EXPECT_FALSE(ended) << "a grown file was mapped without the mapping mutex";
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

// Two writers through two names of one file, the second started once the
// first has it open, each committing one entry at a time. Every name must
// find the file's one lock: a symbolic link and another spelling of the path
// share it (the second writer joins, two users, turns on the exclusive
// lock); a hard link, and a new name given while the file is open, are
// refused while the first name has it open (another lock file would give
// two writers at once and damage the file; a renamed file's first writer has
// its commits refused as removed, and puts its working root back in the
// file). Across the names a concurrent updater is refused beside the
// read-write writer. Afterwards the file reads whole, with every entry
// committed, and the second name opens once the first writer is killed.
TEST_F(DatabaseLocks, EveryNameOfOneFileFindsItsOneLock) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* second;  // the second name, in the file's folder
        // Gives the open file (at `path`) the second name; null: it has it.
        void (*give)(const std::string& path, const std::string& second);
        bool shares;
        bool firstCommits;  // the first name still names the file
    };
    const Case cases[] = {
        {"a symbolic link", "Symbolic.kvx",
         [](const std::string& p, const std::string& s) { fs::create_symlink(p, s); }, true, true},
        {"another spelling", "sub/.././/Ledger.kvx", nullptr, true, true},
        {"a hard link", "Hard.kvx", [](const std::string& p, const std::string& s) { fs::create_hard_link(p, s); },
         false, true},
        {"a new name given while it is open", "Renamed.kvx",
         [](const std::string& p, const std::string& s) { fs::rename(p, s); }, false, false},
    };
    struct Shared {
        std::atomic<int> stop;
        std::atomic<int> commits[2];
        std::atomic<int> secondOpened;  // -1 until the second writer has tried
        int secondUsers;
    };
    auto* shared =
        static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("Ledger.kvx");
        {
            LedgerDatabase ledger;
            ASSERT_TRUE(ledger.open(path));
            for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
            ledger.db.commit();
        }
        new (shared) Shared{};
        shared->secondOpened = -1;
        // Commits until told to stop, then waits to be killed.
        auto writer = [&](LedgerDatabase& ledger, int which) {
            try {
                for (int i = 0; !shared->stop.load(); i++) {
                    ledger.insert(i, std::string(200 + i % 700, char('a' + which)));
                    ledger.db.commit();
                    shared->commits[which]++;
                }
            } catch (const dbException&) {
                return 7;
            }
            return 0;
        };
        // The first writer commits only once the file has its second name:
        // a renamed file's first name no longer names it from then on.
        ChildSignal opened, named, stopped;
        const pid_t first = startChild([&] {
            LedgerDatabase ledger;
            if (!ledger.open(path)) return 1;
            opened.notify();
            if (!named.await()) return 1;
            writer(ledger, 0);
            stopped.notify();
            for (;;) pause();
        });
        ASSERT_TRUE(opened.await());
        const std::string second = folder.file(c.second);
        fs::create_directory(folder.file("sub"));
        if (c.give != nullptr) c.give(path, second);
        named.notify();
        {
            LedgerDatabase updater(dbDatabase::accessConcurrentUpdate);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(updater.open(second)) << "a concurrent updater beside a read-write writer";
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      c.shares ? "Database file is already open in an access type that cannot share it\n"
                               : "Database file is already open through another name\n");
            EXPECT_EQ(updater.db.openProblem(), dbOpenProblem::inUse);
        }
        const pid_t secondWriter = startChild([&] {
            LedgerDatabase ledger;
            testing::internal::CaptureStderr();
            const bool opened = ledger.open(second);
            const std::string printed = testing::internal::GetCapturedStderr();
            if (opened) shared->secondUsers = ledger.db.userCount();
            shared->secondOpened = opened;
            if (!opened) {
                return ledger.db.openProblem() == dbOpenProblem::inUse &&
                               printed == "Database file is already open through another name\n"
                           ? 0
                           : 8;
            }
            return writer(ledger, 1);
        });
        // At least a second, and until each writer that can commit has done
        // so many times (in turns, where they share); at most 30 s.
        auto committed = [&] {
            const int secondOpened = shared->secondOpened.load();
            return secondOpened >= 0 && shared->commits[0].load() >= (c.firstCommits ? 20 : 0) &&
                   shared->commits[1].load() >= (secondOpened ? 20 : 0);
        };
        for (int i = 0; i < 1500 && (i < 50 || !committed()); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        shared->stop = 1;
        EXPECT_EQ(waitChild(secondWriter), 0);
        ASSERT_TRUE(stopped.await());
        kill(first, SIGKILL);
        EXPECT_EQ(waitChild(first), 128 + SIGKILL);
        EXPECT_EQ(shared->secondOpened.load(), int(c.shares));
        if (c.shares) {
            EXPECT_EQ(shared->secondUsers, 2);
            EXPECT_GT(shared->commits[1].load(), 0);
        }
        EXPECT_EQ(shared->commits[0].load() > 0, c.firstCommits);

        LedgerDatabase after;
        ASSERT_TRUE(after.open(second)) << "the second name once nobody has the file open";
        std::string faults;
        const size_t entries = after.read(faults).size();
        after.checkSpace(faults);
        EXPECT_EQ(faults, "");
        EXPECT_EQ(entries, size_t(3 + shared->commits[0].load() + shared->commits[1].load()));
    }
    munmap(shared, sizeof(Shared));
}

// A file put in the place of one that a process has open finds that
// process's lock file, whose monitor stands for the old file (its roots, its
// size, its users), and so does a writer that would create the file anew
// where the open one was removed: either is refused while the old file is
// open, with nothing written or created at the name, and opens as itself
// once the old file's process is gone.
TEST_F(DatabaseLocks, ANameGivenToAnotherFileWaitsForTheOldOneToClose) {
    struct Case {
        const char* name;
        bool replaced;  // else removed
        size_t entriesAfter;
    };
    const Case cases[] = {{"replaced", true, 5}, {"removed", false, 0}};
    auto contents = [&]() -> std::optional<std::string> {
        std::ifstream in(path(), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder other;
        const std::string replacement = other.file("Ledger.kvx");
        std::filesystem::remove(path());
        for (const std::string& file : {path(), replacement}) {
            LedgerDatabase ledger;
            ASSERT_TRUE(ledger.open(file));
            for (int i = 0; i < (file == path() ? 3 : 5); i++) ledger.insert(i, "entry");
            ledger.db.commit();
        }
        ChildSignal opened;
        const pid_t holder = startChild([&] {
            LedgerDatabase ledger;
            if (!ledger.open(path())) return 1;
            opened.notify();
            for (;;) pause();
        });
        ASSERT_TRUE(opened.await());
        if (c.replaced) {
            std::filesystem::rename(replacement, path());
        } else {
            std::filesystem::remove(path());
        }
        const std::optional<std::string> before = contents();
        {
            LedgerDatabase ledger;
            testing::internal::CaptureStderr();
            EXPECT_FALSE(ledger.open(path()));
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "Database file was replaced or removed while another process has the old file open\n");
            EXPECT_EQ(ledger.db.openProblem(), dbOpenProblem::inUse);
        }
        EXPECT_TRUE(contents() == before) << "the file was changed or created";
        kill(holder, SIGKILL);
        EXPECT_EQ(waitChild(holder), 128 + SIGKILL);
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        std::string faults;
        EXPECT_EQ(ledger.read(faults).size(), c.entriesAfter);
        EXPECT_EQ(faults, "");
    }
}

}  // namespace

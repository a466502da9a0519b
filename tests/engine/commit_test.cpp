// Commit and rollback in one process: what a commit switches and frees, what
// a rollback restores, and what a failed flush leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/table_row.h"
#include "tests/engine/ledger_database.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

// The database's file with flushes that fail while `failing` is set. It has
// no descriptor of its own, so commit's root switch takes the store through
// the mapping instead of writeImage.
class FailingFlushFile : public dbFile {
public:
    explicit FailingFlushFile(dbFile& real) : inner(real) {}
    void* getBase() override { return inner.getBase(); }
    size_t getSize() override { return inner.getSize(); }
    int setSize(size_t size, const char* name, bool zero) override { return inner.setSize(size, name, zero); }
    int flush() override { return failing ? EIO : inner.flush(); }
    bool failing = false;

private:
    dbFile& inner;
};

class Commit : public ::testing::Test {
protected:
    void SetUp() override {
        useLedgerSchema();
        ASSERT_TRUE(ledger.open(dir.file("Ledger.kvx")));
        for (int i = 1; i <= 3; i++) ids.push_back(ledger.insert(i, "entry " + std::to_string(i)));
        ledger.db.commit();
    }
    LedgerState read() {
        std::string faults;
        LedgerState state = ledger.read(faults);
        ledger.checkSpace(faults);
        EXPECT_EQ(faults, "");
        return state;
    }
    dbTable& table() { return *dbTableRow(testStorage(ledger.db).getRow(ledgerTable.tableId)); }
    // Routes the database's flushes (commit's and the allocator's) through
    // a file whose flushes can be made to fail.
    FailingFlushFile& useFailingFile() {
        failing = std::make_unique<FailingFlushFile>(*testStorage(ledger.db).file);
        testStorage(ledger.db).file = failing.get();
        dbDatabaseTestAccess::replaceAllocator(
            ledger.db, std::make_unique<dbSpaceAllocator>(ledger.db, *failing, *testStorage(ledger.db).monitor,
                                                          LedgerDatabase::growthQuantum, false, "Ledger"));
        return *failing;
    }
    bool bitmapMarks(offs_t pos) {
        const uint32_t* index = testStorage(ledger.db).committedIndex();
        const auto* bits = reinterpret_cast<const uint8_t*>(testStorage(ledger.db).baseAddress +
                                                            (index[dbBitmapPageOf(pos)] & ~dbInternalObjectMarker));
        return bits[dbBitmapByteOf(pos)] >> dbBitmapBitOf(pos) & 1;
    }

    TempFolder dir;
    std::unique_ptr<FailingFlushFile> failing;  // outlives the database using it
    LedgerDatabase ledger;
    std::vector<oid_t> ids;
};

TEST_F(Commit, OnlyACommitWithChangesSwitchesTheRoot) {
    const int root = testStorage(ledger.db).header->currentRoot;
    ledger.db.commit();
    EXPECT_EQ(testStorage(ledger.db).header->currentRoot, root) << "nothing changed";
    ledger.update(ids[0], 10, "one");
    ledger.db.commit();
    EXPECT_EQ(testStorage(ledger.db).header->currentRoot, 1 - root);
    ledger.update(ids[1], 20, "two");
    ledger.db.commit();
    EXPECT_EQ(testStorage(ledger.db).header->currentRoot, root);
    EXPECT_EQ(read()[ids[1]], (LedgerValue{20, "two"}));
}

// After every commit the working root starts as a copy of the committed one:
// the same descriptor and the same index entries. Commit copies only the
// entries and root fields that differ, so each step leaves some of them
// unchanged: whole index pages, the tail after them, the id count and the
// free chain, alone and together.
TEST_F(Commit, TheWorkingRootEqualsTheCommittedOneAfterEveryCommit) {
    for (int i = 0; i < 2500; i++) ids.push_back(ledger.insert(i, "bulk"));
    ledger.db.commit();
    LedgerState expected = read();
    const oid_t last = ids.back();
    const struct {
        const char* what;
        std::vector<oid_t> updates, removes;
        int inserts;
    } steps[] = {
        {"an update in the first page", {ids[3]}, {}, 0},
        {"an update in the tail", {last}, {}, 0},
        {"updates in two pages and the tail", {ids[5], ids[1500], last}, {}, 0},
        {"an insert after the last id", {}, {}, 1},
        {"a remove: only the free chain", {}, {ids[1200]}, 0},
        {"an insert that takes the freed id", {}, {}, 1},
        {"removes and inserts together", {ids[7]}, {ids[8], ids[2000]}, 3},
        {"no change", {}, {}, 0},
    };
    int amount = 10000;
    for (const auto& step : steps) {
        for (oid_t id : step.updates) {
            ledger.update(id, ++amount, "changed");
            expected[id] = LedgerValue{amount, "changed"};
        }
        for (oid_t id : step.removes) {
            ledger.remove(id);
            expected.erase(id);
        }
        for (int i = 0; i < step.inserts; i++) {
            oid_t id = ledger.insert(++amount, "new");
            expected[id] = LedgerValue{amount, "new"};
        }
        ledger.db.commit();
        const dbIndexRoot& committed = testStorage(ledger.db).committedRoot();
        const dbIndexRoot& working = testStorage(ledger.db).workingRoot();
        EXPECT_EQ(working.idsUsed, committed.idsUsed) << step.what;
        EXPECT_EQ(working.freeIdHead, committed.freeIdHead) << step.what;
        EXPECT_EQ(memcmp(testStorage(ledger.db).workingIndex(), testStorage(ledger.db).committedIndex(),
                         size_t(committed.idsUsed) * sizeof(uint32_t)),
                  0)
            << step.what;
        EXPECT_EQ(read(), expected) << step.what;
    }
    ledger.db.close();
    ASSERT_TRUE(ledger.open(dir.file("Ledger.kvx")));
    EXPECT_EQ(read(), expected) << "after reopening";
}

TEST_F(Commit, AnUpdateFreesTheOldPlaceAtCommit) {
    const offs_t old = testStorage(ledger.db).committedIndex()[ids[0]];
    ledger.update(ids[0], 11, "entry one, longer than before");
    EXPECT_TRUE(bitmapMarks(old)) << "still the committed version until the commit";
    ledger.db.commit();
    EXPECT_NE(testStorage(ledger.db).committedIndex()[ids[0]], old);
    EXPECT_FALSE(bitmapMarks(old));
    read();
}

TEST_F(Commit, RollbackRestoresTheChainAndTheNextId) {
    const dbTable before = table();
    const oid_t freeHead = testStorage(ledger.db).workingRoot().freeIdHead;
    const oid_t inserted = ledger.insert(4, "rolled back");
    ledger.update(ids[0], -1, "rolled back");
    ledger.remove(ids[2]);
    ledger.db.rollback();
    const dbTable after = table();
    EXPECT_EQ(after.nRows, before.nRows);
    EXPECT_EQ(after.firstRow, before.firstRow);
    EXPECT_EQ(after.lastRow, before.lastRow);
    EXPECT_EQ(testStorage(ledger.db).getRow(after.lastRow)->next, 0u);
    EXPECT_EQ(testStorage(ledger.db).workingRoot().freeIdHead, freeHead);
    EXPECT_EQ(read().size(), 3u);
    EXPECT_EQ(ledger.insert(4, "again"), inserted);
}

TEST_F(Commit, RollbackAfterTheIndexGrew) {
    const LedgerState committed = read();
    const uint32_t capacity = testStorage(ledger.db).workingRoot().indexCapacity;
    for (int i = 0; i < 1200; i++) ledger.insert(i, "many");
    EXPECT_GT(testStorage(ledger.db).workingRoot().indexCapacity, capacity);
    ledger.db.rollback();
    EXPECT_EQ(testStorage(ledger.db).workingRoot().indexCapacity, capacity);
    EXPECT_EQ(read(), committed);
    oid_t id = ledger.insert(5, "after");
    ledger.db.commit();
    EXPECT_EQ(read().size(), committed.size() + 1);
    EXPECT_EQ(read()[id], (LedgerValue{5, "after"}));
}

TEST_F(Commit, AFailedFlushKeepsTheCommittedStateAndReportsCode5) {
    const LedgerState committed = read();
    const int root = testStorage(ledger.db).header->currentRoot;
    FailingFlushFile& file = useFailingFile();
    ledger.update(ids[0], -1, "lost");
    ledger.insert(9, "lost");
    file.failing = true;
    try {
        ledger.db.commit();
        ADD_FAILURE() << "the commit reported nothing";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::FileAccessError));
        EXPECT_EQ(e.argument, EIO);
    }
    EXPECT_EQ(testStorage(ledger.db).header->currentRoot, root);
    EXPECT_EQ(testStorage(ledger.db).monitor->commitActive, 0);
    EXPECT_EQ(read(), committed) << "the transaction is abandoned";
    file.failing = false;
    oid_t id = ledger.insert(10, "kept");
    ledger.db.commit();
    EXPECT_EQ(testStorage(ledger.db).header->currentRoot, 1 - root);
    EXPECT_EQ(read().size(), committed.size() + 1);
    EXPECT_EQ(read()[id], (LedgerValue{10, "kept"}));
}

TEST_F(Commit, AFailedFlushOfTheDirtyMarkChangesNothing) {
    ledger.db.close();
    ASSERT_TRUE(ledger.open(dir.file("Ledger.kvx")));
    ASSERT_EQ(testStorage(ledger.db).header->dirty, 0);
    FailingFlushFile& file = useFailingFile();
    file.failing = true;
    EXPECT_THROW(ledger.insert(1, "refused"), dbException);
    EXPECT_EQ(testStorage(ledger.db).header->dirty, 0) << "the next change must try again";
    file.failing = false;
    ledger.db.rollback();
    oid_t id = ledger.insert(2, "accepted");
    EXPECT_EQ(testStorage(ledger.db).header->dirty, 1);
    ledger.db.commit();
    EXPECT_EQ(read()[id], (LedgerValue{2, "accepted"}));
    EXPECT_EQ(read().size(), 4u);
}

// The bytes of the file at path.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A commit into a file that was removed or replaced under the process would
// be lost at close: it is refused before anything is written, and so is
// every later commit with changes. The refused work is abandoned; a commit
// with nothing to save still just ends the transaction; a file now at the
// name is left alone.
TEST(CommitIntoALostFile, IsRefusedThenAndEveryTimeAfter) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lose;
        int error;
    };
    const Case cases[] = {
        {"its folder removed", [](const fs::path& file) { fs::remove_all(file.parent_path()); }, ENOENT},
        {"the file removed", [](const fs::path& file) { fs::remove(file); }, ENOENT},
        {"another file renamed over it",
         [](const fs::path& file) {
             const fs::path other = file.parent_path() / "other";
             std::ofstream(other, std::ios::binary) << "another file";
             fs::rename(other, file);
         },
         ESTALE},
    };
    useLedgerSchema();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const fs::path folder = dir.path() / "db";
        fs::create_directory(folder);
        const fs::path file = folder / "Ledger.kvx";
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(file.string()));
        const oid_t saved = ledger.insert(1, "saved");
        ledger.db.commit();
        c.lose(file);
        const std::string atTheName = contents(file);
        for (int attempt = 1; attempt <= 2; attempt++) {
            ledger.insert(2, "refused");
            try {
                ledger.db.commit();
                ADD_FAILURE() << "commit " << attempt << " was taken";
            } catch (const dbException& e) {
                EXPECT_EQ(e.errorCode, int(dbErrorCode::FileAccessError));
                EXPECT_EQ(e.argument, c.error);
                EXPECT_TRUE(dbIsLostFile(e)) << e.what();
            }
            std::string faults;
            EXPECT_EQ(ledger.read(faults), (LedgerState{{saved, {1, "saved"}}}));
            EXPECT_EQ(faults, "");
        }
        EXPECT_NO_THROW(ledger.db.commit());
        ledger.db.close();
        EXPECT_EQ(contents(file), atTheName);
    }
}

// A file written over the open one in place while it is open (the same
// file, so its name still names it): an older copy of it, or another
// database (of another folder, with more commits than this one, copied while
// its program changed it). The older copy once reached an internal assertion
// with the next record the program named; the other database was taken for
// the file's own. The stamp every commit counts up tells the older copy, the
// identity every file has tells the other database, also when both files
// predate the identity (the open that may write gives its file one): the
// next transaction, or the end of one under way, and every one after it is
// refused as for a replaced file, and nothing is written into what was
// written over it (a commit or rollback that took the working root back
// would write into the other file). Commits of another process of the same
// file, in every access type that writes, only count the stamp up and are
// taken as they are.
TEST(CommitIntoAnOverwrittenFile, IsRefusedThenAndEveryTimeAfterButAnotherProcessCommitsFreely) {
    namespace fs = std::filesystem;
    const std::ios::openmode inPlace = std::ios::binary | std::ios::in | std::ios::out;
    const std::ios::openmode cutAndWritten = std::ios::binary | std::ios::out | std::ios::trunc;  // a copy tool
    // When the file is written over: between transactions, or while a change
    // is under way, which is then committed or given up.
    enum class Moment { between, thenCommitted, thenRolledBack };
    struct Case {
        const char* what;
        dbDatabase::dbAccessType access;
        bool anotherDatabase;     // else an older copy of this file
        std::ios::openmode mode;  // how it is written over the file
        Moment moment;
        bool beforeIdentity;  // both files predate the identity
    };
    constexpr auto readWrite = dbDatabase::accessReadWrite;
    constexpr auto concurrentUpdate = dbDatabase::accessConcurrentUpdate;
    const Case cases[] = {
        {"an older copy written over in place", readWrite, false, inPlace, Moment::between, false},
        {"an older copy cut and written", readWrite, false, cutAndWritten, Moment::between, false},
        {"another database written over in place", readWrite, true, inPlace, Moment::between, false},
        {"another database cut and written, concurrent update", concurrentUpdate, true, cutAndWritten, Moment::between,
         false},
        {"another database, a change under way then committed", readWrite, true, inPlace, Moment::thenCommitted, false},
        {"another database, a change under way then committed, concurrent update", concurrentUpdate, true, inPlace,
         Moment::thenCommitted, false},
        {"another database, a change under way then given up", readWrite, true, inPlace, Moment::thenRolledBack, false},
        {"another database, both from before the identity", readWrite, true, inPlace, Moment::between, true},
    };
    const auto stampOf = [](const std::string& bytes) {
        uint32_t stamp;
        memcpy(&stamp, bytes.data() + dbCommitStampOffset, sizeof stamp);
        return stamp;
    };
    const auto clearIdentity = [&](std::string& bytes) {
        memset(bytes.data() + dbFileIdentityOffset, 0, sizeof(dbFileIdentity));
    };
    useLedgerSchema();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const fs::path file = dir.path() / "Ledger.kvx";
        std::string other;
        if (c.anotherDatabase) {
            // Grown past this one's size, and copied with a change of its own
            // under way (dirty, its working root apart from its committed one).
            LedgerDatabase another(c.access);
            ASSERT_TRUE(another.open((dir.path() / "other.kvx").string()));
            for (int i = 0; i < 40; i++) {
                another.insert(100 + i, std::string(30000, 'a'));
                another.db.commit();
            }
            another.insert(200, "not yet committed");
            other = contents(dir.path() / "other.kvx");
            another.db.rollback();
            if (c.beforeIdentity) clearIdentity(other);
        }
        if (c.beforeIdentity) {
            {
                LedgerDatabase laidOut(c.access);
                ASSERT_TRUE(laidOut.open(file.string()));
            }
            std::string bytes = contents(file);
            clearIdentity(bytes);
            std::ofstream(file, cutAndWritten) << bytes;
        }
        LedgerDatabase ledger(c.access);
        ASSERT_TRUE(ledger.open(file.string()));
        ledger.insert(1, "saved");
        ledger.db.commit();
        const std::string older = contents(file);
        std::vector<oid_t> later;
        for (int i = 0; i < 20; i++) later.push_back(ledger.insert(10 + i, "later"));
        ledger.db.commit();
        const std::string written = c.anotherDatabase ? other : older;
        // An older copy goes back in the stamp; the other database does not.
        ASSERT_EQ(stampOf(written) < stampOf(contents(file)), !c.anotherDatabase);
        if (c.moment != Moment::between) ledger.update(later.front(), 3, "under way");
        struct stat before, after;
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        {
            std::fstream out(file, c.mode);
            out.write(written.data(), std::streamsize(written.size()));
        }
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino) << "the same file";
        if (c.moment == Moment::thenRolledBack) ledger.db.rollback();
        for (int attempt = 1; attempt <= 2; attempt++) {
            try {
                if (c.moment != Moment::thenCommitted || attempt == 2) ledger.update(later.back(), 5, "refused");
                ledger.db.commit();
                ADD_FAILURE() << "attempt " << attempt << " was taken";
            } catch (const dbException& e) {
                EXPECT_EQ(e.errorCode, int(dbErrorCode::FileAccessError));
                EXPECT_EQ(e.argument, ESTALE);
                EXPECT_TRUE(dbIsLostFile(e)) << e.what();
            }
        }
        EXPECT_FALSE(ledger.db.fileStillInPlace());
        ledger.db.close();
        EXPECT_TRUE(contents(file) == written) << "nothing was written into it";
    }

    // Another process commits between this one's commits.
    for (const dbDatabase::dbAccessType access : {dbDatabase::accessReadWrite, dbDatabase::accessConcurrentUpdate}) {
        SCOPED_TRACE("access type " + std::to_string(int(access)));
        TempFolder dir;
        const std::string path = dir.file("Ledger.kvx");
        LedgerDatabase ledger(access);
        ASSERT_TRUE(ledger.open(path));
        const oid_t mine = ledger.insert(1, "mine");
        ledger.db.commit();
        const pid_t child = startChild([&] {
            LedgerDatabase other(access);
            if (!other.open(path)) return 2;
            for (int i = 0; i < 3; i++) {
                other.insert(100 + i, "theirs");
                other.db.commit();
            }
            other.db.close();
            return 0;
        });
        ASSERT_EQ(waitChild(child), 0);
        ledger.update(mine, 2, "mine again");
        EXPECT_NO_THROW(ledger.db.commit());
        std::string faults;
        EXPECT_EQ(ledger.read(faults).size(), 4u);
        EXPECT_EQ(faults, "");
        EXPECT_TRUE(ledger.db.fileStillInPlace());
    }
}

}  // namespace

namespace {

// With a commit delay the commit returns at once and the delayed-commit
// thread writes it within the delay; close waits for nothing more.
TEST(DelayedCommit, IsWrittenByTheDelayedCommitThread) {
    useLedgerSchema();
    TempFolder dir;
    const std::string path = dir.file("Ledger.kvx");
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.db.open("Ledger", path.c_str(), 0xFFFFFFFFu, 1));
        const int root = testStorage(ledger.db).header->currentRoot;
        oid_t id = ledger.insert(1, "delayed");
        ledger.db.commit();
        for (int i = 0; i < 300 && testStorage(ledger.db).header->currentRoot == root; i++) usleep(10000);
        EXPECT_EQ(testStorage(ledger.db).header->currentRoot, 1 - root);
        std::string faults;
        EXPECT_EQ(ledger.read(faults).count(id), 1u);
        EXPECT_EQ(faults, "");
    }
    LedgerDatabase again;
    ASSERT_TRUE(again.open(path));
    std::string faults;
    EXPECT_EQ(again.read(faults).size(), 1u);
}

}  // namespace

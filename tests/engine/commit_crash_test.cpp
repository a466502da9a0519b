// Commit, rollback and recovery: a child process is killed with SIGKILL at a
// named instant of a commit (or of the recovery after one), the parent opens
// the file again and finds exactly the last committed state, with the table
// chains whole and every committed object marked in the bitmap.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "engine/crash_points.h"
#include "engine/database.h"
#include "engine/file.h"
#include "tests/engine/ledger_database.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

const char* crashTarget = nullptr;

void killAtTarget(const char* point) {
    if (crashTarget != nullptr && strcmp(point, crashTarget) == 0) raise(SIGKILL);
}

// Kills the calling process when it reaches `point`.
void crashAt(const char* point) {
    crashTarget = point;
    dbCrashPointHook = &killAtTarget;
}

class CommitCrash : public ::testing::Test {
protected:
    void SetUp() override { useLedgerSchema(); }
    std::string path() const { return dir.file("Ledger.kvx"); }

    // The committed state every case starts from: entries 1 .. 5.
    static LedgerState commitBaseline(LedgerDatabase& ledger) {
        LedgerState state;
        for (int i = 1; i <= 5; i++) {
            oid_t id = ledger.insert(i * 100, "payee " + std::to_string(i));
            state[id] = {i * 100, "payee " + std::to_string(i)};
        }
        ledger.db.commit();
        return state;
    }

    // A new file holding only the baseline, committed and closed.
    LedgerState freshBaseline() {
        std::filesystem::remove(path());
        LedgerDatabase ledger;
        EXPECT_TRUE(ledger.open(path()));
        LedgerState state = commitBaseline(ledger);
        ledger.db.close();
        return state;
    }

    // Opens the file afresh and returns what it holds; no fault allowed.
    LedgerState reopen() {
        LedgerDatabase ledger;
        EXPECT_TRUE(ledger.open(path()));
        std::string faults;
        LedgerState state = ledger.read(faults);
        ledger.checkSpace(faults);
        EXPECT_EQ(faults, "");
        // The file is usable again: a new entry commits and reads back.
        oid_t id = ledger.insert(7, "after");
        ledger.db.commit();
        LedgerState after = ledger.read(faults);
        EXPECT_EQ(after.count(id), 1u);
        EXPECT_EQ(after.size(), state.size() + 1);
        ledger.db.close();
        return state;
    }

    TempFolder dir;
};

struct CrashCase {
    const char* point;
    int newEntries;  // 1, or enough to grow the file or the index
    int payeeBytes;
    bool newStatePresent;
};

TEST_F(CommitCrash, KilledAtEachPointOfCommitLeavesTheLastCommittedState) {
    const CrashCase cases[] = {
        {"commit.beforeFirstFlush", 1, 10, false},
        {"commit.betweenFlushes", 1, 10, false},
        {"commit.afterRootSwitch", 1, 10, true},
        {"commit.otherRootCopied", 1, 10, true},
        // 400 entries of 4 KB outgrow the 1 MB file: the transaction extends it.
        {"grow.afterExtend", 400, 4000, false},
        {"commit.betweenFlushes", 400, 4000, false},
        {"commit.afterRootSwitch", 400, 4000, true},
        // 1,200 new ids outgrow the 9,216-entry index: commit moves the index.
        {"commit.betweenFlushes", 1200, 10, false},
        {"commit.afterRootSwitch", 1200, 10, true},
        {"commit.otherRootCopied", 1200, 10, true},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " with " + std::to_string(c.newEntries) + " entries");
        const LedgerState committed = freshBaseline();
        LedgerState changed;
        // The transaction the child is killed in: updates, a removal, inserts.
        changed = committed;
        auto first = changed.begin();
        first->second = {-1, "changed"};
        changed.erase(std::next(first));
        pid_t child = startChild([&] {
            LedgerDatabase ledger;
            if (!ledger.open(path())) return 1;
            crashAt(c.point);
            auto it = committed.begin();
            ledger.update(it->first, -1, "changed");
            ledger.remove(std::next(it)->first);
            for (int i = 0; i < c.newEntries; i++) {
                ledger.insert(1000 + i, std::string(size_t(c.payeeBytes), char('a' + i % 26)));
            }
            ledger.db.commit();
            return 2;  // the point was never reached
        });
        ASSERT_EQ(waitChild(child), 128 + SIGKILL);
        LedgerState found = reopen();
        if (c.newStatePresent) {
            EXPECT_EQ(found.size(), changed.size() + size_t(c.newEntries));
            for (const auto& [id, value] : changed) EXPECT_EQ(found[id], value) << id;
        } else {
            EXPECT_EQ(found, committed);
        }
    }
}

TEST_F(CommitCrash, KilledDuringRecoveryRecoversAgain) {
    for (const char* point : {"recover.halfway", "recover.done"}) {
        SCOPED_TRACE(point);
        const LedgerState committed = freshBaseline();
        pid_t writer = startChild([&] {
            LedgerDatabase ledger;
            if (!ledger.open(path())) return 1;
            for (int i = 0; i < 50; i++) ledger.insert(i, "never committed");
            ledger.update(committed.begin()->first, 0, "never committed");
            crashAt("commit.betweenFlushes");
            ledger.db.commit();
            return 2;
        });
        ASSERT_EQ(waitChild(writer), 128 + SIGKILL);
        pid_t recoverer = startChild([&] {
            crashAt(point);
            LedgerDatabase ledger;
            ledger.open(path());
            return 2;
        });
        ASSERT_EQ(waitChild(recoverer), 128 + SIGKILL);
        EXPECT_EQ(reopen(), committed);
    }
}

// A first open killed while it lays out a new file: the next lays it out again.
TEST_F(CommitCrash, KilledDuringLayoutLaysOutAgain) {
    pid_t child = startChild([&] {
        crashAt("layout.beforeFinish");
        LedgerDatabase ledger;
        ledger.open(path());
        return 2;
    });
    ASSERT_EQ(waitChild(child), 128 + SIGKILL);
    EXPECT_EQ(reopen(), LedgerState{});
}

// A kill in the middle of an insert, before any commit: the link written in
// place into the old last record is cleared by the next open.
TEST_F(CommitCrash, InterruptedInsertLeavesTheOldLastRecordLast) {
    LedgerState committed;
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        committed = commitBaseline(ledger);
        ledger.db.close();
    }
    ChildSignal inserted;
    pid_t child = startChild([&] {
        LedgerDatabase ledger;
        if (!ledger.open(path())) return 1;
        ledger.insert(1, "linked in place");
        testStorage(ledger.db).file->flush();  // the in-place link reaches the disk
        inserted.notify();
        pause();
        return 2;
    });
    ASSERT_TRUE(inserted.await());
    kill(child, SIGKILL);
    ASSERT_EQ(waitChild(child), 128 + SIGKILL);
    EXPECT_EQ(reopen(), committed);
}

// A writer of a second process dies while this process keeps the database
// open: its lock is taken back and its work thrown away, whether it died in
// the middle of its transaction or of its commit, and this process goes on.
TEST_F(CommitCrash, AWriterKilledWhileAnotherProcessStaysOpenDoesNotBlockIt) {
    for (const char* point : {"", "commit.betweenFlushes", "commit.afterRootSwitch"}) {
        SCOPED_TRACE(*point ? point : "before its commit");
        std::filesystem::remove(path());
        // Forked before this process opens, so that it shares no lock file.
        ChildSignal go, changed;
        pid_t child = startChild([&] {
            go.await();
            LedgerDatabase ledger;
            if (!ledger.open(path())) return 1;
            crashAt(point);
            ledger.insert(99, "second process");
            if (*point == 0) {
                changed.notify();
                pause();
            }
            ledger.db.commit();
            return 2;
        });
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        LedgerState committed = commitBaseline(ledger);
        go.notify();
        if (*point == 0) {
            ASSERT_TRUE(changed.await());
            kill(child, SIGKILL);
        }
        ASSERT_EQ(waitChild(child), 128 + SIGKILL);
        oid_t id = ledger.insert(7, "first process");
        ledger.db.commit();
        std::string faults;
        LedgerState found = ledger.read(faults);
        ledger.checkSpace(faults);
        EXPECT_EQ(faults, "");
        EXPECT_EQ(found.count(id), 1u);
        const bool childCommitted = strcmp(point, "commit.afterRootSwitch") == 0;
        EXPECT_EQ(found.size(), committed.size() + 1 + (childCommitted ? 1 : 0));
        for (const auto& [key, value] : committed) EXPECT_EQ(found[key], value);
    }
}

// What a reader may find after a writer beside it was killed: the committed
// entries, or those with the writer's commit applied (its inserted entries
// carry the payee "inserted", their ids unknown to the other processes).
bool holdsExpected(const LedgerState& found, const LedgerState& expected, size_t inserted) {
    LedgerState rest;
    size_t seen = 0;
    for (const auto& [id, value] : found) {
        if (value.payee == "inserted") {
            seen++;
        } else {
            rest[id] = value;
        }
    }
    return rest == expected && seen == inserted;
}

// A writer killed beside a reader process that keeps the file open, in the
// read-only and the concurrent access types: the reader goes on reading the
// committed state, a reader that opens after the kill (before anyone has
// recovered the file) reads it too and writes nothing, and the next writer
// recovers the file.
TEST_F(CommitCrash, AWriterKilledBesideReadersLeavesThemTheCommittedState) {
    struct Pair {
        dbDatabase::dbAccessType writer, reader;
    };
    const Pair pairs[] = {{dbDatabase::accessReadWrite, dbDatabase::accessReadOnly},
                          {dbDatabase::accessConcurrentUpdate, dbDatabase::accessConcurrentRead}};
    const char* points[] = {"", "commit.beforeFirstFlush", "commit.betweenFlushes", "commit.afterRootSwitch",
                            "commit.otherRootCopied"};
    for (const Pair& pair : pairs) {
        for (const char* point : points) {
            SCOPED_TRACE(std::string(*point ? point : "before its commit") + ", writer type " +
                         std::to_string(int(pair.writer)));
            const LedgerState committed = freshBaseline();
            const bool applied =
                strcmp(point, "commit.afterRootSwitch") == 0 || strcmp(point, "commit.otherRootCopied") == 0;
            LedgerState expected = committed;
            if (applied) {
                expected.begin()->second = {-1, "changed"};
                expected.erase(std::next(expected.begin()));
            }
            const size_t inserted = applied ? 2 : 0;
            auto readsExpected = [&](LedgerDatabase& ledger) {
                std::string faults;
                const LedgerState found = ledger.read(faults);
                ledger.checkSpace(faults);
                if (!faults.empty()) fprintf(stderr, "%s", faults.c_str());
                return faults.empty() && holdsExpected(found, expected, inserted);
            };
            ChildSignal readerOpen, writerGone, changed;
            pid_t reader = startChild([&] {
                LedgerDatabase ledger(pair.reader);
                if (!ledger.open(path())) return 1;
                std::string faults;
                if (ledger.read(faults) != committed || !faults.empty()) return 3;
                readerOpen.notify();
                writerGone.await();
                return readsExpected(ledger) ? 0 : 4;
            });
            ASSERT_TRUE(readerOpen.await());
            pid_t writer = startChild([&] {
                LedgerDatabase ledger(pair.writer);
                if (!ledger.open(path())) return 1;
                crashAt(point);
                auto it = committed.begin();
                ledger.update(it->first, -1, "changed");
                ledger.remove(std::next(it)->first);
                for (size_t i = 0; i < 2; i++) ledger.insert(int32_t(i), "inserted");
                if (*point == 0) {
                    changed.notify();
                    pause();
                }
                ledger.db.commit();
                return 2;
            });
            if (*point == 0) {
                ASSERT_TRUE(changed.await());
                kill(writer, SIGKILL);
            }
            ASSERT_EQ(waitChild(writer), 128 + SIGKILL);
            pid_t late = startChild([&] {
                LedgerDatabase ledger(pair.reader);
                if (!ledger.open(path())) return 1;
                return readsExpected(ledger) ? 0 : 4;
            });
            EXPECT_EQ(waitChild(late), 0) << "the reader that opened after the kill";
            writerGone.notify();
            EXPECT_EQ(waitChild(reader), 0) << "the reader that stayed open";
            const LedgerState found = reopen();
            EXPECT_TRUE(holdsExpected(found, expected, inserted)) << found.size() << " entries";
        }
    }
}

}  // namespace

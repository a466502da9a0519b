// A file whose space is used up: the allocation limit (2 GB, where an index
// entry's free marker begins) lowered to a few megabytes here. Every change
// that needs more room is refused with the full-file error, nothing of it is
// kept and nothing committed is lost, and the file stays sound for the next
// transaction and the next open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "tests/engine/ledger_database.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint64_t limit = 4 * 524288;  // 2 MB: the ledger's 1 MB file grows once

void expectFull(const dbException& e) {
    EXPECT_EQ(e.code(), dbErrorCode::FileLimitExceeded) << e.what();
    EXPECT_TRUE(dbIsFileFull(e)) << e.what();
    EXPECT_FALSE(dbIsDamage(e));
}

// The committed state, its chains and its space checked on the way; ends the
// read.
LedgerState committedState(LedgerDatabase& ledger) {
    std::string faults;
    LedgerState state = ledger.read(faults);
    ledger.checkSpace(faults);
    EXPECT_EQ(faults, "");
    ledger.db.commit();
    return state;
}

// What a sound file allows: the whole-file check passes, the committed state
// is there, a change that frees space commits and so does a new record.
void expectSoundAndUsable(LedgerDatabase& ledger, const LedgerState& committed) {
    EXPECT_NO_THROW(ledger.db.checkFileNow());
    ledger.db.commit();
    ASSERT_EQ(committedState(ledger), committed);
    const oid_t first = committed.begin()->first;
    ledger.update(first, 1, "short");
    ledger.db.commit();
    const oid_t added = ledger.insert(2, "after");
    ledger.db.commit();
    const LedgerState now = committedState(ledger);
    EXPECT_EQ(now.size(), committed.size() + 1);
    EXPECT_EQ(now.at(first), (LedgerValue{1, "short"}));
    EXPECT_EQ(now.at(added), (LedgerValue{2, "after"}));
}

// Every committed object lies below the limit, and the file is no larger.
void expectInsideTheLimit(LedgerDatabase& ledger) {
    dbStorage& storage = testStorage(ledger.db);
    EXPECT_LE(storage.file->getSize(), limit);
    const uint32_t* index = storage.committedIndex();
    for (oid_t id = 1; id < storage.committedRoot().idsUsed; id++) {
        if (index[id] & dbFreeHandleMarker) continue;
        EXPECT_LT(index[id] & ~dbInternalObjectMarker, limit) << id;
    }
}

using Change = std::function<void(LedgerDatabase&, std::vector<oid_t>&, int round)>;

TEST(FullFile, EveryWayOfRunningOutIsRefusedAsFullAndTheFileStaysSound) {
    const AllocationLimit lowered(limit);
    struct Case {
        const char* what;
        Change change;  // one round of changes, committed
    };
    const Case cases[] = {
        {"one large record a transaction",
         [](LedgerDatabase& l, std::vector<oid_t>&, int round) {
             l.insert(round, std::string(20000, 'a'));
             l.db.commit();
         }},
        // The object index doubles on the way, and so does the area commit
        // gives the other root.
        {"many small records a transaction",
         [](LedgerDatabase& l, std::vector<oid_t>&, int round) {
             for (int i = 0; i < 500; i++) l.insert(round, "small");
             l.db.commit();
         }},
        {"records made larger (a resize)",
         [](LedgerDatabase& l, std::vector<oid_t>& ids, int round) {
             if (ids.empty()) {
                 for (int i = 0; i < 40; i++) ids.push_back(l.insert(i, "small"));
                 l.db.commit();
             }
             l.update(ids[size_t(round) % ids.size()], round, std::string(1000 + 500 * size_t(round), 'b'));
             l.db.commit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useLedgerSchema();
        TempFolder folder;
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(folder.file("Ledger.kvx")));
        std::vector<oid_t> ids;
        LedgerState committed;
        bool refused = false;
        for (int round = 0; round < 10000 && !refused; round++) {
            committed = committedState(ledger);
            try {
                c.change(ledger, ids, round);
            } catch (const dbException& e) {
                expectFull(e);
                ledger.db.rollback();
                refused = true;
            }
        }
        ASSERT_TRUE(refused) << "the file never filled up";
        EXPECT_EQ(testStorage(ledger.db).monitor->commitActive, 0);
        expectInsideTheLimit(ledger);
        expectSoundAndUsable(ledger, committed);

        // The next open finds what the last commit left, and changes it.
        committed = committedState(ledger);
        ledger.db.close();
        ASSERT_TRUE(ledger.open(folder.file("Ledger.kvx")));
        expectSoundAndUsable(ledger, committed);
        expectInsideTheLimit(ledger);
    }
}

// The commit's own allocation (the area the other root needs after the index
// grew) finds no room: the commit is refused as full, the transaction is
// abandoned and no commit stays marked active, so the next one saves.
TEST(FullFile, ACommitWithNoRoomForTheOtherRootsIndexIsAbandoned) {
    useLedgerSchema();
    TempFolder folder;
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(folder.file("Ledger.kvx")));
    // Records fill the first bitmap page's reach (512 KB), beyond which the
    // limit is lowered before the commit.
    for (int i = 0; i < 25; i++) ledger.insert(i, std::string(20000, 'a'));
    ledger.db.commit();
    const LedgerState committed = committedState(ledger);
    const int root = testStorage(ledger.db).header->currentRoot;
    const uint32_t capacity = testStorage(ledger.db).committedRoot().indexCapacity;
    for (int i = 0; i < 1200; i++) ledger.insert(i, "grows the index");
    const uint32_t grown = testStorage(ledger.db).workingRoot().indexCapacity;
    ASSERT_GT(grown, capacity);
    try {
        const AllocationLimit none(524288);
        ledger.db.commit();
        ADD_FAILURE() << "the commit reported nothing";
    } catch (const dbException& e) {
        expectFull(e);
        EXPECT_EQ(e.argument, int(grown * sizeof(uint32_t))) << "the area for the other root";
    }
    EXPECT_EQ(testStorage(ledger.db).monitor->commitActive, 0);
    EXPECT_EQ(testStorage(ledger.db).header->currentRoot, root);
    ledger.db.rollback();
    expectSoundAndUsable(ledger, committed);
    for (int i = 0; i < 1200; i++) ledger.insert(i, "grows the index");
    ledger.db.commit();
    EXPECT_EQ(committedState(ledger).size(), committed.size() + 1 + 1200);
}

}  // namespace

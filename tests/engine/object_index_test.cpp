// Object ids: the first ids of a new file, the free chain, index doubling,
// freeing internal objects and reading objects by id.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/storage_fixture.h"
#include "tests/support/database_test_access.h"

namespace {

// Whether the working bitmap marks the quantum at `offset` as used.
bool used(dbDatabase& db, uint64_t offset) {
    // The page is looked up through its object id, so the answer follows the working state of the
    // open transaction. Below, `>>` binds tighter than `&`: the byte is shifted first, then masked
    // to the one bit.
    const auto* page = reinterpret_cast<const uint8_t*>(testStorage(db).getInternalObject(dbBitmapPageOf(offset)));
    return page[dbBitmapByteOf(offset)] >> dbBitmapBitOf(offset) & 1;
}

// Ids come from two sources: the chain of freed ids, last in first out, and the unused end of the
// index. The order of the calls matters, since each expected id depends on what the earlier ones
// took or gave back.
TEST(ObjectIds, NewIdsFollowTheBitmapPagesAndFreedOnesComeBackLastFreedFirst) {
    TestStorage storage;
    dbDatabase& db = storage.db;
    db.beginTransaction(1);
    EXPECT_EQ(testStorage(db).allocateId(), 8194u);
    EXPECT_EQ(testStorage(db).allocateId(), 8195u);
    EXPECT_EQ(testStorage(db).allocateId(), 8196u);

    // Clears the marks left by the allocations above, so that the dirty check below can only pass
    // through what freeId does. Ids 8194 and 8196 both fall in index page 8 (8194 / 1024).
    storage.monitor->dirtyPageMap[0] = 0;
    testStorage(db).freeId(8194);
    testStorage(db).freeId(8196);
    EXPECT_EQ(testStorage(db).workingRoot().freeIdHead, 8196u);
    // A free entry holds the marker with the next free id in its low bits: the chain runs 8196,
    // 8194, then 0, which ends it.
    EXPECT_EQ(storage.workingEntry(8196), dbFreeHandleMarker | 8194);
    EXPECT_EQ(storage.workingEntry(8194), dbFreeHandleMarker);
    EXPECT_TRUE(storage.monitor->isIndexPageDirty(8194 / 1024));
    EXPECT_EQ(testStorage(db).committedRoot().freeIdHead, 0u) << "the committed root keeps its chain";

    // Two ids are waiting in the chain, yet the run takes 8197 and 8198 from the end. The single
    // requests after it empty the chain, and the next one continues at 8199.
    EXPECT_EQ(testStorage(db).allocateId(2), 8197u) << "a run of ids never comes from the chain";
    EXPECT_EQ(testStorage(db).allocateId(), 8196u);
    EXPECT_EQ(testStorage(db).allocateId(), 8194u);
    EXPECT_EQ(testStorage(db).allocateId(), 8199u);

    testStorage(db).freeId(8197, 2);  // a run: its last id ends up first
    EXPECT_EQ(testStorage(db).allocateId(), 8198u);
    EXPECT_EQ(testStorage(db).allocateId(), 8197u);
    EXPECT_EQ(testStorage(db).workingRoot().freeIdHead, 0u);
}

TEST(ObjectIds, TheWorkingIndexDoublesWhenIdsRunOut) {
    // The smallest index has 9216 entries; 8195 are in use once the test has
    // taken its first id. The doubling goes on while the capacity is below
    // the old capacity + count, whatever part of the index is in use.
    struct Case {
        oid_t count;
        uint32_t capacity;
    };
    // With ids 0 to 8194 in use, 1021 more make exactly 9216. For 1022 the target is 9216 + 1022 =
    // 10238, so one doubling is enough; 9216 gives 18432, just reached by one doubling, and 9217
    // gives 18433, which needs a second.
    const Case cases[] = {
        {1021, 9216},   // exactly fills the index
        {1022, 18432},  // one more doubles it
        {9216, 18432},
        {9217, 36864},  // doubled again
    };
    for (const Case& c : cases) {
        TestStorage storage;
        dbDatabase& db = storage.db;
        db.beginTransaction(1);
        const oid_t marked = testStorage(db).allocateId();
        // A recognisable value in an entry in use, which must still be there after the index has
        // moved to a larger place.
        testStorage(db).workingIndex()[marked] = 0x12340;
        // Both offsets are read before the allocation, because a doubling replaces the working
        // one.
        const offs_t committedOffset = testStorage(db).committedRoot().indexOffset;
        const offs_t oldOffset = testStorage(db).workingRoot().indexOffset;

        EXPECT_EQ(testStorage(db).allocateId(c.count), marked + 1) << c.count;
        EXPECT_EQ(testStorage(db).workingRoot().indexCapacity, c.capacity) << c.count;
        EXPECT_EQ(testStorage(db).workingRoot().idsUsed, marked + 1 + c.count) << c.count;
        EXPECT_EQ(testStorage(db).workingIndex()[marked], 0x12340u) << c.count;
        EXPECT_EQ(testStorage(db).workingIndex()[0], dbFreeHandleMarker) << c.count;
        EXPECT_EQ(testStorage(db).committedRoot().indexOffset, committedOffset) << c.count;
        // The first case fits the existing index, so there is no move to check.
        if (c.capacity != 9216) {
            EXPECT_NE(testStorage(db).workingRoot().indexOffset, oldOffset) << c.count;
            EXPECT_FALSE(used(db, oldOffset)) << "the old working index is freed at once";
            EXPECT_TRUE(used(db, testStorage(db).workingRoot().indexOffset)) << c.count;
        }
    }
}

// Runs once with an object made in the same transaction, whose space is released at once, and once
// with a checkpointed one, whose space must stay marked as used. The id joins the free chain at
// once either way.
TEST(ObjectIds, FreeingAnInternalObjectKeepsACommittedPlaceUntilCommit) {
    for (bool committed : {false, true}) {
        TestStorage storage;
        dbDatabase& db = storage.db;
        db.beginTransaction(1);
        const oid_t id = testStorage(db).allocateId();
        const offs_t pos = storage.allocator->allocate(512);
        // An index entry combines the object's offset with its type tag in the low bits.
        testStorage(db).workingIndex()[id] = pos | dbTtreeNodeObject;
        if (committed) {
            storage.checkpoint();
            db.beginTransaction(1);
        }
        testStorage(db).freeInternalObject(id);
        EXPECT_EQ(used(db, pos), committed) << committed;
        // Offset 496 is 16 bytes before the end of the 512-byte object, so both its ends are
        // checked.
        EXPECT_EQ(used(db, pos + 496), committed) << committed;
        EXPECT_EQ(testStorage(db).workingRoot().freeIdHead, id) << committed;
    }
}

TEST(ObjectIds, GetObjectRefusesIdsThatHoldNoRecord) {
    TestStorage storage;
    dbDatabase& db = storage.db;
    db.beginTransaction(1);
    const oid_t freed = testStorage(db).allocateId();
    const oid_t node = testStorage(db).allocateId();
    testStorage(db).workingIndex()[node] = storage.allocator->allocate(512) | dbTtreeNodeObject;
    const oid_t record = testStorage(db).allocateRow(dbMetatableId, 32);
    // Freed only after the other ids are taken: the chain is served first, so an earlier free
    // would let the next allocation reuse this id.
    testStorage(db).freeId(freed);
    EXPECT_EQ(testStorage(db).getObject(record), testStorage(db).getRow(record));

    struct Case {
        const char* name;
        oid_t id;
        dbErrorCode code;
    };
    // The first two ids fail the range check; idsUsed is one past the last id handed out. The
    // others are within range but their entries do not describe a record, so they are reported as
    // deleted objects.
    const Case cases[] = {
        {"never handed out", testStorage(db).workingRoot().idsUsed, dbErrorCode::AssertionFailed},
        {"beyond the index", 0xFFFFFFF0u, dbErrorCode::AssertionFailed},
        {"null", 0, dbErrorCode::DeletedObject},
        {"freed", freed, dbErrorCode::DeletedObject},
        {"bitmap page", dbBitmapId, dbErrorCode::DeletedObject},
        {"index node", node, dbErrorCode::DeletedObject},
    };
    for (const Case& c : cases) {
        try {
            testStorage(db).getObject(c.id);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const dbException& e) {
            EXPECT_EQ(e.errorCode, int(c.code)) << c.name;
            if (c.code == dbErrorCode::AssertionFailed) {
                // The failed condition is part of the message, which tells this range check from
                // other assertions.
                EXPECT_NE(std::string(e.getMessage()).find(":id < currIndexSize"), std::string::npos) << e.getMessage();
                EXPECT_GT(e.argument, 0) << "the source line";
            } else {
                EXPECT_STREQ(e.getMessage(), "Access to deleted object") << c.name;
            }
        }
    }

    // The question callers outside the engine ask instead.
    EXPECT_TRUE(db.holdsRecord(record));
    // The same ids that make getObject throw must give a plain false here; an exception would fail
    // the test.
    for (const Case& c : cases) EXPECT_FALSE(db.holdsRecord(c.id)) << c.name;
    // Only the flag changes and the storage stays in place, so the same record id now gets a
    // different answer. The flag is set back before the fixture is destroyed.
    dbDatabaseTestAccess::setOpened(db, false);
    EXPECT_FALSE(db.holdsRecord(record)) << "a closed database holds nothing";
    dbDatabaseTestAccess::setOpened(db, true);
}

}  // namespace

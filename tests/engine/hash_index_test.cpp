// Hash index: bucket counts and pages, growth, used-bucket counting, hash
// functions by type and version, search through the field's comparator, the
// cursor's refusal, removal faults and drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/array.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/hash_index.h"
#include "engine/index_hooks.h"
#include "engine/reference.h"
#include "engine/search_context.h"
#include "engine/table_descriptor.h"
#include "tests/engine/index_checks.h"
#include "tests/engine/storage_fixture.h"
#include "tests/support/database_test_access.h"

namespace hash_index_test {

using index_test::Collected;
using index_test::searchInto;

// Runs the hash index on a four-column table and reads back its stored header, bucket chains and
// search results after each kind of change. The fixture creates one hash table per hashed column
// and installs the hooks, so adding, updating or removing a record also changes the indexes. The
// table descriptor is global and carries the index ids and hash functions, so the setup resets
// them for every test. The last two tests need no database and pin down the hash values and the
// choice of function by field type and file version.
struct Entry {
    int32_t key;
    const char* name;      // without case
    const char16_t* wide;  // with case
    dbArray<signed char> bytes;
};

// Every column is hashed, but only name carries the case-insensitive flag, so the tests can set
// folded text against the exact text of wide.
dbFieldDescriptor* describeEntry() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Entry, key), fieldHashed));
    list = joinFieldLists(list, describeStringField(field<const char*>("name", offsetof(Entry, name),
                                                                       fieldHashed | fieldCaseInsensitive)));
    list =
        joinFieldLists(list, describeWStringField(field<const char16_t*>("wide", offsetof(Entry, wide), fieldHashed)));
    return joinFieldLists(
        list, describeByteArrayField(field<dbArray<signed char>>("bytes", offsetof(Entry, bytes), fieldHashed)));
}
dbTableDescriptor entryTable("Entry", nullptr, sizeof(Entry), &describeEntry);

// Gives null for a name that is not described above, and callers dereference the result at once,
// so a new column has to be described before it is used here.
dbFieldDescriptor* column(const char* name) { return index_test::columnNamed(entryTable, name); }

class HashIndex : public testing::Test {
protected:
    // Room for every id of the tests, so that a rollback finds the index unmoved.
    HashIndex() : storage(1 << 18), db(storage.db) {}
    // The table is attached before its indexes are made, and the checkpoint comes last, so that
    // the committed state already holds the empty hash tables. A rollback then never goes back to
    // a time without them.
    void SetUp() override {
        storage.attach(entryTable);
        for (dbFieldDescriptor* fd = entryTable.hashedFields; fd != nullptr; fd = fd->nextHashedField) {
            fd->hashTable = hashTableCreate(db, 0);
            // The descriptor outlives each test; clearing the pointer keeps a function chosen in
            // an earlier test from carrying over.
            fd->hashFunction = nullptr;
        }
        dbInstallIndexHooks(db, hooks);
        storage.checkpoint();
    }
    // The hooks member is declared after storage and is destroyed before it, so the database must
    // let go of it while both still exist.
    void TearDown() override { testStorage(db).storageHooks = nullptr; }

    // Records given only a key share the empty name, wide and bytes values. Those columns then
    // hold one long chain in a single bucket while the key column spreads out.
    oid_t insert(int32_t key, const char* name = "", const char16_t* wide = u"") {
        Entry e{key, name, wide, {}};
        dbAnyReference ref;
        db.addRecord(&entryTable, &ref, &e);
        return ref.getOid();
    }
    // Looks the header up through its id on every call, so the counts are current after a change.
    // A test that needs the values after a drop has to copy the header first.
    const dbHashTable& header(const char* name) {
        return *reinterpret_cast<const dbHashTable*>(testStorage(db).getInternalObject(column(name)->hashTable));
    }
    // An exact search is a range whose two ends are the same key, both included. Ids come back in
    // chain order, not insertion order, so a caller expecting several sorts them first.
    std::vector<oid_t> find(const char* name, const void* key, size_t limit = SIZE_MAX, int* probes = nullptr) {
        Collected out;
        out.limit = limit;
        dbSearchContext sc = searchInto(out, db, column(name));
        sc.firstKey = sc.lastKey = key;
        sc.firstKeyInclusion = sc.lastKeyInclusion = true;
        hashTableFind(db, column(name)->hashTable, sc);
        if (probes != nullptr) *probes = sc.probes;
        return out.ids;
    }
    // The checker judges only the items it meets and rejects duplicates; comparing their count
    // with the table's row count also catches a record missing from the index.
    void expectSound(const char* name) {
        std::vector<oid_t> ids;
        EXPECT_EQ(index_test::checkHashTable(db, *column(name), ids), "") << name;
        EXPECT_EQ(ids.size(), size_t(storage.row(entryTable)->nRows)) << name;
    }

    // The reference below is bound to a member of storage, so storage has to stay declared first.
    TestStorage storage;
    dbDatabase& db;
    dbIndexStorageHooks hooks;
};

// The page counts follow from the buckets at 1024 heads a page: 21911 / 1024 is 21.4, so 22 pages,
// and 43853 / 1024 is 42.8, so 43. An expected 30000 rows is more than 21911 and takes the larger
// size.
TEST_F(HashIndex, ANewTableTakesTheFirstPrimeNotBelowItsRowsAndAtLeast21911Buckets) {
    struct Case {
        size_t expectedRows;
        uint32_t buckets;
        uint32_t pages;
    };
    const Case cases[] = {{0, 21911, 22}, {100, 21911, 22}, {16383, 21911, 22}, {20000, 21911, 22}, {30000, 43853, 43}};
    for (const Case& c : cases) {
        const oid_t id = hashTableCreate(db, c.expectedRows);
        // Copied by value, so the checks below do not depend on where the header is stored.
        const dbHashTable h = *reinterpret_cast<const dbHashTable*>(testStorage(db).getInternalObject(id));
        EXPECT_EQ(h.size, c.buckets) << c.expectedRows;
        EXPECT_EQ(h.usedBuckets, 0u);
        EXPECT_EQ(testStorage(db).workingIndex()[id] & dbInternalObjectMarker, uint32_t(dbHashTableObject));
        // One page-aligned run of zeroed pages under consecutive ids.
        const uint32_t first = testStorage(db).workingIndex()[h.firstPage];
        // An index entry holds a position with the object's kind in its low bits. For an aligned
        // position the remainder is the kind alone.
        EXPECT_EQ(first % dbPageSize, uint32_t(dbPageObject)) << "page-aligned page object";
        for (uint32_t p = 0; p < c.pages; p++) {
            EXPECT_EQ(testStorage(db).workingIndex()[h.firstPage + p], first + p * dbPageSize) << p;
        }
        const char* bytes = testStorage(db).getInternalObject(h.firstPage);
        // The pages lie one after another, so they can be read as a single block from the first.
        // The length is passed because the bytes compared are zeros, which would otherwise end the
        // string.
        EXPECT_EQ(std::string(bytes, size_t(c.pages) * dbPageSize), std::string(size_t(c.pages) * dbPageSize, '\0'));
        hashTableDrop(db, id);
    }
}

TEST_F(HashIndex, StaysAt21911BucketsUpTo20000RowsAndRebuildsTo43853By30000) {
    std::vector<oid_t> ids;
    // Continues from the number of ids kept so far, so a record's key is also its position in ids.
    // The lookups at the end of the test rely on that.
    auto insertUpTo = [&](int32_t rows) {
        for (int32_t key = int32_t(ids.size()); key < rows; key++) {
            ids.push_back(insert(key));
            // Keys 0 to 21910 hash to themselves and take one bucket each. At this point there are
            // as many rows as buckets, and the table must not have grown yet.
            if (key + 1 == 21911) {
                EXPECT_EQ(header("key").size, 21911u) << "full, but not short";
            }
        }
    };
    insertUpTo(20000);
    EXPECT_EQ(header("key").size, 21911u);
    EXPECT_EQ(header("key").usedBuckets, 20000u);
    // Commits the 20000 rows, which is the state the rollback below has to bring back.
    storage.checkpoint();

    // The rebuild moves committed items and pages: rolling it back leaves the
    // committed table as it was.
    insertUpTo(22000);
    EXPECT_EQ(header("key").size, 43853u);
    expectSound("key");
    ASSERT_TRUE(index_test::rollbackToCheckpoint(storage));
    // Forgets the ids of the rows rolled back, so that the next call inserts keys from 20000 on
    // again.
    ids.resize(20000);
    EXPECT_EQ(header("key").size, 21911u);
    EXPECT_EQ(header("key").usedBuckets, 20000u);
    expectSound("key");

    insertUpTo(30000);
    EXPECT_EQ(header("key").size, 43853u);
    EXPECT_EQ(header("key").usedBuckets, 30000u);
    expectSound("key");
    // At the old size keys 0 and 21911 shared bucket 0, since 21911 % 21911 is 0; at 43853 buckets
    // they are apart. The last key was inserted after the rebuild.
    for (int32_t key : {0, 21911, 29999}) {
        EXPECT_EQ(find("key", &key), std::vector<oid_t>{ids[size_t(key)]}) << key;
    }
}

TEST_F(HashIndex, UsedBucketsCountsNonEmptyBucketsThroughInsertsAndRemovals) {
    // int4 keys hash to themselves: 5 and 5 + 21911 share a bucket.
    const oid_t five = insert(5);
    EXPECT_EQ(header("key").usedBuckets, 1u) << "insert into an empty bucket";
    const oid_t sameBucket = insert(5 + 21911);
    EXPECT_EQ(header("key").usedBuckets, 1u) << "a second key in the same bucket";
    insert(6);
    EXPECT_EQ(header("key").usedBuckets, 2u);
    // From here on the removals change committed items and not ones made in the same transaction.
    storage.checkpoint();

    // Key 21916 lies in bucket 5 because 21916 % 21911 is 5. Key 5 stays behind there, so buckets
    // 5 and 6 both remain in use.
    testStorage(db).removeRecord(&entryTable, sameBucket);  // the head of a chain of two
    EXPECT_EQ(header("key").usedBuckets, 2u) << "removing the head of a longer chain";
    expectSound("key");
    testStorage(db).removeRecord(&entryTable, five);
    EXPECT_EQ(header("key").usedBuckets, 1u) << "removing the only item of a bucket";
    expectSound("key");
}

TEST_F(HashIndex, CaseInsensitiveTextFindsEitherCaseAndWideTextKeepsCase) {
    const oid_t abc = insert(1, "ABC", u"Abc");
    insert(2, "ABD", u"abd");
    EXPECT_EQ(find("name", "abc"), std::vector<oid_t>{abc});
    EXPECT_EQ(find("name", "ABC"), std::vector<oid_t>{abc});
    // A prefix of a stored key is not a match; the whole text has to be equal.
    EXPECT_TRUE(find("name", "ab").empty());
    EXPECT_EQ(find("wide", u"Abc"), std::vector<oid_t>{abc});
    EXPECT_TRUE(find("wide", u"abc").empty()) << "the wide field is not case-insensitive";
    expectSound("name");
    expectSound("wide");
}

TEST_F(HashIndex, ArrayKeysMatchWholeArrays) {
    // Holds two equal arrays, a longer one that begins with the same elements, and an empty one. A
    // comparison that stopped at the shorter length would wrongly match the second with the first.
    const std::vector<std::vector<signed char>> keys = {{1, 2}, {1, 2, 3}, {}, {1, 2}};
    std::vector<oid_t> ids;
    for (const auto& k : keys) {
        Entry e{0, "", u"", {}};
        e.bytes.assign(k.data(), k.size());
        dbAnyReference ref;
        db.addRecord(&entryTable, &ref, &e);
        ids.push_back(ref.getOid());
    }
    expectSound("bytes");
    const signed char twoBytes[] = {1, 2};
    const dbArray<signed char> key(twoBytes, 2), none;
    std::vector<oid_t> found = find("bytes", &key);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<oid_t>{ids[0], ids[3]}));
    // An empty array is a key like any other and finds only the record that holds an empty array.
    EXPECT_EQ(find("bytes", &none), std::vector<oid_t>{ids[2]});
}

TEST_F(HashIndex, UpdateMovesTheRecordToItsNewKeyAndAnUnchangedKeyStays) {
    const oid_t id = insert(10, "ten", u"ten");
    storage.checkpoint();
    // Changes the key, leaves the name alone and alters only the case of wide. Since wide keeps
    // case, that counts as a new key and its old spelling must no longer be found.
    Entry e{11, "ten", u"TEN", {}};
    testStorage(db).updateRecord(id, &entryTable, &e);
    int32_t oldKey = 10, newKey = 11;
    EXPECT_TRUE(find("key", &oldKey).empty());
    EXPECT_EQ(find("key", &newKey), std::vector<oid_t>{id});
    EXPECT_EQ(find("name", "TEN"), std::vector<oid_t>{id});
    EXPECT_EQ(find("wide", u"TEN"), std::vector<oid_t>{id});
    EXPECT_TRUE(find("wide", u"ten").empty());
    for (const char* name : {"key", "name", "wide"}) expectSound(name);
}

TEST_F(HashIndex, SearchStopsAtTheFirstRecordTheCursorRefuses) {
    insert(7);
    insert(7);
    insert(7);
    int32_t key = 7;
    int probes = 0;
    EXPECT_EQ(find("key", &key, 1, &probes).size(), 1u);
    EXPECT_EQ(probes, 1) << "the rest of the chain is not walked";
    EXPECT_EQ(find("key", &key, SIZE_MAX, &probes).size(), 3u);
    EXPECT_EQ(probes, 3);
}

TEST_F(HashIndex, RemovingARecordThatIsNotInTheTableFailsTheInternalCheck) {
    const oid_t id = insert(3);
    // Takes out only the index item. The record itself stays, so the second call can still read
    // its key but finds no item for it.
    hashTableRemove(db, *column("key"), id);
    try {
        hashTableRemove(db, *column("key"), id);
        ADD_FAILURE() << "no check failed";
    } catch (const dbException& e) {
        // A failed internal check arrives as an exception with the code NoError; another code
        // would mean that something else went wrong.
        EXPECT_EQ(e.code(), dbErrorCode::NoError);
    }
}

TEST_F(HashIndex, ADeclaredIndexThatIsNotMadeYetIsLeftAloneByRecordChanges) {
    dbFieldDescriptor& wide = *column("wide");
    // Keeps the id so that the table can be put back and examined after the record changes that
    // ran without it.
    const oid_t made = wide.hashTable;
    wide.hashTable = 0;  // as after an open whose schema load made no index
    const oid_t id = insert(1, "a", u"a");
    Entry e{2, "b", u"b", {}};
    EXPECT_NO_THROW(testStorage(db).updateRecord(id, &entryTable, &e));
    EXPECT_NO_THROW(testStorage(db).removeRecord(&entryTable, id));
    wide.hashTable = made;
    // Zero used buckets shows that the insert, the update and the removal all passed this table
    // by.
    EXPECT_EQ(header("wide").usedBuckets, 0u);
    expectSound("key");
}

TEST_F(HashIndex, DropFreesItemsPagesAndHeader) {
    std::vector<oid_t> items;
    // Keys 0, 1, 0, 1, 0 give bucket 0 three items and bucket 1 two, so the drop has to follow
    // chains and not just free their heads.
    for (int32_t key = 0; key < 5; key++) insert(key % 2);
    dbFieldDescriptor& fd = *column("key");
    // A copy, because firstPage is still needed after the drop has freed the header.
    const dbHashTable h = header("key");
    for (uint32_t b = 0; b < 2; b++) {
        // Both buckets lie in the first page, so b indexes its heads directly. The item ids must
        // be gathered now, as the chains cannot be followed after the drop.
        for (oid_t id = reinterpret_cast<const oid_t*>(testStorage(db).getInternalObject(h.firstPage))[b]; id != 0;
             id = reinterpret_cast<const dbHashItem*>(testStorage(db).getInternalObject(id))->next) {
            items.push_back(id);
        }
    }
    ASSERT_EQ(items.size(), 5u);
    const oid_t headerId = fd.hashTable;
    hashTableDrop(db, headerId);
    auto isFree = [this](oid_t id) { return (testStorage(db).workingIndex()[id] & dbFreeHandleMarker) != 0; };
    EXPECT_TRUE(isFree(headerId));
    for (oid_t id : items) EXPECT_TRUE(isFree(id)) << "item " << id;
    for (uint32_t p = 0; p < 22; p++) EXPECT_TRUE(isFree(h.firstPage + p)) << "page " << p;
    // The descriptor outlives this test and must not keep the id of a freed table.
    fd.hashTable = 0;
}

TEST(HashFunctions, ValuesAreFixedByTheKeyBytesAlone) {
    // Each step multiplies by 31 and adds the next character: 65 * 31 + 66 = 2081, and 2081 * 31 +
    // 67 = 64578.
    const uint32_t abc = (65u * 31 + 66) * 31 + 67;
    const char16_t wideAbc[] = u"aBc";
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    struct Case {
        const char* name;
        uint32_t value;
        uint32_t expected;
    };
    // Bytes count as unsigned: 0x88 and 0xE4 stay as they are instead of being sign-extended. The
    // little-endian hash of eight bytes uses only the first four, while the double-word hash
    // combines both halves: 0x04030201 ^ 0x88070605 = 0x8C040404.
    const Case cases[] = {
        {"bytes", dbHashBytes("ABC", 3), abc},
        {"bytes without case", dbHashBytesIgnoreCase("abc", 3), abc},
        {"bytes without case leaves non-ASCII bytes", dbHashBytesIgnoreCase("\xE4", 1), 0xE4u},
        {"units", dbHashUnits(u"ABC", 3), abc},
        {"units without case", dbHashUnitsIgnoreCase(wideAbc, 3), abc},
        {"units without case, Greek", dbHashUnitsIgnoreCase(u"\u03B1", 1), 0x0391u},
        {"little-endian", dbHashLittleEndian(bytes, 8), 0x04030201u},
        {"little-endian of two bytes", dbHashLittleEndian(bytes, 2), 0x0201u},
        {"rotate-xor", dbHashRotateXor(bytes, 2), (1u << 8) ^ 2u},
        {"byte value", dbHashByteValue(bytes + 7, 1), 0x88u},
        {"unit value", dbHashUnitValue(bytes, 2), 0x0201u},
        {"word value", dbHashWordValue(bytes, 4), 0x04030201u},
        {"double-word xor", dbHashDoubleWordXor(bytes, 8), 0x04030201u ^ 0x88070605u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(HashFunctions, ChosenByFieldTypeAndFileVersion) {
    dbFieldDescriptor fd("f");
    struct Case {
        int32_t type;
        uint32_t flags;
        int32_t version;
        dbKeyHashFunction expected;
    };
    // Items store their hash codes in the file, so a file must keep the function its version was
    // written with. The rows sit on both sides of the changes: 287 and 288, 307 and 308, 332 and
    // 333, 358 and 359.
    const Case cases[] = {
        {dbField::tpString, 0, 200, &dbHashBytes},
        {dbField::tpString, fieldCaseInsensitive, 362, &dbHashBytesIgnoreCase},
        {dbField::tpInt4, 0, 287, &dbHashBytes},
        {dbField::tpInt4, 0, 288, &dbHashLittleEndian},
        {dbField::tpInt4, 0, 307, &dbHashLittleEndian},
        {dbField::tpBool, 0, 308, &dbHashByteValue},
        {dbField::tpInt1, 0, 362, &dbHashByteValue},
        {dbField::tpInt2, 0, 362, &dbHashUnitValue},
        {dbField::tpInt4, 0, 362, &dbHashWordValue},
        {dbField::tpReal4, 0, 362, &dbHashWordValue},
        {dbField::tpInt8, 0, 362, &dbHashDoubleWordXor},
        {dbField::tpReal8, 0, 362, &dbHashDoubleWordXor},
        {dbField::tpWString, 0, 362, &dbHashUnits},
        {dbField::tpWString, fieldCaseInsensitive, 362, &dbHashUnitsIgnoreCase},
        {dbField::tpReference, 0, 332, &dbHashLittleEndian},
        {dbField::tpReference, 0, 333, &dbHashBytes},
        {dbField::tpArray, 0, 358, &dbHashBytes},
        {dbField::tpArray, 0, 359, &dbHashRotateXor},
        {dbField::tpReference, 0, 362, &dbHashRotateXor},
    };
    for (const Case& c : cases) {
        fd.type = c.type;
        fd.indexFlags = c.flags;
        EXPECT_EQ(selectHashFunction(c.version, fd), c.expected) << c.type << " " << c.version;
    }
}

}  // namespace hash_index_test

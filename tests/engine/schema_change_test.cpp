// Schema change at open: a table stored by one version of a record type and
// loaded by another. Records are stored with the old descriptor, the new one
// is loaded over them and the records are fetched through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ansi_codec.h"
#include "engine/array.h"
#include "engine/database.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/metatable.h"
#include "engine/open_hooks.h"
#include "engine/reference.h"
#include "engine/schema_load.h"
#include "engine/storage_hooks.h"
#include "engine/table_descriptor.h"
#include "tests/engine/schema_fixture.h"
#include "tests/engine/test_field.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

#include <unistd.h>

namespace {

using L = dbMetatableLayout;

// Wide texts of fetched records may be misaligned: read them unit by unit.
std::u16string fetchedWide(const char16_t* text) {
    // The comma expression copies a unit and then tests the copy, so the terminating zero ends the
    // loop without being appended. The text must not be null and must end in a zero unit.
    std::u16string result;
    const char* p = reinterpret_cast<const char*>(text);
    for (char16_t c; memcpy(&c, p, 2), c != 0; p += 2) result += c;
    return result;
}

// Puts records in with one descriptor and reads them with another. Neither helper goes through
// dbDatabase: the bytes are packed and unpacked here, so what a test sees between the two calls is
// the work of the schema load alone.
class SchemaChange : public SchemaFixture {
protected:
    oid_t insert(dbTableDescriptor* table, void* object) {
        // Texts and arrays make records of one table differ in length, so the buffer is sized for
        // this very object; the part common to all is the descriptor's fixedSize.
        std::vector<char> record(table->recordSize(object));
        dbFieldDescriptor::storeRecordFields(table->columns, record.data(), object, size_t(table->fixedSize),
                                             dbFieldDescriptor::Insert);
        return storage.insert(table->tableId, record);
    }
    template <class T>
    T fetch(dbTableDescriptor* table, oid_t id) {
        // Value-initialised, so a member that no column covers reads as zero instead of garbage.
        T object{};
        dbFieldDescriptor::fetchRecordFields(table->columns, &object, storage.getObject(id));
        return object;
    }
};

// ---- the first version of a ledger line and its successor ----

struct LineV1 {
    int16_t amount;
    const char* memo;
    int32_t code;
    dbArray<signed char> marks;
};
// The order of the joins is the order of the columns. "code" is third here and fourth in LineV2,
// and "marks" fourth here and eighth there, so a load that paired columns by position instead of
// by name would mix them up.
dbFieldDescriptor* describeLineV1() {
    dbFieldDescriptor* list = describeInt2Field(field<int16_t>("amount", offsetof(LineV1, amount)));
    list = joinFieldLists(list, describeStringField(field<const char*>("memo", offsetof(LineV1, memo))));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("code", offsetof(LineV1, code))));
    list = joinFieldLists(list, describeByteArrayField(field<dbArray<signed char>>("marks", offsetof(LineV1, marks))));
    return list;
}

struct Category {
    const char* name;
};
dbFieldDescriptor* describeCategory() {
    return describeStringField(field<const char*>("name", offsetof(Category, name)));
}
// A describe function takes no arguments, so the target of the reference column reaches
// describeLineV2 through this global. It has to be set before a LineV2 descriptor is made, and it
// is reset when the test is done with the table it points to.
dbTableDescriptor* categoryTable = nullptr;

// amount int2 -> real8, memo 8-bit -> wide; new columns around the old ones.
struct LineV2 {
    double amount;
    const char16_t* memo;
    bool paid;
    int32_t code;
    const char* note;
    const char16_t* remark;
    dbReference<Category> category;
    dbArray<signed char> marks;
    dbDateTime when;
    dbArray<signed char> extra;
    char tag[6];
};
dbFieldDescriptor* describeLineV2() {
    dbFieldDescriptor* list = describeReal8Field(field<double>("amount", offsetof(LineV2, amount)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("memo", offsetof(LineV2, memo))));
    list = joinFieldLists(list, describeBoolField(field<bool>("paid", offsetof(LineV2, paid))));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("code", offsetof(LineV2, code))));
    list = joinFieldLists(list, describeStringField(field<const char*>("note", offsetof(LineV2, note))));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("remark", offsetof(LineV2, remark))));
    list = joinFieldLists(
        list,
        describeReferenceField(field<dbReference<Category>>("category", offsetof(LineV2, category)), categoryTable));
    list = joinFieldLists(list, describeByteArrayField(field<dbArray<signed char>>("marks", offsetof(LineV2, marks))));
    list = joinFieldLists(list, describeDateTimeField(field<dbDateTime>("when", offsetof(LineV2, when))));
    list = joinFieldLists(list, describeByteArrayField(field<dbArray<signed char>>("extra", offsetof(LineV2, extra))));
    // A plain char array is stored as raw bytes, not as text: it has no terminator, and the test
    // below compares all six bytes.
    list = joinFieldLists(list, describeRawField(field<char[6]>("tag", offsetof(LineV2, tag))));
    return list;
}

TEST_F(SchemaChange, ChangedTableConvertsEveryRecord) {
    categoryTable = declare("Category", sizeof(Category), &describeCategory);
    dbTableDescriptor* v1 = declare("Line", sizeof(LineV1), &describeLineV1);
    ASSERT_TRUE(load());

    const signed char marks[] = {1, -2, 3};
    LineV1 first{-3, "\xA4\xE4\xA5\x58", 9, dbArray<signed char>(marks, 3)};  // 支出 in Big5
    // The second record sits at the edges: the largest int16, an empty text, a negative integer
    // and an array without elements.
    LineV1 second{32767, "", -1, {}};
    const oid_t a = insert(v1, &first);
    const oid_t b = insert(v1, &second);
    storage.commit();
    // The old descriptor has to go before another one is declared under the same table name.
    retire(v1);

    dbTableDescriptor* v2 = declare("Line", sizeof(LineV2), &describeLineV2);
    ASSERT_TRUE(load());
    EXPECT_TRUE(storage.modified);
    EXPECT_EQ(v2->autoIncrementCount, 2);  // the counter survives the change

    LineV2 x = fetch<LineV2>(v2, a);
    EXPECT_EQ(x.amount, -3.0);
    // The four stored bytes are two double-byte characters, so the wide text has two units;
    // widening byte by byte would give four.
    EXPECT_EQ(fetchedWide(x.memo), u"\u652F\u51FA");
    EXPECT_EQ(x.code, 9);
    ASSERT_EQ(x.marks.size(), 3u);
    EXPECT_EQ(std::vector<signed char>(x.marks.get(), x.marks.get() + 3), std::vector<signed char>(marks, marks + 3));
    // New columns read 0, false, empty texts, a null reference, no date, no elements.
    EXPECT_FALSE(x.paid);
    EXPECT_STREQ(x.note, "");
    EXPECT_EQ(fetchedWide(x.remark), u"");
    EXPECT_EQ(x.category.getOid(), 0u);
    EXPECT_EQ(x.when.getStamp(), 0);
    EXPECT_EQ(x.extra.size(), 0u);
    EXPECT_EQ(std::string(x.tag, 6), std::string(6, '\0'));

    LineV2 y = fetch<LineV2>(v2, b);
    EXPECT_EQ(y.amount, 32767.0);
    EXPECT_EQ(fetchedWide(y.memo), u"");
    EXPECT_EQ(y.code, -1);
    EXPECT_EQ(y.marks.size(), 0u);

    // Each record has exactly the size of its new layout and keeps its links.
    EXPECT_EQ(storage.header(a)->size, v2->recordSize(&x));
    EXPECT_EQ(storage.header(a)->next, b);
    EXPECT_EQ(storage.header(b)->prev, a);

    // The row now describes the new layout and keeps the chain.
    std::vector<char> expected(dbStoredRowSize(v2));
    v2->writeStoredDescription(expected.data());
    dbPutRowValue(expected.data(), L::nRows, 2);
    dbPutRowValue(expected.data(), L::firstRow, int32_t(a));
    dbPutRowValue(expected.data(), L::lastRow, int32_t(b));
    std::vector<char> row = storage.bytes(v2->tableId);
    ASSERT_EQ(row.size(), expected.size());
    // Skips the first 12 bytes, the row's record header with its size and links, which is no part
    // of the description.
    EXPECT_EQ(memcmp(row.data() + 12, expected.data() + 12, row.size() - 12), 0);

    // Opened again with the same declaration nothing changes.
    storage.commit();
    retire(categoryTable);
    retire(v2);
    // Category comes first again, because describeLineV2 reads categoryTable.
    categoryTable = declare("Category", sizeof(Category), &describeCategory);
    v2 = declare("Line", sizeof(LineV2), &describeLineV2);
    storage.modified = false;
    storage.resized = 0;
    std::map<oid_t, MemorySchemaStorage::Bytes> before = storage.working;
    // Loads as a later opener, which may not convert anything, so success already means that the
    // stored row matches the declaration. The checks below add that no lock was taken and no byte
    // changed.
    ASSERT_TRUE(load(false));
    EXPECT_FALSE(storage.modified);
    EXPECT_FALSE(storage.exclusiveLock);
    EXPECT_EQ(storage.resized, 0);
    EXPECT_EQ(storage.working, before);
    categoryTable = nullptr;
}

// ---- numbers: every old value has a defined new one ----

struct Reals {
    // Each column is named after the type it is to become and gets the same number, so one record
    // tests four conversions at once.
    double toInt4, toInt8, toBool, toInt2;
};
dbFieldDescriptor* describeReals() {
    dbFieldDescriptor* list = describeReal8Field(field<double>("toInt4", offsetof(Reals, toInt4)));
    list = joinFieldLists(list, describeReal8Field(field<double>("toInt8", offsetof(Reals, toInt8))));
    list = joinFieldLists(list, describeReal8Field(field<double>("toBool", offsetof(Reals, toBool))));
    return joinFieldLists(list, describeReal8Field(field<double>("toInt2", offsetof(Reals, toInt2))));
}
struct Integers {
    int32_t toInt4;
    int64_t toInt8;
    bool toBool;
    int16_t toInt2;
};
dbFieldDescriptor* describeIntegers() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("toInt4", offsetof(Integers, toInt4)));
    list = joinFieldLists(list, describeInt8Field(field<int64_t>("toInt8", offsetof(Integers, toInt8))));
    list = joinFieldLists(list, describeBoolField(field<bool>("toBool", offsetof(Integers, toBool))));
    return joinFieldLists(list, describeInt2Field(field<int16_t>("toInt2", offsetof(Integers, toInt2))));
}

TEST_F(SchemaChange, RealsBecomeIntegersTruncatedWithDefinedEnds) {
    struct Case {
        double value;
        int32_t int4;
        int64_t int8;
        bool flag;
        int16_t int2;
    };
    // The integer columns behave as if the number were first cut to 64 bits, with its ends
    // clamped, and then reduced to its low bytes. 65537.9 becomes 65537, or 0x10001, whose low 16
    // bits are 1. 1e300 becomes INT64_MAX, whose low bytes are all ones and read as -1; -1e300
    // becomes INT64_MIN, whose low bytes are 0. The flag comes from the real number itself: NaN
    // gives the integer 0 but the flag true.
    const Case cases[] = {
        {2.7, 2, 2, true, 2},
        {-2.7, -2, -2, true, -2},
        {0.0, 0, 0, false, 0},
        {65537.9, 65537, 65537, true, 1},  // low bytes
        {std::nan(""), 0, 0, true, 0},
        {1e300, -1, INT64_MAX, true, -1},
        {-1e300, 0, INT64_MIN, true, 0},
    };
    dbTableDescriptor* old = declare("Numbers", sizeof(Reals), &describeReals);
    ASSERT_TRUE(load());
    std::vector<oid_t> ids;
    for (const Case& c : cases) {
        Reals r{c.value, c.value, c.value, c.value};
        ids.push_back(insert(old, &r));
    }
    retire(old);
    // Same table name and column names as before, only the types differ, so each column is
    // converted and none is added or dropped.
    dbTableDescriptor* now = declare("Numbers", sizeof(Integers), &describeIntegers);
    ASSERT_TRUE(load());
    for (size_t i = 0; i < ids.size(); ++i) {
        Integers n = fetch<Integers>(now, ids[i]);
        EXPECT_EQ(n.toInt4, cases[i].int4) << cases[i].value;
        EXPECT_EQ(n.toInt8, cases[i].int8) << cases[i].value;
        EXPECT_EQ(n.toBool, cases[i].flag) << cases[i].value;
        EXPECT_EQ(n.toInt2, cases[i].int2) << cases[i].value;
    }
}

// ---- refused changes leave the file and the descriptors as they were ----

struct Pair2 {
    int32_t kept;
    int32_t gone;
};
dbFieldDescriptor* describePair2() {
    return joinFieldLists(describeInt4Field(field<int32_t>("kept", offsetof(Pair2, kept))),
                          describeInt4Field(field<int32_t>("gone", offsetof(Pair2, gone))));
}
struct Kept {
    int32_t kept;
};
dbFieldDescriptor* describeKept() { return describeInt4Field(field<int32_t>("kept", offsetof(Kept, kept))); }
// Has the same column name as Kept with another type, so the load sees one changed column, not one
// dropped and one added.
struct KeptAsText {
    const char* kept;
};
dbFieldDescriptor* describeKeptAsText() {
    return describeStringField(field<const char*>("kept", offsetof(KeptAsText, kept)));
}

bool registryIsFree() {
    bool free = false;
    // The attempt is made from another thread because a thread may not try a std::mutex it already
    // holds, and a recursive one would let it in. The result is read only after join(), so the
    // flag needs no lock of its own.
    std::thread other([&] {
        if (dbTableDescriptor::descriptorRegistryMutex().try_lock()) {
            free = true;
            dbTableDescriptor::descriptorRegistryMutex().unlock();
        }
    });
    other.join();
    return free;
}

// Losing a column is refused only if data would go with it and the option is off; an empty table
// may lose one without asking.
TEST_F(SchemaChange, DroppedColumnNeedsTheOptionWhenTheTableHasRows) {
    struct Case {
        bool withRows;
        bool allowColumnDrop;
        bool loads;
    };
    const Case cases[] = {
        {true, false, false},
        {true, true, true},
        {false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.withRows << " allow " << c.allowColumnDrop);
        MemorySchemaStorage fresh;
        // Each case starts from the contents of a fresh storage, while `db` and the storage object
        // stay the same. The committed copy is set to match, so nothing of the previous case can
        // come back with a rollback.
        std::swap(storage.working, fresh.working);
        storage.committed = storage.working;
        dbTableDescriptor* old = declare("Pair", sizeof(Pair2), &describePair2);
        ASSERT_TRUE(load());
        oid_t id = 0;
        if (c.withRows) {
            Pair2 p{5, 6};
            id = insert(old, &p);
        }
        storage.commit();
        const auto before = storage.working;
        retire(old);

        // Set in every round, since the database object outlives the case and would keep the
        // previous setting.
        db.setAllowColumnDrop(c.allowColumnDrop);
        dbTableDescriptor* now = declare("Pair", sizeof(Kept), &describeKept);
        if (!c.loads) {
            // A first opener with write access gets an exception here, not a false return. The
            // checks below make sure that the exception path still restores the bytes, detaches
            // the descriptor and releases the registry lock.
            EXPECT_THROW(load(), dbException);
            EXPECT_EQ(storage.working, before);  // rolled back
            EXPECT_EQ(now->tableId, 0u);
            EXPECT_EQ(now->db, nullptr);
            EXPECT_EQ(testStorage(db).tables, nullptr);
            EXPECT_TRUE(registryIsFree());
        } else {
            ASSERT_TRUE(load());
            EXPECT_EQ(dbMetatableRow(storage.getObject(now->tableId)).fieldCount(), 1);
            if (c.withRows) {
                EXPECT_EQ(fetch<Kept>(now, id).kept, 5);
                // 12 bytes of record header and 4 for "kept"; with both columns it would be 20.
                EXPECT_EQ(storage.header(id)->size, 16u);  // "gone" no longer stored
            }
        }
        // Frees the name "Pair" for the next case.
        retire(now);
    }
}

TEST_F(SchemaChange, IntegerToTextIsRefused) {
    dbTableDescriptor* old = declare("Kept", sizeof(Kept), &describeKept);
    ASSERT_TRUE(load());
    Kept k{3};
    insert(old, &k);
    storage.commit();
    const auto before = storage.working;
    retire(old);

    declare("Kept", sizeof(KeptAsText), &describeKeptAsText);
    // Caught by hand rather than with EXPECT_THROW, because the error code and the message are
    // checked too.
    try {
        load();
        FAIL() << "the change was accepted";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::IncompatibleSchemaChange));
        EXPECT_STREQ(e.getMessage(), "Incompatible schema change");
    }
    EXPECT_EQ(storage.working, before);
    // Exactly one rollback: the refused load undoes its own transaction once, and the successful
    // load before it needed none.
    EXPECT_EQ(storage.rollbacks, 1);
}

TEST_F(SchemaChange, LaterOpenerOrReadOnlyOpenerFailsOnAnyDifference) {
    dbTableDescriptor* old = declare("Pair", sizeof(Pair2), &describePair2);
    // The table stays empty, so a first opener with write access could drop the column even
    // without the option. The failures below therefore come from who opens and with what access,
    // not from the change itself.
    ASSERT_TRUE(load());
    storage.commit();
    retire(old);

    // One declaration serves all three cases, which works because a failed load leaves the
    // descriptor detached and ready for another try.
    declare("Pair", sizeof(Kept), &describeKept);
    struct Case {
        bool firstOpener;
        dbDatabase::dbAccessType access;
    };
    const Case cases[] = {
        {false, dbDatabase::accessReadWrite},
        {true, dbDatabase::accessReadOnly},
        {true, dbDatabase::accessConcurrentRead},
    };
    for (const Case& c : cases) {
        testStorage(db).accessType = c.access;
        // The counter runs on through the cases, so each one is measured against its own start.
        const int rollbacks = storage.rollbacks;
        testing::internal::CaptureStderr();
        // These openers get false and a line on stderr, where the first writable opener in the
        // tests above gets an exception.
        EXPECT_FALSE(load(c.firstOpener));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Incompatible class definition in application\n");
        EXPECT_EQ(storage.rollbacks, rollbacks + 1);
        EXPECT_EQ(testStorage(db).tables, nullptr);
        EXPECT_TRUE(registryIsFree());
    }
}

TEST_F(SchemaChange, NoTransactionNoLoad) {
    declare("Kept", sizeof(Kept), &describeKept);
    // The load is turned away before it has changed anything, so it must neither commit nor roll
    // back, and it still has to let go of the registry lock.
    storage.refuseTransaction = true;
    EXPECT_FALSE(load());
    EXPECT_EQ(storage.rollbacks, 0);  // nothing began, nothing to undo
    EXPECT_EQ(storage.commits, 0);
    EXPECT_EQ(testStorage(db).tables, nullptr);
    EXPECT_TRUE(registryIsFree());
}

TEST_F(SchemaChange, NewTableNeedsAWritableAccessAndTheExclusiveLock) {
    declare("Kept", sizeof(Kept), &describeKept);

    testStorage(db).accessType = dbDatabase::accessReadOnly;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Table 'Kept' can not be added to the read-only database\n"
              "New table definition can not be added to read only database\n");
    // The refused load left the catalogue without a row, so the second attempt below starts from
    // the same state.
    EXPECT_EQ(dbMetatableRow(storage.getObject(dbMetatableId)).nRows(), 0);

    testStorage(db).accessType = dbDatabase::accessReadWrite;
    // Adding a table is open to a later opener, unlike changing one that is stored: no other
    // program can be using a table the file does not have yet.
    ASSERT_TRUE(load(false));  // a later opener holds only the shared lock until it adds
    EXPECT_TRUE(storage.exclusiveLock);
    EXPECT_EQ(dbMetatableRow(storage.getObject(dbMetatableId)).nRows(), 1);
}

// ---- indexes follow the declared flags ----

struct IndexLog : dbSchemaIndexHooks, dbStorageHooks {
    // One object serves both the schema load, which creates and drops indexes, and the storage,
    // which enters records, so a single log shows the order of calls across the two. Nothing is
    // built; each call only leaves a word in the log.
    oid_t createHashTable(dbDatabase&, size_t expectedRows) override {
        log += "hash(" + std::to_string(expectedRows) + ") ";
        return next++;
    }
    void dropHashTable(dbDatabase&, oid_t id) override { log += "drop hash " + std::to_string(id) + " "; }
    oid_t createTtree(dbDatabase&) override {
        log += "ttree ";
        return next++;
    }
    void dropTtree(dbDatabase&, oid_t id) override { log += "drop ttree " + std::to_string(id) + " "; }
    void hashTableInsert(dbDatabase&, dbFieldDescriptor& f, oid_t record, size_t expected) override {
        log += "+" + std::string(f.name) + " " + std::to_string(expected) + " ";
    }
    void ttreeInsert(dbDatabase&, dbFieldDescriptor& f, oid_t record) override {
        log += "+" + std::string(f.name) + " ";
    }
    // Ids are handed out from here in order of creation and name no real object, so the first two
    // indexes made are 90000 and 90001.
    oid_t next = 90000;
    std::string log;
};

// Read when describeKeyed runs, so it has to be set before the descriptor is declared; changing it
// afterwards does not alter one that exists.
uint32_t keyFlags = 0;
struct Keyed {
    int32_t key;
    const char* label;
};
dbFieldDescriptor* describeKeyed() {
    return joinFieldLists(describeInt4Field(field<int32_t>("key", offsetof(Keyed, key), keyFlags)),
                          describeStringField(field<const char*>("label", offsetof(Keyed, label))));
}

TEST_F(SchemaChange, IndexFlagsCreateAndDropIndexesWithoutConvertingRecords) {
    IndexLog hooks;
    testStorage(db).storageHooks = &hooks;
    dbTableDescriptor* plain = declare("Keyed", sizeof(Keyed), &describeKeyed);
    ASSERT_TRUE(load());
    Keyed a{1, "a"}, b{2, "b"};
    insert(plain, &a);
    insert(plain, &b);
    storage.commit();
    retire(plain);

    // Without index hooks nothing can be built yet: the row keeps no handle.
    keyFlags = fieldHashed | fieldIndexed;
    dbTableDescriptor* keyed = declare("Keyed", sizeof(Keyed), &describeKeyed);
    ASSERT_TRUE(load());
    storage.commit();
    retire(keyed);

    // A later opener may not build them on the committed row.
    dbSchemaIndexHooksOf() = &hooks;
    keyed = declare("Keyed", sizeof(Keyed), &describeKeyed);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to alter indices with active applications\n");
    EXPECT_EQ(hooks.log, "");

    // The first opener builds both and enters every record.
    storage.resized = 0;
    ASSERT_TRUE(load(true));
    // Both indexes are created before any record is entered; then the two records follow one at a
    // time, each going into the hash table first and the T-tree second. hash(2) carries the
    // table's row count.
    EXPECT_EQ(hooks.log, "hash(2) ttree +key 4 +key +key 4 +key ");
    // The handles are written into the row in place: neither the row nor a record changes its
    // size.
    EXPECT_EQ(storage.resized, 0);
    dbMetatableRow::Element e = dbMetatableRow(storage.getObject(keyed->tableId)).element(0);
    // The handles are those the log object gave out, in order of creation: the hash table first,
    // then the T-tree.
    EXPECT_EQ(e.hashTable(), 90000u);
    EXPECT_EQ(e.tTree(), 90001u);
    EXPECT_EQ(keyed->firstField->indexFlags, uint32_t(fieldHashed | fieldIndexed));
    storage.commit();
    retire(keyed);

    // Declared without them again: the row is rewritten, the indexes dropped,
    // no record touched.
    hooks.log.clear();
    keyFlags = 0;
    plain = declare("Keyed", sizeof(Keyed), &describeKeyed);
    ASSERT_TRUE(load(true));
    EXPECT_EQ(hooks.log, "drop hash 90000 drop ttree 90001 ");
    EXPECT_EQ(storage.resized, 1);  // the row only
    e = dbMetatableRow(storage.getObject(plain->tableId)).element(0);
    EXPECT_EQ(e.hashTable(), 0u);
    EXPECT_EQ(e.tTree(), 0u);
    // The pointer is global while `hooks` is a local of this test, so it may not stay set after
    // the test ends.
    dbSchemaIndexHooksOf() = nullptr;
}

// ---- a descriptor shared by several databases ----

dbTableDescriptor* sharedCategory = nullptr;
struct SharedLine {
    dbReference<Category> category;
};
dbFieldDescriptor* describeSharedLine() {
    return describeReferenceField(field<dbReference<Category>>("category", offsetof(SharedLine, category)),
                                  sharedCategory);
}

TEST_F(SchemaChange, SharedDescriptorsAreClonedAndReferToTheirDatabasesTables) {
    // Made directly with DETACHED_TABLE instead of through declare(): such a descriptor belongs to
    // no single database, and a load attaches a clone of it. Category has to come first, because
    // describeSharedLine takes its target from sharedCategory.
    declared.push_back(
        std::make_unique<dbTableDescriptor>("Category", DETACHED_TABLE, sizeof(Category), &describeCategory));
    sharedCategory = declared.back().get();
    declared.push_back(
        std::make_unique<dbTableDescriptor>("SharedLine", DETACHED_TABLE, sizeof(SharedLine), &describeSharedLine));
    dbTableDescriptor* line = declared.back().get();
    ASSERT_TRUE(load());

    // Finds this database's clone by the shared descriptor it was made from.
    dbTableDescriptor* lineClone = dbFindAttachedTable(db, line);
    dbTableDescriptor* categoryClone = dbFindAttachedTable(db, sharedCategory);
    ASSERT_NE(lineClone, nullptr);
    ASSERT_NE(categoryClone, nullptr);
    EXPECT_NE(lineClone, line);
    EXPECT_EQ(lineClone->db, &db);
    EXPECT_EQ(line->db, DETACHED_TABLE);
    EXPECT_EQ(line->tableId, 0u);
    // The clone's reference leads to the Category clone of the same database. Pointing at the
    // shared descriptor would lead to one that has no table id here.
    EXPECT_EQ(lineClone->firstField->targetTable, categoryClone);
    // The clones go with the database's tables (the leak check sees them).
    dbDetachTables(db);
    EXPECT_EQ(testStorage(db).tables, nullptr);
    sharedCategory = nullptr;
}

// ---- through open, on a database file ----

TEST(SchemaOnFile, NewFileGetsItsCatalogueAndTheNextOpenConverts) {
    // The hook table is global and is emptied again at the end, so other tests open their
    // databases without a schema load.
    dbOpenHookTable.createMetatable = &dbCreateMetatable;
    dbOpenHookTable.loadSchema = &dbLoadSchema;
    TempFolder dir;
    // The process id keeps two test programs running at the same time from opening under the same
    // name.
    const std::string name = "schema" + std::to_string(getpid());
    const std::string path = dir.file("Schema.kvx");
    oid_t id = 0;
    {
        // The descriptor is made before the database, so that open finds it, and is destroyed
        // after it, as locals go in reverse order.
        auto v1 = std::make_unique<dbTableDescriptor>("Line", nullptr, sizeof(LineV1), &describeLineV1);
        dbDatabase db;
        ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
        const char* meta = reinterpret_cast<const char*>(testStorage(db).getObject(dbMetatableId));
        // These two checks read the raw bytes instead of using dbMetatableRow, so a change of the
        // stored layout fails here even if writer and reader change together.
        EXPECT_EQ(loadUnaligned<uint32_t>(meta), 1041u);
        EXPECT_STREQ(meta + 800, "Metatable");
        // The catalogue does not count itself: its one row is the table "Line".
        EXPECT_EQ(dbMetatableRow(meta).nRows(), 1);
        EXPECT_EQ(dbMetatableRow(meta).firstRow(), v1->tableId);
        EXPECT_STREQ(dbMetatableRow(reinterpret_cast<const char*>(testStorage(db).getObject(v1->tableId))).name(),
                     "Line");

        LineV1 line{-3, "\xA4\xE4\xA5\x58", 9, {}};
        dbAnyReference ref;
        db.addRecord(v1.get(), &ref, &line);
        // The id is kept beyond the block, because the converted record is looked up under the
        // same id after the file is opened again.
        id = ref.getOid();
        db.commit();
        db.close();
    }
    {
        // The first block's descriptor is gone by now, so "Line" can be declared anew. Category is
        // new to the file and is added by the same open that converts Line, hence two rows below.
        auto category = std::make_unique<dbTableDescriptor>("Category", nullptr, sizeof(Category), &describeCategory);
        categoryTable = category.get();
        auto v2 = std::make_unique<dbTableDescriptor>("Line", nullptr, sizeof(LineV2), &describeLineV2);
        dbDatabase db;
        // Needs no permission to drop columns, as LineV2 keeps each column of LineV1.
        ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
        EXPECT_EQ(dbMetatableRow(reinterpret_cast<const char*>(testStorage(db).getObject(dbMetatableId))).nRows(), 2);
        LineV2 x{};
        dbFieldDescriptor::fetchRecordFields(v2->columns, &x, testStorage(db).getObject(id));
        EXPECT_EQ(x.amount, -3.0);
        EXPECT_EQ(fetchedWide(x.memo), u"\u652F\u51FA");
        EXPECT_EQ(x.code, 9);
        EXPECT_STREQ(x.note, "");
        db.close();
        categoryTable = nullptr;
    }
    dbOpenHookTable.createMetatable = nullptr;
    dbOpenHookTable.loadSchema = nullptr;
}

TEST(SchemaOnFile, LaterProcessOpensOnlyWithTheStoredDeclaration) {
    dbOpenHookTable.createMetatable = &dbCreateMetatable;
    dbOpenHookTable.loadSchema = &dbLoadSchema;
    TempFolder dir;
    const std::string name = "schemaTwo" + std::to_string(getpid());
    const std::string path = dir.file("Two.kvx");
    auto stored = std::make_unique<dbTableDescriptor>("Pair", nullptr, sizeof(Pair2), &describePair2);
    dbDatabase first;
    // Stays open until both children are done, which makes each of them a later opener rather than
    // the first.
    ASSERT_TRUE(first.open(name.c_str(), path.c_str()));

    struct Case {
        bool sameDeclaration;
        int expectedExit;  // 0: opened, 1: refused
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        // The child is a second program started while the first holds the file.
        const pid_t child = startChild([&] {
            // The child begins with the parent's descriptors, so it takes the inherited one out of
            // the registry and detaches it before it declares its own "Pair". This touches only
            // the child's memory; the parent goes on using `stored`.
            dbTableDescriptor::unregisterDescriptor(stored.get());
            stored->db = nullptr;
            stored->tableId = 0;
            auto declared = c.sameDeclaration
                                ? std::make_unique<dbTableDescriptor>("Pair", nullptr, sizeof(Pair2), &describePair2)
                                : std::make_unique<dbTableDescriptor>("Pair", nullptr, sizeof(Kept), &describeKept);
            dbDatabase second;
            // The returned value becomes the child's exit status, matching expectedExit: 0 for
            // opened, 1 for refused.
            return second.open(name.c_str(), path.c_str()) ? 0 : 1;
        });
        // Waits inside the loop, so the two children never hold the file at the same time.
        EXPECT_EQ(waitChild(child), c.expectedExit) << "same declaration " << c.sameDeclaration;
    }
    first.close();
    dbOpenHookTable.createMetatable = nullptr;
    dbOpenHookTable.loadSchema = nullptr;
}

}  // namespace

// Indexes through the schema load on a real file: a declaration that gains
// hashed and indexed fields gets its indexes made and filled from the stored
// records at the next open, and one that loses them has them dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/hash_index.h"
#include "engine/index_hooks.h"
#include "engine/open_hooks.h"
#include "engine/reference.h"
#include "engine/schema_load.h"
#include "engine/search_context.h"
#include "engine/table_descriptor.h"
#include "engine/ttree.h"
#include "tests/engine/index_checks.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace index_schema_test {

using index_test::Collected;
using index_test::searchInto;

struct Keyed {
    int32_t key;
    const char* name;
};

// Only the index flags vary. Names, types and offsets stay as in Keyed, so reopening with the
// other declaration changes the indexes and never the record layout.
dbFieldDescriptor* describe(uint32_t keyFlags, uint32_t nameFlags) {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Keyed, key), keyFlags));
    return joinFieldLists(list, describeStringField(field<const char*>("name", offsetof(Keyed, name), nameFlags)));
}
dbFieldDescriptor* describePlain() { return describe(0, 0); }
// The key gets both a hash table and a T-tree; the name gets a T-tree alone, which ignores letter
// case.
dbFieldDescriptor* describeIndexed() {
    return describe(fieldHashed | fieldIndexed, fieldIndexed | fieldCaseInsensitive);
}

class IndexSchema : public testing::Test {
protected:
    // The hook table is process-wide, so the hooks are set before each test and taken out in
    // TearDown. Left in place, they would also steer databases opened by other tests.
    void SetUp() override {
        dbOpenHookTable.createMetatable = &dbCreateMetatable;
        dbOpenHookTable.loadSchema = &dbLoadSchema;
        dbInstallIndexSchemaHooks();
    }
    void TearDown() override {
        dbOpenHookTable.createMetatable = nullptr;
        dbOpenHookTable.loadSchema = nullptr;
        dbSchemaIndexHooksOf() = nullptr;
    }
    // Opens the file with the table declared by describe.
    std::unique_ptr<dbTableDescriptor> open(dbDatabase& db, dbFieldDescriptor* (*describe)()) {
        // The descriptor has to exist before db.open, because the schema load inside the open
        // pairs it with the stored table. The caller must keep the returned pointer for as long as
        // it uses the table.
        auto table = std::make_unique<dbTableDescriptor>("Keyed", nullptr, sizeof(Keyed), describe);
        // The hooks object belongs to the fixture, so it outlives each database, which is declared
        // in an inner block of the test.
        dbInstallIndexHooks(db, hooks);
        EXPECT_TRUE(db.open(name.c_str(), path.c_str()));
        return table;
    }
    bool isFree(dbDatabase& db, oid_t id) { return (testStorage(db).workingIndex()[id] & dbFreeHandleMarker) != 0; }

    TempFolder dir;
    // The process id keeps the names apart when several test processes run at once.
    const std::string name = "indexes" + std::to_string(getpid());
    const std::string path = dir.file("Indexes.kvx");
    dbIndexStorageHooks hooks;
};

TEST_F(IndexSchema, DeclaredIndexesAreBuiltFromStoredRecordsAndDroppedWhenUndeclared) {
    const char* names[] = {"delta", "Alpha", "charlie", "BRAVO"};
    std::vector<oid_t> ids;
    {
        dbDatabase db;
        auto table = open(db, &describePlain);
        // Keys run from 0 to 49, so 300 records give six of each, and the four names come 75 times
        // each. The searches below count on these numbers.
        for (int32_t i = 0; i < 300; i++) {
            Keyed k{i % 50, names[i % 4]};
            dbAnyReference ref;
            db.addRecord(table.get(), &ref, &k);
            ids.push_back(ref.getOid());
        }
        db.commit();
        db.close();
    }
    // Kept outside the blocks, so that ids from the second open can be looked up after the third.
    oid_t hashTable = 0, keyTree = 0, nameTree = 0;
    {
        dbDatabase db;
        auto table = open(db, &describeIndexed);
        dbFieldDescriptor* key = index_test::columnNamed(*table, "key");
        dbFieldDescriptor* nameField = index_test::columnNamed(*table, "name");
        hashTable = key->hashTable;
        keyTree = key->tTree;
        nameTree = nameField->tTree;
        ASSERT_NE(hashTable, 0u);
        ASSERT_NE(keyTree, 0u);
        ASSERT_NE(nameTree, 0u);
        // The name is declared without fieldHashed, so it must have no hash table.
        EXPECT_EQ(nameField->hashTable, 0u);
        EXPECT_EQ(reinterpret_cast<const dbHashTable*>(testStorage(db).getInternalObject(hashTable))->size, 21911u);
        std::vector<oid_t> found;
        EXPECT_EQ(index_test::checkHashTable(db, *key, found), "");
        EXPECT_EQ(found.size(), 300u);
        EXPECT_EQ(index_test::checkTtree(db, *key, found), "");
        EXPECT_EQ(found.size(), 300u);
        EXPECT_EQ(index_test::checkTtree(db, *nameField, found), "");
        EXPECT_EQ(found.size(), 300u);

        // A new record enters the indexes built at the open.
        Keyed k{7, "alpha"};
        dbAnyReference ref;
        db.addRecord(table.get(), &ref, &k);
        const int32_t seven = 7;
        Collected byKey;
        dbSearchContext sc = searchInto(byKey, db, key);
        // The same key as both bounds, both inclusive, makes an exact match. Key 7 was stored at i
        // = 7, 57, 107, 157, 207 and 257, and the insert above makes seven.
        sc.firstKey = sc.lastKey = &seven;
        sc.firstKeyInclusion = sc.lastKeyInclusion = true;
        hashTableFind(db, hashTable, sc);
        EXPECT_EQ(byKey.ids.size(), 7u) << "six stored records and the new one";
        Collected byName;
        sc = searchInto(byName, db, nameField);
        // The 75 stored "Alpha" and the new "alpha" both match in this tree, giving 76.
        sc.firstKey = sc.lastKey = "ALPHA";
        sc.firstKeyInclusion = sc.lastKeyInclusion = true;
        ttreeFind(db, nameTree, sc);
        EXPECT_EQ(byName.ids.size(), 76u);
        db.commit();
        db.close();
    }
    {
        dbDatabase db;
        // With the flags gone, the load itself drops the indexes, so their handles are checked
        // right after the open and before close.
        auto table = open(db, &describePlain);
        EXPECT_EQ(index_test::columnNamed(*table, "key")->hashTable, 0u);
        EXPECT_TRUE(isFree(db, hashTable)) << "hash header";
        EXPECT_TRUE(isFree(db, keyTree)) << "T-tree header";
        EXPECT_TRUE(isFree(db, nameTree)) << "T-tree header";
        db.close();
    }
}

}  // namespace index_schema_test

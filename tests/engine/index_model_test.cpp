// Hash tables and T-trees under random inserts, updates, removals, commits
// and rollbacks, checked after every step against a plain model of the table
// and against the indexes' structural invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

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
#include "tests/engine/storage_fixture.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

#include <unistd.h>

namespace index_model_test {

using index_test::Collected;
using index_test::searchInto;

// Applies a random stream of inserts, updates, removals, commits and rollbacks to a table whose
// three columns each have a hash table and a T-tree, and mirrors every change in a plain map.
// After each step the stored indexes are walked and searched, and the results are compared with
// that map. The walk reaches commit and rollback through callbacks, so the same code runs on the
// storage fixture and on a real file. One generator, seeded per case, feeds both the changes and
// the checks, so adding a draw to a check also changes the steps that follow.
struct Rec {
    int32_t key;
    const char* name;      // without case
    const char16_t* wide;  // with case
};

constexpr uint32_t bothIndexes = fieldHashed | fieldIndexed;

dbFieldDescriptor* describeRec() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Rec, key), bothIndexes));
    list = joinFieldLists(
        list, describeStringField(field<const char*>("name", offsetof(Rec, name), bothIndexes | fieldCaseInsensitive)));
    return joinFieldLists(list, describeWStringField(field<const char16_t*>("wide", offsetof(Rec, wide), bothIndexes)));
}
dbTableDescriptor recTable("Rec", nullptr, sizeof(Rec), &describeRec);

// Owns its text, unlike Rec, which only points to it, so the model can keep values after the
// record passed to the database is gone.
struct Value {
    int32_t key;
    std::string name;
    std::u16string wide;
};

// The model's key of a field, in the order the field's comparator gives.
using ModelKey = std::u16string;
// Turns a key into units that compare as unsigned numbers. Flipping the sign bit puts negatives
// first: -1 becomes 7FFF FFFF and 0 becomes 8000 0000. Names are folded to upper case, so "aB" and
// "Ab" are one key, while wide text is used as it is.
ModelKey modelKey(const Value& v, int field) {
    switch (field) {
        case 0: {
            const uint32_t biased = uint32_t(v.key) ^ 0x80000000u;
            return ModelKey{char16_t(biased >> 16), char16_t(biased & 0xFFFF)};
        }
        case 1: {
            ModelKey k;
            for (char c : v.name) k.push_back(char16_t(uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c)));
            return k;
        }
        default: return v.wide;
    }
}

// The position in this list is the field number that modelKey and check switch on, so all three
// have to keep the same order.
const char* const fieldNames[] = {"key", "name", "wide"};

dbFieldDescriptor* column(int field) { return index_test::columnNamed(recTable, fieldNames[field]); }

// The random walk; the database, its commit and its rollback come from the
// test: the fixture's image with stand-ins, or a file opened for real.
class IndexModel : public testing::Test {
protected:
    // The rollback callback answers false when it could not restore the committed state, and the
    // walk then stops.
    struct Transactions {
        dbDatabase& db;
        std::function<void()> commit;
        std::function<bool()> rollback;
    };
    struct Case {
        unsigned seed;
        int32_t keyRange;  // few keys: long runs of equal keys across nodes
        int steps;
        size_t maxRows;
    };
    void run(Transactions& t, const Case& c);

    // A range of 6 gives keys from -3 to 2. Texts have zero to three characters from an alphabet
    // of two letters in both cases, so empty texts, equal texts and texts differing only in case
    // come up often.
    Value randomValue(int32_t keyRange) {
        Value v;
        v.key = int32_t(random() % uint32_t(keyRange)) - keyRange / 2;
        static const char letters[] = "aAbB";
        static const char16_t units[] = u"aA\u03B2\u0392";
        for (size_t n = random() % 4; n > 0; n--) v.name.push_back(letters[random() % 4]);
        for (size_t n = random() % 4; n > 0; n--) v.wide.push_back(units[random() % 4]);
        return v;
    }
    // The record borrows the text of v, so v must stay alive and unchanged until the database call
    // has returned.
    Rec recordOf(const Value& v) { return Rec{v.key, v.name.c_str(), v.wide.c_str()}; }

    // Every index holds exactly the model's records, in key order for the
    // trees, and a search for one key finds exactly the records holding it.
    void check(const std::string& step) {
        std::vector<oid_t> expected;
        // The map iterates in id order, so this list is already sorted and only the ids read from
        // an index need sorting.
        for (const auto& [id, v] : model) expected.push_back(id);
        const Value probe = randomValue(keyRange);
        for (int f = 0; f < 3; f++) {
            dbFieldDescriptor& fd = *column(f);
            std::vector<oid_t> ids;
            ASSERT_EQ(index_test::checkHashTable(*db, fd, ids), "") << step << " " << fd.name;
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids, expected) << step << " hash " << fd.name;

            ASSERT_EQ(index_test::checkTtree(*db, fd, ids), "") << step << " " << fd.name;
            for (size_t i = 1; i < ids.size(); i++) {
                // The tree checker orders records by the field's own comparator. This compares the
                // same sequence by the model's keys, so a wrong comparator does not confirm
                // itself.
                ASSERT_LE(modelKey(model.at(ids[i - 1]), f), modelKey(model.at(ids[i]), f))
                    << step << " tree order " << fd.name;
            }
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids, expected) << step << " tree " << fd.name;

            // One key: a random one or the key of a record present.
            const Value& target =
                model.empty() || random() % 2 ? probe : std::next(model.begin(), long(random() % model.size()))->second;
            std::vector<oid_t> equal;
            // Works out the answer by a full scan without touching any index; equal keys give
            // several ids.
            for (const auto& [id, v] : model) {
                if (modelKey(v, f) == modelKey(target, f)) equal.push_back(id);
            }
            // The search takes the address of the integer for an int4 key, but the pointer to the
            // characters themselves for text.
            const void* key = f == 0   ? static_cast<const void*>(&target.key)
                              : f == 1 ? static_cast<const void*>(target.name.c_str())
                                       : static_cast<const void*>(target.wide.c_str());
            Collected hashed, ranged;
            dbSearchContext sc = searchInto(hashed, *db, &fd);
            sc.firstKey = sc.lastKey = key;
            sc.firstKeyInclusion = sc.lastKeyInclusion = true;
            hashTableFind(*db, fd.hashTable, sc);
            std::sort(hashed.ids.begin(), hashed.ids.end());
            ASSERT_EQ(hashed.ids, equal) << step << " hash find " << fd.name;
            // A fresh context with its own collector, so nothing from the hash search carries into
            // the tree search.
            sc = searchInto(ranged, *db, &fd);
            sc.firstKey = sc.lastKey = key;
            sc.firstKeyInclusion = sc.lastKeyInclusion = true;
            ttreeFind(*db, fd.tTree, sc);
            std::sort(ranged.ids.begin(), ranged.ids.end());
            ASSERT_EQ(ranged.ids, equal) << step << " tree find " << fd.name;
        }
    }

    dbDatabase* db = nullptr;
    // A member of the fixture, so it outlives the database that each test creates in its own body.
    dbIndexStorageHooks hooks;
    std::mt19937 random;
    int32_t keyRange = 1;
    std::map<oid_t, Value> model;
};

void IndexModel::run(Transactions& t, const Case& c) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    db = &t.db;
    random.seed(c.seed);
    keyRange = c.keyRange;
    // Each case starts from an empty, committed table.
    for (const auto& [id, v] : model) testStorage(db)->removeRecord(&recTable, id);
    // Cleared only after the loop, which walks the model to remove the records an earlier case
    // left behind.
    model.clear();
    // Makes the empty table the committed state, matching the empty map below, so a rollback
    // before the walk's first commit has a known result.
    t.commit();
    std::map<oid_t, Value> committed;
    for (int step = 0; step < c.steps; step++) {
        const unsigned roll = random() % 100;
        std::string what;
        // Of 100 rolls 45 insert, 25 update, 20 remove, 6 commit and 4 roll back. An empty table
        // always gets an insert; at the row limit the insert rolls fall through and become
        // updates.
        if (model.empty() || (roll < 45 && model.size() < c.maxRows)) {
            const Value v = randomValue(keyRange);
            Rec r = recordOf(v);
            dbAnyReference ref;
            db->addRecord(&recTable, &ref, &r);
            model[ref.getOid()] = v;
            what = "insert " + std::to_string(ref.getOid());
        } else if (roll < 70) {
            auto it = std::next(model.begin(), long(random() % model.size()));
            Value v = it->second;
            const Value fresh = randomValue(keyRange);
            // Each field changes with even odds, so an update often leaves some keys as they were,
            // and those index entries have to stay right as well.
            if (random() % 2) v.key = fresh.key;
            if (random() % 2) v.name = fresh.name;
            if (random() % 2) v.wide = fresh.wide;
            Rec r = recordOf(v);
            testStorage(db)->updateRecord(it->first, &recTable, &r);
            it->second = v;
            what = "update " + std::to_string(it->first);
        } else if (roll < 90) {
            auto it = std::next(model.begin(), long(random() % model.size()));
            // The text is built before the erase, which makes the iterator invalid.
            what = "remove " + std::to_string(it->first);
            testStorage(db)->removeRecord(&recTable, it->first);
            model.erase(it);
        } else if (roll < 96) {
            t.commit();
            committed = model;
            what = "commit";
        } else {
            ASSERT_TRUE(t.rollback());
            // Ids inserted since the last commit vanish from the model, and removed or updated
            // records return with their committed values.
            model = committed;
            what = "rollback";
        }
        check("step " + std::to_string(step) + ": " + what);
        // A fatal assertion inside check leaves only that function, so the walk has to stop itself
        // before it goes on from a broken state.
        if (HasFatalFailure()) return;
    }
}

TEST_F(IndexModel, RandomChangesWithStandInCommitsAndRollbacksKeepEveryIndexExact) {
    // Room for every id, so that a rollback finds the index unmoved.
    TestStorage storage(1 << 16);
    storage.attach(recTable);
    // Does by hand what the schema load does in the other test: each column gets an empty hash
    // table and an empty tree before the hooks start to maintain them.
    for (int f = 0; f < 3; f++) {
        column(f)->hashTable = hashTableCreate(storage.db, 0);
        column(f)->tTree = ttreeCreate(storage.db);
        column(f)->hashFunction = nullptr;
    }
    dbInstallIndexHooks(storage.db, hooks);
    storage.checkpoint();
    Transactions t{storage.db, [&] { storage.checkpoint(); },
                   [&] { return index_test::rollbackToCheckpoint(storage); }};
    // Six possible keys force duplicates from the seventh row on, 200 give short runs, and the
    // huge range makes nearly every key unique.
    const Case cases[] = {{1, 6, 1200, 500}, {2, 200, 1200, 400}, {3, 1 << 30, 800, 700}};
    for (const Case& c : cases) {
        run(t, c);
        if (HasFatalFailure()) break;
    }
    testStorage(storage.db).storageHooks = nullptr;
    model.clear();
}

TEST_F(IndexModel, RandomChangesWithRealCommitsAndRollbacksKeepEveryIndexExact) {
    // The schema load makes the indexes; commit frees the versions it
    // replaced, rollback restores the committed ones.
    dbOpenHookTable.createMetatable = &dbCreateMetatable;
    dbOpenHookTable.loadSchema = &dbLoadSchema;
    dbInstallIndexSchemaHooks();
    // The descriptor is global and may still hold ids from another database. With zeros here, the
    // checks after the open prove that the load made the indexes.
    for (int f = 0; f < 3; f++) column(f)->hashTable = column(f)->tTree = 0;
    TempFolder dir;
    {
        dbDatabase file;
        // The hooks are in place before the open, so no record change of the walk can go past the
        // indexes.
        dbInstallIndexHooks(file, hooks);
        // The process id in the name keeps test processes running at the same time from sharing
        // one database name.
        ASSERT_TRUE(file.open(("model" + std::to_string(getpid())).c_str(), dir.file("Model.kvx").c_str()));
        ASSERT_NE(column(0)->hashTable, 0u);
        ASSERT_NE(column(2)->tTree, 0u);
        Transactions t{file, [&] { file.commit(); },
                       [&] {
                           // The real rollback gives no result to pass on, so the callback reports
                           // success; a failure would show in the check that follows.
                           file.rollback();
                           return true;
                       }};
        const Case cases[] = {{4, 6, 1000, 500}, {5, 1 << 30, 800, 700}};
        for (const Case& c : cases) {
            run(t, c);
            if (HasFatalFailure()) break;
        }
        model.clear();
        file.close();
    }
    // These hooks are global to the process. They are cleared after the database's block has
    // ended, so later tests start without them.
    dbOpenHookTable.createMetatable = nullptr;
    dbOpenHookTable.loadSchema = nullptr;
    dbSchemaIndexHooksOf() = nullptr;
}

}  // namespace index_model_test

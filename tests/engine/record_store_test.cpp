// Records of tables: chains, counters, inverse references, index and cursor
// notifications, and a random sequence checked against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/array.h"
#include "engine/field_descriptor.h"
#include "engine/reference.h"
#include "engine/storage_hooks.h"
#include "engine/table_descriptor.h"
#include "tests/engine/storage_fixture.h"
#include "tests/engine/test_field.h"
#include "tests/support/database_test_access.h"

namespace records_test {

// ---- Owner.ref <-> Target.owners: many owners to one target ----

struct Target;
// ref names at most one target, while Target.owners lists the owners from the other side. The
// store must keep the two in step, and the tests below change one side and read the other.
struct Owner {
    int32_t serial;    // autoincrement
    const char* code;  // hashed
    const char16_t* note;
    dbReference<Target> ref;
};
struct Target {
    const char* name;  // T-tree
    const char16_t* text;
    dbArray<dbReference<Owner>> owners;
};

// The two tables refer to each other, so both describe functions need the address of a descriptor
// that is defined further down.
extern dbTableDescriptor ownerTable;
extern dbTableDescriptor targetTable;

// Chains the columns into one list. The last argument for ref, "owners", names the inverse field
// in Target, and describeTarget names "ref" in return; both names must match the column names
// given here.
dbFieldDescriptor* describeOwner() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("serial", offsetof(Owner, serial), fieldAutoIncrement));
    list = joinFieldLists(list, describeStringField(field<const char*>("code", offsetof(Owner, code), fieldHashed)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("note", offsetof(Owner, note))));
    return joinFieldLists(
        list,
        describeReferenceField(field<dbReference<Target>>("ref", offsetof(Owner, ref), 0, "owners"), &targetTable));
}

dbFieldDescriptor* describeTarget() {
    dbFieldDescriptor* list = describeStringField(field<const char*>("name", offsetof(Target, name), fieldIndexed));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("text", offsetof(Target, text))));
    // An array of references: no program record has one, so it is built here.
    dbFieldDescriptor* owners = field<dbArray<dbReference<Owner>>>("owners", offsetof(Target, owners), 0, "ref");
    // The descriptor is filled in by hand. An element is a reference, stored as a 4-byte id, which
    // gives elementSize and alignment their value of 4.
    owners->type = owners->appType = dbField::tpArray;
    owners->storedSize = 8;
    owners->alignment = 4;
    owners->elementSize = 4;
    owners->arrayAssign = &dbArray<dbReference<Owner>>::arrayAssign;
    // The component describes one element, so its offset is 0 within the element and not within
    // Target.
    owners->components = describeReferenceField(field<dbReference<Owner>>("[]", 0), &ownerTable);
    return joinFieldLists(list, owners);
}

dbTableDescriptor ownerTable("Owner", nullptr, sizeof(Owner), &describeOwner);
dbTableDescriptor targetTable("Target", nullptr, sizeof(Target), &describeTarget);

// ---- Shape: a key with both indexes and a rectangle ----

struct Rect {
    int32_t box[4];
};
// key sits in two indexes at once, so one changed key must produce a remove and an insert in both
// of them, while area gives a separate R-tree to tell apart from them.
struct Shape {
    int32_t key;  // hashed and T-tree
    Rect area;    // R-tree
    const char* label;
};
dbFieldDescriptor* describeShape() {
    dbFieldDescriptor* list =
        describeInt4Field(field<int32_t>("key", offsetof(Shape, key), fieldHashed | fieldIndexed));
    list = joinFieldLists(list, describeRectangleField(field<Rect>("area", offsetof(Shape, area), fieldIndexed)));
    return joinFieldLists(list, describeStringField(field<const char*>("label", offsetof(Shape, label))));
}
dbTableDescriptor shapeTable("Shape", nullptr, sizeof(Shape), &describeShape);

// Searches the column list by exact name and returns null when nothing matches. Callers use the
// result without a null test, so they must pass the name of an existing column.
dbFieldDescriptor* column(dbTableDescriptor& table, const char* name) {
    for (dbFieldDescriptor* fd = table.firstField; fd != nullptr; fd = fd->nextField) {
        if (strcmp(fd->name, name) == 0) return fd;
    }
    return nullptr;
}

// A fetched wide text may lie at an odd address: its units are copied out.
std::u16string wideOf(const char16_t* text) {
    std::u16string units;
    const char* p = reinterpret_cast<const char*>(text);
    // The comma expression copies the next two bytes into unit and then tests it, so the loop ends
    // at the zero unit without storing it. The text must be zero-terminated.
    for (char16_t unit; memcpy(&unit, p, 2), unit != 0; p += 2) units.push_back(unit);
    return units;
}

// Keeps the order and any duplicates of ids, because the order of an array of references is part
// of what the tests compare.
std::vector<dbReference<Owner>> referencesTo(const std::vector<oid_t>& ids) {
    std::vector<dbReference<Owner>> refs;
    for (oid_t id : ids) refs.emplace_back(id);
    return refs;
}

// ---- indexes and cursors as the hooks see them ----

// The stored bytes of a field's key in a record.
std::string keyOf(dbDatabase& db, const dbFieldDescriptor& fd, oid_t id) {
    // Reads the record as it is at the moment of the call, so the result depends on whether the
    // store has already written the new value. IndexModel relies on this.
    const char* record = reinterpret_cast<const char*>(testStorage(db).getRow(id));
    if (dbField::isText(fd.type)) {
        uint32_t size, offset;
        memcpy(&size, record + fd.storedOffset, 4);
        memcpy(&offset, record + fd.storedOffset + 4, 4);
        // A text column holds a size and an offset counted from the start of the record. The size
        // counts units, so a wide text of size 6 yields 12 bytes.
        return std::string(record + offset, size * (dbField::isWideText(fd.type) ? 2 : 1));
    }
    return std::string(record + fd.storedOffset, fd.storedSize);
}

// Keeps each index as a map from record to the key it entered with, and logs
// every call.
class IndexModel : public dbStorageHooks {
public:
    // Part of the map key in entries, because one field can be in a hash table and a T-tree at the
    // same time, as Shape.key is.
    enum Kind { Hash, Ttree, Rtree };
    std::map<std::pair<const dbFieldDescriptor*, Kind>, std::map<oid_t, std::string>> entries;
    std::vector<std::string> log;

    // The expected count goes into the log text, giving for example "hash+1 key 12", so a test
    // that compares the log checks this argument too.
    void hashTableInsert(dbDatabase& db, dbFieldDescriptor& fd, oid_t id, size_t expected) override {
        enter(db, fd, id, Hash, "hash+" + std::to_string(expected));
    }
    void hashTableRemove(dbDatabase& db, dbFieldDescriptor& fd, oid_t id) override { leave(db, fd, id, Hash, "hash-"); }
    void ttreeInsert(dbDatabase& db, dbFieldDescriptor& fd, oid_t id) override { enter(db, fd, id, Ttree, "ttree+"); }
    void ttreeRemove(dbDatabase& db, dbFieldDescriptor& fd, oid_t id) override { leave(db, fd, id, Ttree, "ttree-"); }
    void rtreeInsert(dbDatabase& db, dbFieldDescriptor& fd, oid_t id) override { enter(db, fd, id, Rtree, "rtree+"); }
    void rtreeRemove(dbDatabase& db, dbFieldDescriptor& fd, oid_t id) override { leave(db, fd, id, Rtree, "rtree-"); }
    // Only logs the call and leaves entries alone. The order of these lines against the index
    // lines shows when the store tells its cursors.
    void refreshCursors(dbDatabase& db, oid_t id, bool removed) override {
        log.push_back(std::string(removed ? "removed " : "changed ") + std::to_string(id));
    }

    // Looking up an index that was never used creates an empty map for it, so the result is an
    // empty set and not an error.
    std::set<oid_t> idsIn(const dbFieldDescriptor* fd, Kind kind) {
        std::set<oid_t> ids;
        for (const auto& e : entries[{fd, kind}]) ids.insert(e.first);
        return ids;
    }

private:
    // The key is taken from the stored record, so the store must write the new value before it
    // calls an insert hook. A second entry for the same id is reported and does not replace the
    // first key.
    void enter(dbDatabase& db, dbFieldDescriptor& fd, oid_t id, Kind kind, const std::string& what) {
        log.push_back(what + " " + fd.name + " " + std::to_string(id));
        const bool fresh = entries[{&fd, kind}].emplace(id, keyOf(db, fd, id)).second;
        EXPECT_TRUE(fresh) << id << " entered " << fd.name << " twice";
    }
    // The record must still hold the key it entered with. A store that wrote the new value first
    // and then called the remove hook would fail the comparison, since a real index could no
    // longer find the entry by its key.
    void leave(dbDatabase& db, dbFieldDescriptor& fd, oid_t id, Kind kind, const std::string& what) {
        log.push_back(what + " " + fd.name + " " + std::to_string(id));
        auto& index = entries[{&fd, kind}];
        auto it = index.find(id);
        if (it == index.end()) {
            ADD_FAILURE() << id << " left " << fd.name << " without being in it";
            // The failure above does not end the function, and the iterator must not be
            // dereferenced when it is the end of the map.
            return;
        }
        EXPECT_EQ(it->second, keyOf(db, fd, id)) << id << " left " << fd.name << " under another key";
        index.erase(it);
    }
};

class Records : public testing::Test {
protected:
    explicit Records(uint64_t initialIndexSize = 0) : storage(initialIndexSize), db(storage.db) {}
    void SetUp() override {
        storage.attach(ownerTable);
        storage.attach(targetTable);
        storage.attach(shapeTable);
        // Set before a test adds its first record, so IndexModel sees each entry from the start
        // and its maps begin empty together with the tables.
        testStorage(db).storageHooks = &hooks;
        // Commits the attached tables, so a test starts from a committed state with no records in
        // it.
        storage.checkpoint();
    }

    // A ref of 0 means no target. serial stays 0 here, because the store assigns it from the
    // table's counter.
    oid_t insertOwner(const char* code, const char16_t* note, oid_t ref = 0) {
        Owner o{};
        o.code = code;
        o.note = note;
        o.ref = dbReference<Target>(ref);
        dbAnyReference id;
        db.addRecord(&ownerTable, &id, &o);
        return id.getOid();
    }
    oid_t insertTarget(const char* name, std::vector<oid_t> owners = {}) {
        Target t{};
        t.name = name;
        t.text = u"";
        t.owners.assign(referencesTo(owners).data(), owners.size());
        dbAnyReference id;
        db.addRecord(&targetTable, &id, &t);
        return id.getOid();
    }
    // The text pointers in the result lead into the stored record, so read them before a later
    // change can move or overwrite that record.
    Owner fetchOwner(oid_t id) {
        Owner o{};
        dbFieldDescriptor::fetchRecordFields(ownerTable.columns, &o, testStorage(db).getObject(id));
        return o;
    }
    // Copies the elements out as plain ids, which relies on a dbReference being laid out as a
    // single oid_t. The copy stays valid after t is gone.
    std::vector<oid_t> ownersOf(oid_t target) {
        Target t{};
        dbFieldDescriptor::fetchRecordFields(targetTable.columns, &t, testStorage(db).getObject(target));
        return std::vector<oid_t>(reinterpret_cast<const oid_t*>(t.owners.base()),
                                  reinterpret_cast<const oid_t*>(t.owners.base()) + t.owners.length());
    }
    // The chain from firstRow along next, checking every prev on the way.
    std::vector<oid_t> chain(const dbTableDescriptor& table) {
        std::vector<oid_t> ids;
        // The first record must have a prev of 0, so the walk starts with that value.
        oid_t prev = 0;
        // The limit on the size ends the walk if a broken next link forms a loop. In the step,
        // prev takes the current id before id moves on to the next record.
        for (oid_t id = storage.row(table)->firstRow; id != 0 && ids.size() <= 100000;
             prev = id, id = testStorage(db).getRow(id)->next) {
            EXPECT_EQ(testStorage(db).getRow(id)->prev, prev) << "prev of " << id;
            ids.push_back(id);
        }
        // An empty table must have 0 in lastRow, not the id of a record that has been removed.
        EXPECT_EQ(storage.row(table)->lastRow, ids.empty() ? 0 : ids.back());
        return ids;
    }
    // Follows prev from lastRow and then reverses the result, so it can be compared with the same
    // expected list as chain().
    std::vector<oid_t> chainBackwards(const dbTableDescriptor& table) {
        std::vector<oid_t> ids;
        for (oid_t id = storage.row(table)->lastRow; id != 0 && ids.size() <= 100000;
             id = testStorage(db).getRow(id)->prev) {
            ids.push_back(id);
        }
        std::reverse(ids.begin(), ids.end());
        return ids;
    }

    // Must be declared before db: members are initialised in declaration order, and db is bound to
    // storage.db.
    TestStorage storage;
    dbDatabase& db;
    IndexModel hooks;
};

TEST_F(Records, TheOnlyRecordOfATableHeadsAndEndsItsChainAndItsIdComesBack) {
    const oid_t id = insertOwner("a", u"first");
    dbTable* row = storage.row(ownerTable);
    EXPECT_EQ(row->firstRow, id);
    EXPECT_EQ(row->lastRow, id);
    EXPECT_EQ(row->nRows, 1);
    EXPECT_EQ(testStorage(db).getRow(id)->next, 0u);
    EXPECT_EQ(testStorage(db).getRow(id)->prev, 0u);

    testStorage(db).removeRecord(&ownerTable, id);
    EXPECT_EQ(row->firstRow, 0u);
    EXPECT_EQ(row->lastRow, 0u);
    EXPECT_EQ(row->nRows, 0);
    EXPECT_EQ(row->count, 1) << "the autoincrement counter never goes back";
    EXPECT_EQ(insertOwner("b", u"second"), id) << "a freed id is handed out again";
    // The counter went to 1 with the first insert and stayed there through the removal, so the
    // reused id carries serial 2.
    EXPECT_EQ(fetchOwner(id).serial, 2);
}

TEST_F(Records, RemovingFirstMiddleAndLastKeepsTheChainLinkedBothWays) {
    struct Case {
        const char* name;
        int removed;  // index into the five records
    };
    const Case cases[] = {{"first", 0}, {"middle", 2}, {"last", 4}};
    for (const Case& c : cases) {
        std::vector<oid_t> ids;
        for (int i = 0; i < 5; i++) ids.push_back(insertOwner("k", u"text"));
        testStorage(db).removeRecord(&ownerTable, ids[c.removed]);
        // What is left is the expected chain. With index 2 removed, records 1 and 3 must now point
        // at each other through next and prev.
        ids.erase(ids.begin() + c.removed);
        EXPECT_EQ(chain(ownerTable), ids) << c.name;
        EXPECT_EQ(chainBackwards(ownerTable), ids) << c.name;
        EXPECT_EQ(storage.row(ownerTable)->nRows, 4) << c.name;
        // Empties the table for the next case. With the four records left in place, the second
        // case would count 4 + 5 - 1 = 8 rows instead of 4.
        for (oid_t id : ids) testStorage(db).removeRecord(&ownerTable, id);
        EXPECT_TRUE(chain(ownerTable).empty()) << c.name;
    }
}

TEST_F(Records, UpdatingACommittedRecordLeavesTheCommittedBytesAlone) {
    const oid_t id = insertOwner("code", u"before");
    // Without this commit the record would still belong to the running transaction, and an update
    // would have no committed bytes to preserve.
    storage.checkpoint();
    const uint32_t committed = storage.committedEntry(id);

    Owner o = fetchOwner(id);  // its texts point into the committed record
    o.note = u"after";
    testStorage(db).updateRecord(id, &ownerTable, &o);
    EXPECT_NE(storage.workingEntry(id), committed) << "a committed record is copied first";
    EXPECT_EQ(storage.committedEntry(id), committed);
    Owner old{};
    // Decodes the record straight from its committed offset, because a lookup by id would lead to
    // the working copy.
    dbFieldDescriptor::fetchRecordFields(ownerTable.columns, &old, testStorage(db).baseAddress + committed);
    EXPECT_EQ(wideOf(old.note), u"before");
    EXPECT_EQ(wideOf(fetchOwner(id).note), u"after");
    EXPECT_STREQ(fetchOwner(id).code, "code") << "a text that pointed into the old place";

    // Changed again in the same transaction, at the same size: in place.
    const uint32_t copy = storage.workingEntry(id);
    // o.code now points into the very record that the update rewrites in place, and o.note changes
    // from one text of five units to another, so the size stays the same.
    o = fetchOwner(id);
    o.note = u"again";
    testStorage(db).updateRecord(id, &ownerTable, &o);
    EXPECT_EQ(storage.workingEntry(id), copy);
    EXPECT_EQ(wideOf(fetchOwner(id).note), u"again");
}

// A reader of the committed state (or of it while a dead writer's work waits
// for recovery) must walk exactly the committed chain, in every access type.
TEST_F(Records, AppendingCopiesTheCommittedLastRecord) {
    for (auto access : {dbDatabase::accessReadWrite, dbDatabase::accessConcurrentUpdate}) {
        SCOPED_TRACE(int(access));
        testStorage(db).accessType = access;
        const oid_t first = insertOwner("a", u"");
        storage.checkpoint();
        const uint32_t committed = storage.committedEntry(first);
        const oid_t second = insertOwner("b", u"");
        EXPECT_NE(storage.workingEntry(first), committed);
        // The committed copy must still end the chain. If the append had written its next link in
        // place, a reader of the committed state would follow it to a record that was never
        // committed.
        EXPECT_EQ(reinterpret_cast<dbRecord*>(testStorage(db).baseAddress + committed)->next, 0u);
        EXPECT_EQ(chain(ownerTable), (std::vector<oid_t>{first, second}));
        // Both records go and the removal is committed, so the next access type also starts with
        // an empty table.
        testStorage(db).removeRecord(&ownerTable, first);
        testStorage(db).removeRecord(&ownerTable, second);
        storage.checkpoint();
    }
    testStorage(db).accessType = dbDatabase::accessReadWrite;
}

// Owner.ref hashed and indexed for one test: inverse maintenance changes it.
class IndexedReference : public Records {
protected:
    // ref is put at the head of both index lists before the base class attaches the table, so the
    // table is attached with the extra indexes already described.
    void SetUp() override {
        ref->indexFlags |= fieldHashed | fieldIndexed;
        ref->nextHashedField = ownerTable.hashedFields;
        ownerTable.hashedFields = ref;
        ref->nextIndexedField = ownerTable.indexedFields;
        ownerTable.indexedFields = ref;
        Records::SetUp();
    }
    // The descriptors are globals shared with the other tests, so the change has to be undone. The
    // heads are restored from ref's own links, which works while ref is still first in both lists
    // and must happen before those links are cleared.
    void TearDown() override {
        ownerTable.hashedFields = ref->nextHashedField;
        ownerTable.indexedFields = ref->nextIndexedField;
        ref->nextHashedField = ref->nextIndexedField = nullptr;
        ref->indexFlags &= ~uint32_t(fieldHashed | fieldIndexed);
    }
    // at() throws when the id is not in the index, so a missing entry fails the test instead of
    // comparing as an empty key.
    std::string keyIn(IndexModel::Kind kind, oid_t id) { return hooks.entries[{ref, kind}].at(id); }
    // The four bytes of an id as they lie in memory, which is the form keyOf returns for a stored
    // reference.
    static std::string key(oid_t id) { return std::string(reinterpret_cast<const char*>(&id), 4); }

    dbFieldDescriptor* ref = column(ownerTable, "ref");
};

TEST_F(IndexedReference, AReferenceSetByItsInverseLeavesAndReentersItsIndexes) {
    const oid_t t1 = insertTarget("t1");
    const oid_t a = insertOwner("a", u"", t1);
    const oid_t t2 = insertTarget("t2", {a});  // takes a from t1
    // IndexModel has also checked the way here: a had to leave both indexes while its record still
    // held t1, and enter again once it held t2.
    EXPECT_EQ(keyIn(IndexModel::Hash, a), key(t2));
    EXPECT_EQ(keyIn(IndexModel::Ttree, a), key(t2));
    testStorage(db).removeRecord(&targetTable, t2);  // a's reference becomes null
    // A null reference stays in the indexes, under the key 0, and is not dropped from them.
    EXPECT_EQ(keyIn(IndexModel::Hash, a), key(0));
    EXPECT_EQ(keyIn(IndexModel::Ttree, a), key(0));
    testStorage(db).removeRecord(&ownerTable, a);
    EXPECT_TRUE(hooks.idsIn(ref, IndexModel::Hash).empty());
    EXPECT_TRUE(hooks.idsIn(ref, IndexModel::Ttree).empty());
}

TEST_F(Records, RecordsOnAClosedDatabaseOrAtFreedIdsAreRefused) {
    // Adding and removing a record yields an id that was valid once and is now free.
    const oid_t id = insertOwner("a", u"");
    testStorage(db).removeRecord(&ownerTable, id);
    Owner o{};
    try {
        testStorage(db).updateRecord(id, &ownerTable, &o);
        ADD_FAILURE() << "updated a freed id";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::DeletedObject));
    }
    EXPECT_THROW(testStorage(db).removeRecord(&ownerTable, id), dbException);

    dbDatabaseTestAccess::setOpened(db, false);
    try {
        db.addRecord(&ownerTable, nullptr, &o);
        ADD_FAILURE() << "inserted into a closed database";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::AssertionFailed));
        EXPECT_NE(std::string(e.getMessage()).find(":opened"), std::string::npos) << e.getMessage();
    }
    EXPECT_THROW(testStorage(db).updateRecord(id, &ownerTable, &o), dbException);
    // Put back before the fixture is torn down, so that the storage finds the database in the
    // state it set up.
    dbDatabaseTestAccess::setOpened(db, true);
}

TEST_F(Records, IndexesSeeInsertsChangedKeysAndRemovesOnly) {
    Shape s{};
    s.key = 7;
    s.area = {{0, 0, 10, 10}};
    s.label = "one";
    dbAnyReference ref;
    db.addRecord(&shapeTable, &ref, &s);
    const oid_t id = ref.getOid();
    const std::string n = std::to_string(id);
    // The lists are newest first: key is hashed; area, then key, indexed.
    EXPECT_EQ(hooks.log, (std::vector<std::string>{"hash+1 key " + n, "rtree+ area " + n, "ttree+ key " + n}));

    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*change)(Shape&);
        std::vector<std::string> calls;  // "%s" stands for the id
    };
    const Case cases[] = {
        {"label only", [](Shape& x) { x.label = "a much longer label than before"; }, {"changed %s"}},
        {"key",
         [](Shape& x) { x.key = 8; },
         {"hash- key %s", "ttree- key %s", "hash+1 key %s", "ttree+ key %s", "changed %s"}},
        {"area", [](Shape& x) { x.area.box[2] = 20; }, {"rtree- area %s", "rtree+ area %s", "changed %s"}},
    };
    for (const Case& c : cases) {
        hooks.log.clear();
        // Fetched afresh for each case, so the changes add up: when area changes, key is already
        // 8, and it must not be indexed again.
        Shape x{};
        dbFieldDescriptor::fetchRecordFields(shapeTable.columns, &x, testStorage(db).getObject(id));
        c.change(x);
        testStorage(db).updateRecord(id, &shapeTable, &x);
        std::vector<std::string> expected;
        // call is a copy, so the placeholder is replaced without touching the case table. For id
        // 12, "hash- key %s" becomes "hash- key 12".
        for (std::string call : c.calls) expected.push_back(call.replace(call.find("%s"), 2, n));
        EXPECT_EQ(hooks.log, expected) << c.name;
    }
    // The mark lives in the descriptor, which all records of the table share, so one left behind
    // would still be set when the next record is updated.
    for (dbFieldDescriptor* fd = shapeTable.firstField; fd != nullptr; fd = fd->nextField) {
        EXPECT_FALSE(fd->attributes & fieldKeyChanged) << fd->name << " still marked";
    }

    hooks.log.clear();
    testStorage(db).removeRecord(&shapeTable, id);
    // The index entries go first, while the record can still be read for its keys, and the cursors
    // are told last.
    EXPECT_EQ(hooks.log,
              (std::vector<std::string>{"hash- key " + n, "rtree- area " + n, "ttree- key " + n, "removed " + n}));
}

TEST_F(Records, InverseReferencesFollowInsertUpdateAndRemove) {
    const oid_t t1 = insertTarget("t1");
    const oid_t t2 = insertTarget("t2");
    const oid_t a = insertOwner("a", u"", t1);
    const oid_t b = insertOwner("b", u"", t1);
    // New owners are appended, so the array follows the order of insertion.
    EXPECT_EQ(ownersOf(t1), (std::vector<oid_t>{a, b}));

    hooks.log.clear();
    Owner o = fetchOwner(a);
    o.ref = dbReference<Target>(t2);
    testStorage(db).updateRecord(a, &ownerTable, &o);
    EXPECT_EQ(ownersOf(t1), (std::vector<oid_t>{b}));
    EXPECT_EQ(ownersOf(t2), (std::vector<oid_t>{a}));
    // Both targets change as a side effect of updating a, and their cursors are refreshed too: the
    // old target, then the new one, then the owner itself.
    const std::vector<std::string> refreshed = {"changed " + std::to_string(t1), "changed " + std::to_string(t2),
                                                "changed " + std::to_string(a)};
    std::vector<std::string> refreshes;
    for (const std::string& call : hooks.log) {
        // A search limited to position 0 is a prefix test, so it picks out the cursor lines and
        // passes over index lines.
        if (call.rfind("changed", 0) == 0) refreshes.push_back(call);
    }
    EXPECT_EQ(refreshes, refreshed);

    // A target that takes an owner takes it from the owner's old target.
    const oid_t t3 = insertTarget("t3", {b, a});
    EXPECT_EQ(fetchOwner(a).ref.getOid(), t3);
    EXPECT_EQ(fetchOwner(b).ref.getOid(), t3);
    EXPECT_TRUE(ownersOf(t1).empty());
    EXPECT_TRUE(ownersOf(t2).empty());

    testStorage(db).removeRecord(&targetTable, t3);
    // Removing a target clears the references to it but leaves the owners in their table.
    EXPECT_EQ(fetchOwner(a).ref.getOid(), 0u);
    EXPECT_EQ(fetchOwner(b).ref.getOid(), 0u);

    // An owner referring to the same target twice over the array keeps both.
    Target t{};
    dbFieldDescriptor::fetchRecordFields(targetTable.columns, &t, testStorage(db).getObject(t1));
    // Sets the relation from the target's side: a has a null ref after t3 went, and listing it in
    // t1 must write t1 into a. Removing a must then take it out of the array again.
    std::vector<dbReference<Owner>> refs = {dbReference<Owner>(a)};
    t.owners.assign(refs.data(), refs.size());
    testStorage(db).updateRecord(t1, &targetTable, &t);
    EXPECT_EQ(fetchOwner(a).ref.getOid(), t1);
    testStorage(db).removeRecord(&ownerTable, a);
    EXPECT_TRUE(ownersOf(t1).empty());
}

TEST_F(Records, CascadeDeleteRemovesATargetWithItsLastOwner) {
    dbFieldDescriptor* ref = column(ownerTable, "ref");
    // Set on the global descriptor for this test alone, so it is cleared again at the end.
    ref->indexFlags |= fieldCascadeDelete;
    const oid_t shared = insertTarget("shared");
    const oid_t single = insertTarget("single");
    const oid_t a = insertOwner("a", u"", shared);
    const oid_t b = insertOwner("b", u"", shared);
    const oid_t c = insertOwner("c", u"", single);

    testStorage(db).removeRecord(&ownerTable, a);
    EXPECT_EQ(ownersOf(shared), (std::vector<oid_t>{b})) << "another owner is left";
    // c was the one owner of single, so the target goes with it: it leaves the table's chain, and
    // its id no longer gives an object.
    testStorage(db).removeRecord(&ownerTable, c);
    EXPECT_EQ(chain(targetTable), (std::vector<oid_t>{shared}));
    EXPECT_THROW(testStorage(db).getObject(single), dbException);
    ref->indexFlags &= ~uint32_t(fieldCascadeDelete);
}

// ---- a random sequence against a model ----

struct OwnerState {
    int32_t serial;
    std::string code;
    std::u16string note;
    // 0 when the owner has no target.
    oid_t ref;
};
struct TargetState {
    std::string name;
    std::u16string text;
    // The order counts: verify() compares this list with the stored array element by element.
    std::vector<oid_t> owners;
};

class RandomSequence : public Records {
protected:
    // The fixed seed repeats the same sequence in each run, so a failing step can be reached
    // again. mt19937 gives the same numbers with any standard library, and below() avoids the
    // distributions, whose results may differ.
    std::mt19937 rng{20261216};
    std::map<oid_t, OwnerState> owners;
    std::map<oid_t, TargetState> targets;
    // The ids in chain order: an insert appends at the end, and a removal closes the gap.
    std::vector<oid_t> ownerOrder, targetOrder;
    // Counts inserts and is not lowered by removals, just like the table's autoincrement counter
    // it is compared with.
    int32_t ownersInserted = 0;

    // Returns 0 to n - 1. n must be above zero, as the remainder is undefined for 0.
    int below(int n) { return int(rng() % unsigned(n)); }
    // Gives an empty text, 0 to 11 units, 40 to 239 or 600 to 2399, with equal chances for the
    // four ranges, so updates can both grow and shrink a record by a lot.
    size_t textLength() {
        switch (below(4)) {
            case 0: return 0;
            case 1: return size_t(below(12));
            case 2: return size_t(40 + below(200));
            default: return size_t(600 + below(1800));
        }
    }
    std::string text() {
        std::string s(textLength(), ' ');
        for (char& ch : s) ch = char('a' + below(26));
        return s;
    }
    std::u16string wide() {
        static const char16_t units[] = u"xyz\u4e2d\u6587\u652f\u7968\u00e9";
        std::u16string s(textLength(), u' ');
        // units has 8 characters and a terminator, 18 bytes in all, so the bound is 18 / 2 - 1 =
        // 8. The terminator is never picked; inside a text it would cut the text short when read
        // back.
        for (char16_t& ch : s) ch = units[below(int(sizeof units / 2 - 1))];
        return s;
    }
    template <class Map>
    oid_t pick(const Map& m) {
        // The map must not be empty, since below(0) is undefined; callers check this first.
        auto it = m.begin();
        std::advance(it, below(int(m.size())));
        return it->first;
    }
    oid_t targetOrNone() { return targets.empty() || below(5) == 0 ? 0 : pick(targets); }
    void lose(oid_t target, oid_t owner) {
        auto& list = targets.at(target).owners;
        auto it = std::find(list.rbegin(), list.rend(), owner);
        ASSERT_NE(it, list.rend()) << "model: " << owner << " not an owner of " << target;
        // Turns the reverse iterator into a forward one to the same element. In {4, 7, 9} with
        // owner 7, the next reverse step stands on 4, and its base() is the element after it, 7.
        list.erase(std::next(it).base());
    }
    // The model's side of `owner` now referring to `target` from a target's array.
    void takeOver(oid_t target, oid_t owner) {
        const oid_t old = owners.at(owner).ref;
        // An owner already at this target has nothing to leave. Only the old list is changed here;
        // the caller sets the list of the new target.
        if (old != 0 && old != target) lose(old, owner);
        owners.at(owner).ref = target;
    }

    void insertOwner() {
        // The serial is predicted before the store assigns it, so verify() can detect a skipped or
        // repeated number.
        OwnerState s{++ownersInserted, text(), wide(), targetOrNone()};
        Owner o{};
        o.code = s.code.c_str();
        o.note = s.note.c_str();
        o.ref = dbReference<Target>(s.ref);
        dbAnyReference id;
        db.addRecord(&ownerTable, &id, &o);
        // Mirrors the store, which appends a new owner to the end of its target's array.
        if (s.ref != 0) targets.at(s.ref).owners.push_back(id.getOid());
        owners[id.getOid()] = s;
        ownerOrder.push_back(id.getOid());
    }
    void updateOwner() {
        const oid_t id = pick(owners);
        // A copy, so owners[id] still holds the old reference when the lists are adjusted after
        // the update.
        OwnerState next = owners[id];
        Owner o{};
        dbFieldDescriptor::fetchRecordFields(ownerTable.columns, &o, testStorage(db).getObject(id));
        // The assignment yields next.note itself, so the pointer stays valid until the update is
        // done. If the text is not changed, o.note keeps pointing into the stored record.
        if (below(2)) o.note = (next.note = wide()).c_str();
        if (below(3) == 0) o.code = (next.code = text()).c_str();
        if (below(2)) o.ref = dbReference<Target>(next.ref = targetOrNone());
        testStorage(db).updateRecord(id, &ownerTable, &o);
        const oid_t old = owners[id].ref;
        // With the same target the owner keeps its place in the array. With another one it is
        // taken from the old list and appended to the new.
        if (old != next.ref) {
            if (old != 0) lose(old, id);
            if (next.ref != 0) targets.at(next.ref).owners.push_back(id);
        }
        owners[id] = next;
    }
    void removeOwner() {
        const oid_t id = pick(owners);
        testStorage(db).removeRecord(&ownerTable, id);
        // Needs the owner's state, so it comes before the erase.
        if (owners[id].ref != 0) lose(owners[id].ref, id);
        owners.erase(id);
        ownerOrder.erase(std::find(ownerOrder.begin(), ownerOrder.end(), id));
    }
    // Keeps about two in three of the given owners in their order, then tries up to two random
    // ones, skipping duplicates because an owner has a single reference. A dropped owner can come
    // back at the end: {3, 5, 8} may become {5, 8, 3}.
    std::vector<oid_t> someOwners(std::vector<oid_t> keep) {
        std::vector<oid_t> list;
        for (oid_t o : keep) {
            if (below(3) != 0) list.push_back(o);
        }
        for (int n = below(3); n > 0 && !owners.empty(); n--) {
            const oid_t o = pick(owners);
            if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
        }
        return list;
    }
    void insertTarget() {
        TargetState s{text(), wide(), someOwners({})};
        Target t{};
        t.name = s.name.c_str();
        t.text = s.text.c_str();
        const std::vector<dbReference<Owner>> refs = referencesTo(s.owners);
        t.owners.assign(refs.data(), refs.size());
        dbAnyReference ref;
        db.addRecord(&targetTable, &ref, &t);
        const oid_t id = ref.getOid();
        targets[id] = TargetState{s.name, s.text, {}};
        // Takes the owners from their former targets one by one. The new target then gets its list
        // as a whole, in the order of the array that was inserted.
        for (oid_t o : s.owners) takeOver(id, o);
        targets[id].owners = s.owners;
        targetOrder.push_back(id);
    }
    void updateTarget() {
        const oid_t id = pick(targets);
        TargetState next = targets[id];
        Target t{};
        dbFieldDescriptor::fetchRecordFields(targetTable.columns, &t, testStorage(db).getObject(id));
        if (below(2)) t.text = (next.text = wide()).c_str();
        if (below(4) == 0) t.name = (next.name = text()).c_str();
        // Declared outside the block, so the elements still exist when updateRecord runs.
        std::vector<dbReference<Owner>> refs;
        if (below(2)) {
            next.owners = someOwners(next.owners);
            refs = referencesTo(next.owners);
            t.owners.assign(refs.data(), refs.size());
        }
        testStorage(db).updateRecord(id, &targetTable, &t);
        const std::vector<oid_t> old = targets[id].owners;
        // Only the difference between the lists matters. From {1, 2} to {2, 3}, owner 1 gets a
        // null reference, 3 is taken over from its old target, and 2 is left as it is.
        for (oid_t o : old) {
            if (std::find(next.owners.begin(), next.owners.end(), o) == next.owners.end()) owners.at(o).ref = 0;
        }
        for (oid_t o : next.owners) {
            if (std::find(old.begin(), old.end(), o) == old.end()) takeOver(id, o);
        }
        targets[id] = next;
    }
    void removeTarget() {
        const oid_t id = pick(targets);
        testStorage(db).removeRecord(&targetTable, id);
        // The owners outlive the target and lose only their reference, so this must run before the
        // target's list is erased.
        for (oid_t o : targets[id].owners) owners.at(o).ref = 0;
        targets.erase(id);
        targetOrder.erase(std::find(targetOrder.begin(), targetOrder.end(), id));
    }

    void verify(int step) {
        SCOPED_TRACE("after step " + std::to_string(step));
        ASSERT_EQ(chain(ownerTable), ownerOrder);
        ASSERT_EQ(chainBackwards(ownerTable), ownerOrder);
        ASSERT_EQ(chain(targetTable), targetOrder);
        ASSERT_EQ(chainBackwards(targetTable), targetOrder);
        EXPECT_EQ(storage.row(ownerTable)->nRows, int32_t(owners.size()));
        EXPECT_EQ(storage.row(targetTable)->nRows, int32_t(targets.size()));
        EXPECT_EQ(storage.row(ownerTable)->count, ownersInserted);

        std::set<oid_t> ownerIds, targetIds;
        for (const auto& [id, s] : owners) {
            ownerIds.insert(id);
            const Owner o = fetchOwner(id);
            ASSERT_EQ(o.serial, s.serial) << id;
            ASSERT_EQ(std::string(o.code), s.code) << id;
            ASSERT_EQ(wideOf(o.note), s.note) << id;
            ASSERT_EQ(o.ref.getOid(), s.ref) << id;
            // The stored state itself: the target lists this owner once.
            if (s.ref != 0) {
                const std::vector<oid_t> list = ownersOf(s.ref);
                // Exactly one entry: 0 would be a lost inverse reference, 2 a repeated one.
                ASSERT_EQ(std::count(list.begin(), list.end(), id), 1) << id << " in " << s.ref;
            }
        }
        for (const auto& [id, s] : targets) {
            targetIds.insert(id);
            Target t{};
            dbFieldDescriptor::fetchRecordFields(targetTable.columns, &t, testStorage(db).getObject(id));
            ASSERT_EQ(std::string(t.name), s.name) << id;
            ASSERT_EQ(wideOf(t.text), s.text) << id;
            ASSERT_EQ(ownersOf(id), s.owners) << id;
            for (oid_t o : s.owners) ASSERT_EQ(fetchOwner(o).ref.getOid(), id) << o;
        }
        // Compares just the ids. The keys are checked by IndexModel when an entry leaves its
        // index.
        EXPECT_EQ(hooks.idsIn(column(ownerTable, "code"), IndexModel::Hash), ownerIds);
        EXPECT_EQ(hooks.idsIn(column(targetTable, "name"), IndexModel::Ttree), targetIds);
    }

    // step is passed by reference, so a second run goes on counting where the first stopped and
    // the checkpoint and verify rhythm continues.
    void run(int steps, const int weights[6], int& step) {
        int total = 0;
        for (int i = 0; i < 6; i++) total += weights[i];
        for (int end = step + steps; step < end; step++) {
            // r falls into one of six ranges as wide as the weights. With 50, 20, 10, 8, 6, 6 and
            // r = 75, subtracting 50 and 20 leaves 5, which is below 10, so op is 2, an owner
            // update.
            int r = below(total), op = 0;
            while (r >= weights[op]) r -= weights[op++];
            // Updating or removing needs a record to pick, so with an empty table the step becomes
            // an insert into that table.
            if ((op == 2 || op == 4) && owners.empty()) op = 0;
            if ((op == 3 || op == 5) && targets.empty()) op = 1;
            switch (op) {
                case 0: insertOwner(); break;
                case 1: insertTarget(); break;
                case 2: updateOwner(); break;
                case 3: updateTarget(); break;
                case 4: removeOwner(); break;
                default: removeTarget(); break;
            }
            // A fatal assertion returns only from the function it stands in, so the flag has to be
            // tested here to stop the sequence.
            if (HasFatalFailure()) return;
            // The log is not read in this test and would grow with each step; the index maps must
            // stay, since verify() needs them.
            hooks.log.clear();
            // The periods 97 and 100 drift apart, so verification meets transactions of different
            // age: step 99 comes 3 steps after a checkpoint, step 199 comes 6 after one.
            if (step % 97 == 96) storage.checkpoint();
            if (step % 100 == 99) {
                verify(step);
                if (HasFatalFailure()) return;
            }
        }
    }
};

TEST_F(RandomSequence, ChainsCountsInverseReferencesAndFieldsMatchTheModel) {
    // Insert owner, insert target, update owner, update target, remove owner, remove target.
    const int growing[6] = {50, 20, 10, 8, 6, 6};
    // More weight on removing than on inserting, 25 to 20 for owners and 12 to 8 for targets, so
    // the second run tends to shrink the tables and reuse freed ids.
    const int mixed[6] = {20, 8, 20, 15, 25, 12};
    int step = 0;
    run(2400, growing, step);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(testStorage(db).workingRoot().indexCapacity, 9216u) << "the run went past the first index";
    run(2400, mixed, step);
    ASSERT_FALSE(HasFatalFailure());
    verify(step);
}

}  // namespace records_test

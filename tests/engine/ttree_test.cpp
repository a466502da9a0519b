// T-tree index: node filling and the right node of the 126th key, equal keys
// appended in place, leaf removal, range, prefix and LIKE-prefix searches,
// traversals with a cursor limit, removal of a record that is not there, purge
// and drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/array.h"
#include "engine/comparators.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/index_hooks.h"
#include "engine/query.h"
#include "engine/query_compiler.h"
#include "engine/reference.h"
#include "engine/search_context.h"
#include "engine/table_descriptor.h"
#include "engine/ttree.h"
#include "tests/engine/index_checks.h"
#include "tests/engine/storage_fixture.h"
#include "tests/support/database_test_access.h"

namespace ttree_test {

using index_test::Collected;
using index_test::searchInto;

// The application's view of a record. The descriptors below find each member by its offset, so a
// new or retyped member needs a matching entry in describeRow.
struct Row {
    int32_t key;
    const char* name;
    const char16_t* wide;
    dbArray<signed char> bytes;
};

// Gives each column an index, so one inserted record enters four trees. The name column also
// ignores case, which the text searches below depend on.
dbFieldDescriptor* describeRow() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Row, key), fieldIndexed));
    list = joinFieldLists(list, describeStringField(field<const char*>("name", offsetof(Row, name),
                                                                       fieldIndexed | fieldCaseInsensitive)));
    list =
        joinFieldLists(list, describeWStringField(field<const char16_t*>("wide", offsetof(Row, wide), fieldIndexed)));
    return joinFieldLists(
        list, describeByteArrayField(field<dbArray<signed char>>("bytes", offsetof(Row, bytes), fieldIndexed)));
}
// A single descriptor serves all tests in the file and outlives each database, so its tree ids are
// set anew for every test.
dbTableDescriptor rowTable("Row", nullptr, sizeof(Row), &describeRow);

dbFieldDescriptor* column(const char* name) { return index_test::columnNamed(rowTable, name); }

class Ttree : public testing::Test {
protected:
    // The reference is bound to a member of storage, so storage has to stay declared before db.
    Ttree() : db(storage.db) {}
    void SetUp() override {
        storage.attach(rowTable);
        // Each indexed field starts with an empty tree of its own. The trees exist before the
        // hooks are installed and before any record is added, because the hooks work on fd->tTree.
        for (dbFieldDescriptor* fd = rowTable.indexedFields; fd != nullptr; fd = fd->nextIndexedField) {
            fd->tTree = ttreeCreate(db);
        }
        dbInstallIndexHooks(db, hooks);
        storage.checkpoint();
    }
    // Members are destroyed in reverse order, so hooks goes before storage. Without this line the
    // database would keep a pointer to hooks that no longer exist.
    void TearDown() override { testStorage(db).storageHooks = nullptr; }

    oid_t insert(int32_t key, const char* name = "", const char16_t* wide = u"") {
        Row r{key, name, wide, {}};
        dbAnyReference ref;
        db.addRecord(&rowTable, &ref, &r);
        // Remembers the key by record id, so that results can be checked without reading the
        // records back through the code under test.
        keyOf[ref.getOid()] = key;
        return ref.getOid();
    }
    // `count` records whose 8-bit and wide texts are each made of up to three
    // random parts; the texts stay in `names` and `wides`, index i for the
    // i-th record, and the key of each comes from `key`.
    template <size_t N, size_t W, class Key>
    std::vector<oid_t> insertRandomTexts(std::mt19937& random, int count, const std::string (&nameParts)[N],
                                         const std::u16string (&wideParts)[W], Key key) {
        std::vector<oid_t> ids;
        for (int i = 0; i < count; i++) {
            std::string name;
            std::u16string wide;
            // Zero to three parts, the same number for both texts. Few different parts make many
            // equal and empty texts, which is what the order of equal keys and the range bounds
            // need.
            for (int k = int(random() % 4); k > 0; k--) {
                name += nameParts[random() % N];
                wide += wideParts[random() % W];
            }
            names.push_back(name);
            wides.push_back(wide);
            // The pointers come from the stored copies, not from the locals, which end with this
            // round. Appending to a deque leaves references to its existing elements valid.
            ids.push_back(insert(key(), names.back().c_str(), wides.back().c_str()));
        }
        return ids;
    }
    std::deque<std::string> names;  // stable: records were inserted from them
    std::deque<std::u16string> wides;

    // Records with keys 1..n inserted in ascending order; ids[k] has key k.
    std::vector<oid_t> ascending(int32_t n) {
        // One element more than n, so that the index equals the key. Element 0 is no record and
        // stays 0.
        std::vector<oid_t> ids(size_t(n) + 1, 0);
        for (int32_t k = 1; k <= n; k++) ids[size_t(k)] = insert(k);
        return ids;
    }
    // Reads the tree's header object; 0 means the tree has no node.
    oid_t root(const char* name = "key") {
        return reinterpret_cast<const dbTtree*>(testStorage(db).getInternalObject(column(name)->tTree))->root;
    }
    // The reference points into the database's storage. Tests look a node up again after a change
    // instead of keeping an old reference.
    const dbTtreeNode& node(oid_t id) {
        return *reinterpret_cast<const dbTtreeNode*>(testStorage(db).getInternalObject(id));
    }
    std::vector<int32_t> keysOf(const std::vector<oid_t>& ids) {
        std::vector<int32_t> keys;
        // An id that was never recorded would show up as key 0, so code that adds records without
        // insert has to fill keyOf itself.
        for (oid_t id : ids) keys.push_back(keyOf[id]);
        return keys;
    }
    // The keys a range search of the key field from low to high (inclusive)
    // gives, in the order found.
    std::vector<int32_t> keysBetween(int32_t low, bool lowInclusive, int32_t high) {
        Collected out;
        dbSearchContext sc = searchInto(out, db, column("key"));
        // The context holds pointers to the bounds, which are this function's parameters and so
        // live until the search is over.
        sc.firstKey = &low;
        sc.firstKeyInclusion = lowInclusive;
        sc.lastKey = &high;
        sc.lastKeyInclusion = true;
        ttreeFind(db, column("key")->tTree, sc);
        return keysOf(out.ids);
    }
    void expectSound(const char* name = "key") {
        std::vector<oid_t> ids;
        // checkTtree returns an empty text for a sound tree and collects its record ids. Comparing
        // their number with the row count also catches a tree that is in order but has lost or
        // doubled an entry.
        EXPECT_EQ(index_test::checkTtree(db, *column(name), ids), "") << name;
        EXPECT_EQ(ids.size(), size_t(storage.row(rowTable)->nRows)) << name;
    }

    TestStorage storage;
    dbDatabase& db;
    dbIndexStorageHooks hooks;
    std::map<oid_t, int32_t> keyOf;
};

TEST_F(Ttree, The126thAscendingKeyGoesIntoANewRightNode) {
    const std::vector<oid_t> ids = ascending(125);
    ASSERT_NE(root(), 0u);
    EXPECT_EQ(node(root()).nItems, 125);
    EXPECT_EQ(node(root()).right, 0u);
    // Ends the first phase, so the insert below works on nodes that a checkpoint has already
    // passed.
    storage.checkpoint();

    const oid_t last = insert(126);
    const dbTtreeNode& r = node(root());
    // The full root keeps keys 1 to 125 and nothing moves. Key 126 becomes the only item of a new
    // right node, and the balance of 1 says that the right side is one level deeper.
    EXPECT_EQ(r.nItems, 125);
    EXPECT_EQ(r.item[0], ids[1]);
    ASSERT_NE(r.right, 0u);
    EXPECT_EQ(node(r.right).nItems, 1);
    EXPECT_EQ(node(r.right).item[0], last);
    EXPECT_EQ(r.balance, 1);
    expectSound();
}

TEST_F(Ttree, AKeyEqualToTheLastItemIsAppendedToANodeWithRoomDespiteARightSubtree) {
    std::vector<oid_t> ids = ascending(126);
    // A full node shrinks in place: the root keeps its right node.
    testStorage(db).removeRecord(&rowTable, ids[50]);
    ASSERT_EQ(node(root()).nItems, 124);
    ASSERT_NE(node(root()).right, 0u);
    // The root now holds 1 to 125 without 50, which is 124 items with key 125 at index 123. The
    // second 125 fits behind it at index 124, so it need not go to the right node that holds 126.
    const oid_t twin = insert(125);
    EXPECT_EQ(node(root()).nItems, 125);
    EXPECT_EQ(node(root()).item[124], twin);
    EXPECT_EQ(node(node(root()).right).nItems, 1) << "the right node is untouched";
    expectSound();
}

TEST_F(Ttree, RemovingTheOnlyItemOfALeafFreesItAndClearsTheParentsLink) {
    const std::vector<oid_t> ids = ascending(126);
    // The id is noted first, because after the removal the root no longer leads to it.
    const oid_t leaf = node(root()).right;
    storage.checkpoint();
    testStorage(db).removeRecord(&rowTable, ids[126]);
    EXPECT_EQ(node(root()).right, 0u);
    EXPECT_EQ(node(root()).balance, 0);
    // An unlinked node must also be given back: its entry in the working index has to carry the
    // free marker.
    EXPECT_NE(testStorage(db).workingIndex()[leaf] & dbFreeHandleMarker, 0u) << "the leaf's id is free";
    expectSound();
}

TEST_F(Ttree, RangeSearchGivesTheKeysBetweenItsBoundsInAscendingOrder) {
    // 1..20 in a shuffled order, and 1..400 over many nodes.
    struct Range {
        const char* what;
        // A null pointer leaves that side open. The bounds are therefore passed as addresses of
        // the named constants below, one of which, k7, serves as both ends of the search for a
        // single key.
        const int32_t* low;
        bool lowInclusive;
        const int32_t* high;
        bool highInclusive;
        std::vector<int32_t> expected;  // for 1..20
    };
    const int32_t k5 = 5, k10 = 10, k3 = 3, k18 = 18, k7 = 7, k0 = 0, k21 = 21;
    const Range ranges[] = {
        {"> 5 and <= 10", &k5, false, &k10, true, {6, 7, 8, 9, 10}},
        {">= 5 and < 10", &k5, true, &k10, false, {5, 6, 7, 8, 9}},
        {"< 3", nullptr, false, &k3, false, {1, 2}},
        {">= 18", &k18, true, nullptr, false, {18, 19, 20}},
        {"= 7", &k7, true, &k7, true, {7}},
        {"< 0", nullptr, false, &k0, false, {}},
        {"> 21", &k21, false, nullptr, false, {}},
    };
    std::vector<int32_t> keys(20);
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (int32_t k : keys) insert(k);
    expectSound();
    for (const Range& r : ranges) {
        Collected out;
        dbSearchContext sc = searchInto(out, db, column("key"));
        sc.firstKey = r.low;
        sc.firstKeyInclusion = r.lowInclusive;
        sc.lastKey = r.high;
        sc.lastKeyInclusion = r.highInclusive;
        // True means that no found record was refused; finding nothing is no failure either.
        EXPECT_TRUE(ttreeFind(db, column("key")->tTree, sc));
        EXPECT_EQ(keysOf(out.ids), r.expected) << r.what;
        // Comparing the offered count as well shows that the tree does the bounding. The collector
        // is not handed extra records to turn away.
        EXPECT_EQ(out.offered, int(r.expected.size())) << r.what << ": nothing beyond the bound is offered";
    }
}

TEST_F(Ttree, RangeSearchStartsAtEveryPositionOfANode) {
    // 1..600 over nodes of various fill: a range starting at each key (or
    // just after it) starts at a node's first, second, middle or last item,
    // or between two nodes.
    std::vector<int32_t> keys(600);
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    for (int32_t k : keys) insert(k);
    expectSound();
    // Runs from one below the smallest key to one above the greatest, so starts outside the tree
    // are covered too.
    for (int32_t low = 0; low <= 601; low++) {
        for (const bool lowInclusive : {true, false}) {
            const int32_t high = low + 2;
            std::vector<int32_t> expected;
            // From 5 the inclusive range is 5, 6, 7 and the exclusive one 6, 7. At the top end 600
            // gives just 600 or nothing, since keys outside 1 to 600 are dropped below.
            for (int32_t k = lowInclusive ? low : low + 1; k <= high; k++) {
                if (k >= 1 && k <= 600) expected.push_back(k);
            }
            EXPECT_EQ(keysBetween(low, lowInclusive, high), expected)
                << "from " << low << (lowInclusive ? " on" : " exclusive");
        }
    }
}

TEST_F(Ttree, RangeSearchOverManyNodesWithEqualKeys) {
    // Keys 0..99, four records each, inserted in a shuffled order.
    std::vector<int32_t> keys;
    for (int32_t k = 0; k < 400; k++) keys.push_back(k % 100);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    for (int32_t k : keys) insert(k);
    expectSound();
    const int32_t low = 37, high = 61;
    Collected out;
    dbSearchContext sc = searchInto(out, db, column("key"));
    sc.firstKey = &low;
    sc.firstKeyInclusion = true;
    sc.lastKey = &high;
    sc.lastKeyInclusion = false;
    ttreeFind(db, column("key")->tTree, sc);
    std::vector<int32_t> expected;
    // The 24 keys from 37 to 60 with four records each make 96 results. Keys are compared instead
    // of ids, because the order among equal keys is left open.
    for (int32_t k = 37; k < 61; k++) expected.insert(expected.end(), 4, k);
    EXPECT_EQ(keysOf(out.ids), expected);
    // Walking all nodes would also give the right keys, so the probe count is what tells a descent
    // from a full walk.
    EXPECT_LT(sc.probes, 8) << "the search descends instead of visiting every node";
}

TEST_F(Ttree, TraversalsWithACursorLimitGiveTheSmallestOrGreatestKeys) {
    std::vector<int32_t> keys(300);
    std::iota(keys.begin(), keys.end(), 1);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    for (int32_t k : keys) insert(k);
    struct Case {
        const char* what;
        // The walks share one signature, so a table row can name the function to call.
        bool (*traverse)(dbDatabase&, oid_t, dbSearchContext&);
        size_t limit;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"backward", &ttreeTraverseBackward, 3, {300, 299, 298}},
        {"forward", &ttreeTraverseForward, 3, {1, 2, 3}},
        {"backward filtered without condition", &ttreeTraverseBackwardFiltered, 2, {300, 299}},
        {"forward filtered without condition", &ttreeTraverseForwardFiltered, 1, {1}},
    };
    for (const Case& c : cases) {
        Collected out;
        // The collector refuses to go on once it has this many records. The walk must pass the
        // refusal on as false and offer nothing further.
        out.limit = c.limit;
        dbSearchContext sc = searchInto(out, db, nullptr);
        EXPECT_FALSE(c.traverse(db, column("key")->tTree, sc)) << c.what << ": the refusal is reported";
        EXPECT_EQ(keysOf(out.ids), c.expected) << c.what;
        EXPECT_EQ(out.offered, int(c.limit)) << c.what << ": the walk stops at the refusal";
    }
    Collected all;
    dbSearchContext sc = searchInto(all, db, nullptr);
    EXPECT_TRUE(ttreeTraverseBackward(db, column("key")->tTree, sc));
    std::vector<int32_t> descending(keys.rbegin(), keys.rend());
    // Sorting through reverse iterators puts the smallest key last, so the vector runs from 300
    // down to 1.
    std::sort(descending.rbegin(), descending.rend());
    EXPECT_EQ(keysOf(all.ids), descending);
}

TEST_F(Ttree, TheConditionFiltersSearchesAndFilteredTraversalsButNotPlainOnes) {
    for (int32_t k = 1; k <= 300; k++) insert(k, k % 2 ? "odd" : "even");
    // The stored texts are "odd" and "even". The capitals match only because the name column was
    // described as case-insensitive.
    dbQuery odd("name = 'ODD'");  // the field has no case
    dbQueryCompiler compiler;
    ASSERT_TRUE(compiler.compile(&rowTable, odd));
    struct Case {
        const char* what;
        bool (*walk)(dbDatabase&, oid_t, dbSearchContext&);
        size_t limit;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"backward filtered", &ttreeTraverseBackwardFiltered, 3, {299, 297, 295}},
        {"forward filtered", &ttreeTraverseForwardFiltered, 2, {1, 3}},
        {"backward ignores the condition", &ttreeTraverseBackward, 2, {300, 299}},
        {"range search", &ttreeFind, 3, {11, 13, 15}},
    };
    // Every case gets this lower bound, but only the range search uses it: the forward traversal
    // still starts at 1. Key 10 is even and fails the condition, so 11 comes first whether or not
    // the bound is included.
    const int32_t low = 10;
    for (const Case& c : cases) {
        Collected out;
        out.limit = c.limit;
        dbSearchContext sc = searchInto(out, db, column("key"));
        sc.condition = odd.tree;
        sc.firstKey = &low;
        EXPECT_FALSE(c.walk(db, column("key")->tTree, sc)) << c.what;
        EXPECT_EQ(keysOf(out.ids), c.expected) << c.what;
    }
}

TEST_F(Ttree, TextSearchesCompareWithoutCaseAndStopAtTheEndOfThePrefix) {
    const char* names[] = {"aa", "AB", "abc", "Abd", "b", "ab", "ac", ""};
    std::map<std::string, oid_t> ids;
    // The map keeps "AB" and "ab" apart although the index treats them as equal, so each record
    // can be named below.
    for (const char* n : names) ids[n] = insert(0, n);
    expectSound("name");

    Collected like;
    dbSearchContext sc = searchInto(like, db, column("name"));
    sc.firstKey = "ab";
    sc.firstKeyInclusion = true;
    // Only the first two characters count in the comparison with "ab". The search begins at the
    // two equal keys, takes in "abc" and "Abd", and ends before "ac".
    sc.prefixLength = 2;
    ttreeFind(db, column("name")->tTree, sc);
    std::vector<oid_t> expected = {ids["AB"], ids["ab"], ids["abc"], ids["Abd"]};
    // The tree may give the two equal keys in either order, so that pair is sorted by id in the
    // expected and in the found list.
    std::sort(expected.begin(), expected.begin() + 2);
    std::vector<oid_t> found = like.ids;
    // The limit keeps the iterator inside the vector when fewer than two records were found. The
    // comparison then fails normally.
    std::sort(found.begin(), found.begin() + std::min<size_t>(2, found.size()));
    EXPECT_EQ(found, expected) << "LIKE 'ab%': equal keys first in either order, then abc, Abd";

    // The prefix search compares each stored text with its terminator: only
    // equal texts are found.
    Collected prefix;
    sc = searchInto(prefix, db, column("name"));
    // Both bounds are the same text. It finds "abc" without regard to case, but not the shorter
    // "ab".
    sc.firstKey = sc.lastKey = "ABC";
    sc.firstKeyInclusion = sc.lastKeyInclusion = true;
    ttreePrefixSearch(db, column("name")->tTree, sc);
    EXPECT_EQ(prefix.ids, std::vector<oid_t>{ids["abc"]});
}

TEST_F(Ttree, ArrayKeysOrderBySignedBytesThenByCount) {
    const std::vector<std::vector<signed char>> keys = {{1, 2}, {1}, {}, {-1}, {1, 2, 3}, {2}};
    std::vector<oid_t> ids;
    for (size_t i = 0; i < keys.size(); i++) {
        // The record is built here because insert always leaves bytes empty. Its position in the
        // list serves as its key, so the expected results below are positions.
        Row r{int32_t(i), "", u"", {}};
        r.bytes.assign(keys[i].data(), keys[i].size());
        dbAnyReference ref;
        db.addRecord(&rowTable, &ref, &r);
        ids.push_back(ref.getOid());
        keyOf[ref.getOid()] = int32_t(i);
    }
    expectSound("bytes");
    Collected all;
    dbSearchContext sc = searchInto(all, db, column("bytes"));
    ttreeTraverseForward(db, column("bytes")->tTree, sc);
    // In key order these are {}, {-1}, {1}, {1, 2}, {1, 2, 3} and {2}. An unsigned comparison
    // would put -1 last, and comparing the count first would put {2} before {1, 2}.
    EXPECT_EQ(keysOf(all.ids), (std::vector<int32_t>{2, 3, 1, 0, 4, 5}));

    const signed char one[] = {1}, two[] = {2};
    const dbArray<signed char> low(one, 1), high(two, 1);
    Collected range;
    sc = searchInto(range, db, column("bytes"));
    sc.firstKey = &low;
    sc.firstKeyInclusion = true;
    sc.lastKey = &high;
    sc.lastKeyInclusion = false;
    ttreeFind(db, column("bytes")->tTree, sc);
    // A longer array that starts with 1 lies above {1} and below {2}, so {1}, {1, 2} and {1, 2, 3}
    // are found and {2} itself is not.
    EXPECT_EQ(keysOf(range.ids), (std::vector<int32_t>{1, 0, 4})) << ">= {1} and < {2}";
}

TEST_F(Ttree, APrefixSearchOnAFieldThatIsNotTextFailsTheInternalCheck) {
    insert(1);
    Collected out;
    dbSearchContext sc = searchInto(out, db, column("key"));
    const int32_t key = 1;
    sc.firstKey = &key;
    // The key column holds 32-bit integers, for which a text prefix has no meaning. The call must
    // throw instead of returning a result.
    EXPECT_THROW(ttreePrefixSearch(db, column("key")->tTree, sc), dbException);
}

TEST_F(Ttree, RemovingARecordThatIsNotInTheTreeFailsTheInternalCheck) {
    // Records whose keys are below, inside and above the tree's keys, and an
    // id with a key the tree holds under another id.
    for (int32_t k = 10; k < 300; k++) insert(k);
    struct Case {
        const char* what;
        int32_t key;
    };
    const Case cases[] = {{"below every node's first item", 1}, {"between the items", 150}, {"above every key", 1000}};
    dbFieldDescriptor* fd = column("key");
    for (const Case& c : cases) {
        const oid_t id = insert(c.key);
        // The record itself stays in the table; only its entry in the key tree goes. The same call
        // repeated below then looks for an id the tree does not hold.
        ttreeRemove(db, fd->tTree, id, fd->type, fd->storedSize, fd->comparator, fd->storedOffset);
        try {
            ttreeRemove(db, fd->tTree, id, fd->type, fd->storedSize, fd->comparator, fd->storedOffset);
            ADD_FAILURE() << c.what << ": no check failed";
        } catch (const dbException& e) {
            // The internal check throws with NoError as its code, so the exception itself is the
            // sign of failure.
            EXPECT_EQ(e.code(), dbErrorCode::NoError) << c.what;
        }
        // Puts the entry back, because expectSound wants as many tree entries as the table has
        // rows. For key 150 the tree held another record with the same key all along.
        ttreeInsert(db, fd->tTree, id, fd->type, fd->storedSize, fd->comparator, fd->storedOffset);
        expectSound();
    }
}

TEST_F(Ttree, PurgeFreesEveryNodeAndDropTheHeader) {
    for (int32_t k = 0; k < 600; k++) insert(k % 37);
    std::vector<oid_t> nodes;
    // Collects the ids of all nodes before the purge, since the links between them cannot be
    // followed afterwards. A link of 0 means there is no child.
    std::vector<oid_t> pending = {root()};
    while (!pending.empty()) {
        const oid_t id = pending.back();
        pending.pop_back();
        if (id == 0) continue;
        nodes.push_back(id);
        pending.push_back(node(id).left);
        pending.push_back(node(id).right);
    }
    // A node holds at most 125 items, so four nodes would hold only 500 of the 600 entries and at
    // least five are needed.
    ASSERT_GT(nodes.size(), 4u);
    storage.checkpoint();
    const oid_t tree = column("key")->tTree;
    ttreePurge(db, tree);
    EXPECT_EQ(root(), 0u);
    for (oid_t id : nodes) EXPECT_NE(testStorage(db).workingIndex()[id] & dbFreeHandleMarker, 0u) << id;
    Collected out;
    dbSearchContext sc = searchInto(out, db, column("key"));
    // The header is still valid after the purge, so a search of the empty tree succeeds and finds
    // nothing. Only the drop below frees the header.
    EXPECT_TRUE(ttreeFind(db, tree, sc));
    EXPECT_TRUE(out.ids.empty());
    ttreeDrop(db, tree);
    EXPECT_NE(testStorage(db).workingIndex()[tree] & dbFreeHandleMarker, 0u);
    // The descriptor outlives this test and must not keep the id of a dropped tree.
    column("key")->tTree = 0;
}

TEST_F(Ttree, BlocksOfKeysAndKeysBetweenThemKeepOrderBoundsAndBalance) {
    // Blocks of 125 keys fill nodes whose ranges interleave; single keys
    // between them push items down into the subtrees. Together they make the
    // zig-zag shapes that need double rotations, and the removals that follow
    // shrink the tree through both kinds of rebalancing.
    std::mt19937 random(5);
    std::vector<oid_t> live;
    auto check = [&](const std::string& when) {
        std::vector<oid_t> ids;
        // A failed ASSERT leaves only this lambda, not the test, so the rounds that follow still
        // run.
        ASSERT_EQ(index_test::checkTtree(db, *column("key"), ids), "") << when;
        ASSERT_EQ(ids.size(), live.size()) << when;
    };
    for (int block = 0; block < 60; block++) {
        // A block starts at a multiple of 1000 and takes every second number, for example 7000,
        // 7002 and so on up to 7248. Single keys can fall into its gaps, and a base drawn twice
        // gives equal keys.
        const int32_t base = int32_t(random() % 4000) * 1000;
        for (int32_t i = 0; i < 125; i++) live.push_back(insert(base + 2 * i));
        // Twenty keys from anywhere between 0 and 3999999, so a round adds 145 records and the 60
        // rounds add 8700.
        for (int32_t i = 0; i < 20; i++) live.push_back(insert(int32_t(random() % 4000000)));
        check("block " + std::to_string(block));
        if (block == 30) storage.checkpoint();
    }
    // Removals at random, then from the smallest key up and from the greatest
    // down, so that either side shrinks again and again.
    auto removeDownTo = [&](size_t left, const std::string& how) {
        for (size_t step = 0; live.size() > left; step++) {
            // Always removes the last element, so the way live is sorted beforehand decides the
            // order of removal.
            testStorage(db).removeRecord(&rowTable, live.back());
            live.pop_back();
            // Checking the whole tree after every removal would be slow, so it happens after the
            // first and then after every 97th.
            if (step % 97 == 0) check(how + " removal " + std::to_string(step));
        }
    };
    std::shuffle(live.begin(), live.end(), random);
    removeDownTo(live.size() / 2, "random");
    auto byKey = [&](oid_t a, oid_t b) { return keyOf[a] < keyOf[b]; };
    // Sorting through reverse iterators leaves the smallest key at the back, where removal starts.
    // The shuffled phase before goes from 8700 records to 4350, and this one on to 2175.
    std::sort(live.rbegin(), live.rend(), byKey);
    removeDownTo(live.size() / 2, "ascending");
    std::sort(live.begin(), live.end(), byKey);
    // Goes down to 0, so the last removals also cover a tree that shrinks to its final node and
    // then to nothing.
    removeDownTo(0, "descending");
    check("end");
}

TEST_F(Ttree, RandomKeysOfEveryKindKeepOrderAndRangesMatchASortedCopy) {
    // Inserts compare a fixed-size key in place and a text through its
    // stored offset without building the general key view; the soundness
    // check and the range searches compare through that view, so any
    // difference between the two shows as disorder or a wrong range.
    std::mt19937 random(11);
    // Mixes units of very different values, a character stored as two units, and the empty text.
    const std::u16string wideParts[] = {u"\u9673", u"\u9673\u5927", u"a", u"\u00e9", u"\U0001F600", u""};
    const std::string nameParts[] = {"ab", "AB", "b", "abc", ""};
    const std::vector<oid_t> inserted =
        insertRandomTexts(random, 1500, nameParts, wideParts, [&] { return int32_t(random() % 300) - 150; });
    std::map<oid_t, std::u16string> wideOf;
    for (size_t i = 0; i < inserted.size(); i++) wideOf[inserted[i]] = wides[i];
    for (const char* name : {"key", "name", "wide"}) expectSound(name);

    // The reference order for the wide column: unit by unit as unsigned 16-bit values, with a
    // shorter text before its own extensions. A two-unit character therefore sorts by its first
    // unit.
    auto unitsBelow = [](const std::u16string& a, const std::u16string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    };
    for (int probe = 0; probe < 20; probe++) {
        std::u16string low = wides[random() % wides.size()];
        std::u16string high = wides[random() % wides.size()];
        // Keeps the range from being upside down. If both texts are equal the range is empty,
        // because the upper bound is exclusive.
        if (unitsBelow(high, low)) std::swap(low, high);
        Collected found;
        dbSearchContext sc = searchInto(found, db, column("wide"));
        sc.firstKey = low.c_str();
        sc.firstKeyInclusion = true;
        sc.lastKey = high.c_str();
        sc.lastKeyInclusion = false;
        ttreeFind(db, column("wide")->tTree, sc);
        std::vector<std::u16string> got, expected;
        for (oid_t id : found.ids) got.push_back(wideOf[id]);
        for (const auto& [id, wide] : wideOf) {
            if (!unitsBelow(wide, low) && unitsBelow(wide, high)) expected.push_back(wide);
        }
        std::sort(expected.begin(), expected.end(), unitsBelow);
        // Texts are compared instead of ids, since records with equal texts may come in any order.
        EXPECT_EQ(got, expected) << "probe " << probe;
    }

    Collected all;
    dbSearchContext sc = searchInto(all, db, column("key"));
    ttreeTraverseForward(db, column("key")->tTree, sc);
    std::vector<int32_t> keys = keysOf(all.ids);
    EXPECT_EQ(keys.size(), size_t(1500));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// Comparators the search does not know: it must call them per item.
int callStringIgnoreCase(const void* a, const void* b, size_t limit) { return dbCompareStringIgnoreCase(a, b, limit); }
// Does the same work as the engine's function but has another address, so code that recognizes the
// engine's comparators by pointer does not recognize this one.
int callString(const void* a, const void* b, size_t limit) { return dbCompareString(a, b, limit); }
int callWString(const void* a, const void* b, size_t limit) { return dbCompareWString(a, b, limit); }
int callWStringIgnoreCase(const void* a, const void* b, size_t limit) {
    return dbCompareWStringIgnoreCase(a, b, limit);
}

TEST_F(Ttree, TextSearchesWithTheEnginesComparatorsFindWhatTheCalledComparatorFinds) {
    // Searches compare the engine's own text comparators in place; the same
    // comparisons through an unknown comparator must give the same rows in the
    // same order: prefixes (LIKE 'p%'), inclusive and exclusive lower bounds,
    // equal keys, case and non-ASCII units, texts ending inside the prefix.
    std::mt19937 random(5);
    const std::string nameParts[] = {"x", "X", "xy", "XY", "y", "\xe9", "\xc9", "a", ""};
    const std::u16string wideParts[] = {u"x", u"X", u"xy", u"\u00e9", u"\u00c9", u"\u9673", u"\U0001F600", u""};
    // All keys are 0 because only the text columns matter here.
    const std::vector<oid_t> ids = insertRandomTexts(random, 600, nameParts, wideParts, [] { return 0; });
    struct Case {
        const char* field;
        dbKeyComparator own;
        dbKeyComparator called;
    };
    const Case cases[] = {
        {"name", &dbCompareStringIgnoreCase, &callStringIgnoreCase},
        {"name", &dbCompareString, &callString},
        {"wide", &dbCompareWString, &callWString},
        {"wide", &dbCompareWStringIgnoreCase, &callWStringIgnoreCase},
    };
    for (const Case& c : cases) {
        dbFieldDescriptor* fd = column(c.field);
        const dbKeyComparator kept = fd->comparator;
        // The tree rebuilt in the order of the comparator under test.
        ttreePurge(db, fd->tTree);
        // Passes the comparator directly instead of through the descriptor. A search by descent is
        // right only if the tree was built in the order that the search compares by.
        for (oid_t id : ids) ttreeInsert(db, fd->tTree, id, fd->type, fd->storedSize, c.own, fd->storedOffset);
        const bool wide = std::string(c.field) == "wide";
        for (int probe = 0; probe < 60; probe++) {
            const size_t from = random() % ids.size();
            std::string name = names[from];
            std::u16string key = wides[from];
            // Values 1 to 3 cut the stored text down to a prefix of at most that many units. A
            // shorter text keeps its length, so resize never pads it.
            const int32_t cut = int32_t(random() % 4);  // 0: a range from the whole key
            if (cut > 0) {
                name.resize(std::min(name.size(), size_t(cut)));
                key.resize(std::min(key.size(), size_t(cut)));
            }
            const int32_t length = int32_t(wide ? key.size() : name.size());
            // Every third probe, beginning with probe 0, leaves out the lower bound itself.
            const bool inclusive = probe % 3 != 0;
            auto search = [&](dbKeyComparator comparator) {
                // The descriptor keeps whatever comparator the last search set until the old one
                // is put back after the probes.
                fd->comparator = comparator;
                Collected found;
                dbSearchContext sc = searchInto(found, db, fd);
                // The cast gives both branches of the conditional a common type, a pointer to
                // const void.
                sc.firstKey = wide ? static_cast<const void*>(key.c_str()) : name.c_str();
                sc.firstKeyInclusion = inclusive;
                // With 0 the search has no prefix limit and runs from the key to the end of the
                // tree. That covers uncut keys and texts that are empty after cutting.
                sc.prefixLength = cut > 0 && length > 0 ? length : 0;
                ttreeFind(db, fd->tTree, sc);
                return found.ids;
            };
            const std::vector<oid_t> own = search(c.own);
            // Ids are compared, so even records with equal texts must come in the same order from
            // both searches.
            EXPECT_EQ(own, search(c.called)) << c.field << " probe " << probe;
            // A prefix of a stored key finds at least that record.
            if (cut > 0 && length > 0 && inclusive) {
                // An exclusive bound may leave out the very record the prefix was taken from, so
                // only inclusive probes can promise a result.
                EXPECT_FALSE(own.empty()) << c.field << " probe " << probe;
            }
        }
        fd->comparator = kept;
        ttreePurge(db, fd->tTree);
        // Restores the order of the column's own comparator, which the next case and the checks at
        // the end rely on.
        for (oid_t id : ids) ttreeInsert(db, fd->tTree, id, fd->type, fd->storedSize, kept, fd->storedOffset);
    }
    expectSound("name");
    expectSound("wide");
}

}  // namespace ttree_test

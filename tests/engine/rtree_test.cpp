// R-tree: page shapes after inserts and removals, the six relations against a
// brute-force filter, the search's filter and cursor refusal, rectangles with
// areas beyond 64 bits, and random record changes checked after every step
// against a plain model, through both the working and the committed index.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr_node.h"
#include "engine/expr_opcodes.h"
#include "engine/field_descriptor.h"
#include "engine/index_hooks.h"
#include "engine/reference.h"
#include "engine/rtree.h"
#include "engine/rtree_schema_hooks.h"
#include "engine/search_context.h"
#include "engine/table_descriptor.h"
#include "tests/engine/rtree_checks.h"
#include "tests/engine/storage_fixture.h"
#include "tests/support/database_test_access.h"

namespace rtree_test {

using namespace rtree_checks;

// Only `area` carries fieldIndexed, so `key` can be read by a condition but plays no part in the
// tree.
struct Box {
    int32_t key;
    dbRectangle area;  // R-tree
};
dbFieldDescriptor* describeBox() {
    return joinFieldLists(
        describeInt4Field(new dbFieldDescriptor("key", offsetof(Box, key), sizeof(int32_t))),
        describeRectangleField(new dbFieldDescriptor("area", offsetof(Box, area), sizeof(dbRectangle), fieldIndexed)));
}
// One global descriptor serves the whole test program, so whatever a test writes into its columns,
// such as the tree's id, outlives that test unless TearDown resets it.
dbTableDescriptor boxTable("Box", nullptr, sizeof(Box), &describeBox);

// Walks the descriptor's column chain and compares names; an unknown name gives nullptr, which
// SetUp checks for "area" before anything relies on it.
dbFieldDescriptor* column(const char* name) {
    for (dbFieldDescriptor* fd = boxTable.firstField; fd != nullptr; fd = fd->nextField) {
        if (strcmp(fd->name, name) == 0) return fd;
    }
    return nullptr;
}

// The relations written out from their definitions, independent of the
// engine's rectangle operations.
bool bruteForceRelates(int32_t code, const dbRectangle& r, const dbRectangle& k) {
    const bool same = memcmp(&r, &k, sizeof r) == 0;
    // Bounds are inclusive, so a rectangle that shares an edge with its container is still held by
    // it, and equal rectangles hold each other. That is why the strict relations below need the
    // extra `!same`.
    const bool rHoldsK = r.lowX <= k.lowX && r.lowY <= k.lowY && k.highX <= r.highX && k.highY <= r.highY;
    const bool kHoldsR = k.lowX <= r.lowX && k.lowY <= r.lowY && r.highX <= k.highX && r.highY <= k.highY;
    // Two closed intervals meet when the greater low end does not pass the lesser high end. For
    // 0..10 and 10..20 that is 10 <= 10, so touching counts; for 0..10 and 11..20 it is 11 <= 10,
    // which fails.
    const bool shareX = std::max(r.lowX, k.lowX) <= std::min(r.highX, k.highX);
    const bool shareY = std::max(r.lowY, k.lowY) <= std::min(r.highY, k.highY);
    // The position in this table is the relation code, with the record r on the left and the
    // search key k on the right: 2 and 3 mean that the record holds the key, 4 and 5 that the key
    // holds the record. The code is not range-checked, so callers must stay within 0..5.
    const bool table[6] = {same, shareX && shareY, rHoldsK && !same, rHoldsK, kHoldsR && !same, kHoldsR};
    return table[code];
}

struct SearchResult {
    bool completed;
    std::vector<oid_t> ids;  // sorted
    int32_t probes;
};

// A mismatch between two joined strings prints both lists whole, where gtest cuts a long container
// short.
std::string describeIds(const std::vector<oid_t>& ids) {
    std::string text;
    for (oid_t id : ids) text += std::to_string(id) + " ";
    return text;
}

// Keeps a plain map from record id to rectangle beside the database. The helpers insert, update
// and remove change both, so expectConsistent can compare them at any point; a test that goes
// round the helpers has to correct `model` itself.
class Rtree : public testing::Test {
protected:
    // `db` refers into `storage`, which therefore has to stay declared before it.
    Rtree() : db(storage.db) {}

    // The tree must exist before its id can go into the descriptor, and both are in place before
    // the index hooks see a record. The closing checkpoint puts the empty tree into the committed
    // index, so committed() has a tree to walk even before a test makes its own checkpoint.
    void SetUp() override {
        storage.attach(boxTable);
        area = column("area");
        ASSERT_NE(area, nullptr);
        db.beginTransaction(1);
        tree = rtreeCreate(db);
        area->tTree = tree;
        dbInstallIndexHooks(db, hooks);
        storage.checkpoint();
    }
    void TearDown() override {
        // boxTable outlives this fixture's database, so the id is cleared lest the next test find
        // one from a database that is gone. The hooks pointer is cleared because `hooks` is
        // declared after `storage` and is destroyed before it.
        area->tTree = 0;
        testStorage(db).storageHooks = nullptr;
    }

    oid_t insert(const dbRectangle& r, int32_t key = 0) {
        Box box{key, r};
        dbAnyReference ref;
        db.addRecord(&boxTable, &ref, &box);
        model[ref.getOid()] = r;
        return ref.getOid();
    }
    void update(oid_t id, const dbRectangle& r) {
        Box box{};
        // The stored record is fetched first so that `key` keeps its value and only the rectangle
        // changes.
        dbFieldDescriptor::fetchRecordFields(boxTable.columns, &box, testStorage(db).getObject(id));
        box.area = r;
        testStorage(db).updateRecord(id, &boxTable, &box);
        model[id] = r;
    }
    void remove(oid_t id) {
        testStorage(db).removeRecord(&boxTable, id);
        model.erase(id);
    }

    // Fills a search context by hand and runs rtreeFind directly, without a query. The ids are
    // sorted because the tree yields them in page order, while bruteForce and the model yield them
    // in ascending id order. With the default limit of SIZE_MAX the collector takes everything.
    SearchResult find(int32_t relation, const dbRectangle& key, const dbExprNode* condition = nullptr,
                      size_t limit = SIZE_MAX) {
        Collector collector;
        collector.limit = limit;
        dbSearchContext sc;
        sc.db = &db;
        sc.condition = condition;
        // The collector is not a dbAnyCursor; this works only as long as the search does nothing
        // with the pointer but hand it to Collector::add.
        sc.cursor = reinterpret_cast<dbAnyCursor*>(&collector);
        sc.addToCursor = &Collector::add;
        sc.firstKey = &key;
        sc.firstKeyInclusion = relation;
        sc.type = dbField::tpRect;
        sc.offset = area->storedOffset;
        sc.field = area;
        const bool completed = rtreeFind(db, tree, sc);
        std::sort(collector.ids.begin(), collector.ids.end());
        return {completed, collector.ids, sc.probes};
    }
    std::vector<oid_t> bruteForce(int32_t relation, const dbRectangle& key,
                                  const std::map<oid_t, dbRectangle>& records) {
        std::vector<oid_t> ids;
        for (const auto& [id, r] : records) {
            if (bruteForceRelates(relation, r, key)) ids.push_back(id);
        }
        return ids;
    }

    // Reads the header alone, which keeps it cheap enough for a loop condition that is evaluated
    // before each of many thousand inserts; working() would walk the whole tree.
    int32_t height() { return reinterpret_cast<const dbRtree*>(testStorage(db).getInternalObject(tree))->height; }
    TreeFacts working() { return TreeWalk(db, testStorage(db).workingIndex()).walk(tree); }
    TreeFacts committed() { return TreeWalk(db, testStorage(db).committedIndex()).walk(tree); }

    // The tree's invariants, its records against the model, and no page
    // that the tree does not reach.
    void expectConsistent(const std::string& when) {
        // A failed ASSERT returns from this helper only, not from the test, so loops that call it
        // ask HasFatalFailure() afterwards.
        const TreeFacts facts = working();
        ASSERT_EQ(facts.problem, "") << when;
        // Equal sizes together with every model id being found below rule out extra records in the
        // tree as well as lost ones.
        ASSERT_EQ(facts.records.size(), model.size()) << when;
        for (const auto& [id, r] : model) {
            auto it = facts.records.find(id);
            ASSERT_NE(it, facts.records.end()) << when << ": record " << id << " is not in the tree";
            ASSERT_EQ(it->second, r) << when << ": record " << id << " is under " << show(it->second) << " instead of "
                                     << show(r);
        }
        // Counts the page objects of the whole database, so it holds only while the fixture's tree
        // is the sole R-tree with pages. A test that builds another one has to drop it before
        // calling this.
        ASSERT_EQ(liveObjects(db, dbRtreePageObject), facts.pages) << when << ": pages leaked or lost";
    }

    TestStorage storage;
    dbDatabase& db;
    dbFieldDescriptor* area = nullptr;
    oid_t tree = 0;
    dbIndexStorageHooks hooks;
    std::map<oid_t, dbRectangle> model;
    // The seed is fixed and the fixture is built anew for each test, so a failure repeats with the
    // same boxes under the same standard library.
    std::mt19937 random{20261216};

    dbRectangle randomBox(int32_t range, int32_t maxSide) {
        // Both ranges include their ends: a side of 0 gives a box without area, and high
        // coordinates reach range + maxSide, for example 72 for randomBox(60, 12).
        std::uniform_int_distribution<int32_t> position(0, range), side(0, maxSide);
        const int32_t x = position(random), y = position(random);
        return {x, y, x + side(random), y + side(random)};
    }
};

// ---- page shapes ----

TEST_F(Rtree, FirstInsertMakesAOneBranchLeafRootAndThe205thSplitsItIntoHalves) {
    // A new tree has a header but no page yet, which is why the search below completes with no
    // probe at all.
    EXPECT_EQ(working().height, 0);
    const SearchResult empty = find(rectOverlaps, {0, 0, 100, 100});
    EXPECT_TRUE(empty.completed);
    EXPECT_TRUE(empty.ids.empty());
    EXPECT_EQ(empty.probes, 0);

    const oid_t first = insert({1, 2, 3, 4});
    TreeFacts facts = working();
    EXPECT_EQ(facts.height, 1);
    EXPECT_EQ(facts.leafCounts, std::vector<int32_t>{1});
    EXPECT_EQ(facts.records.at(first), (dbRectangle{1, 2, 3, 4}));

    // Starts at 1 because one record is already in, so the loop ends with exactly maxBranches
    // records, 204, in a single full leaf.
    for (int i = 1; i < dbRtreePage::maxBranches; i++) insert(randomBox(1000, 30));
    facts = working();
    EXPECT_EQ(facts.height, 1);
    EXPECT_EQ(facts.leafCounts, std::vector<int32_t>{204});

    // The 205th entry does not fit. The split leaves 102 and 103, and the counts are sorted
    // because either half may come first in the walk.
    insert(randomBox(1000, 30));
    facts = working();
    EXPECT_EQ(facts.height, 2);
    std::sort(facts.leafCounts.begin(), facts.leafCounts.end());
    EXPECT_EQ(facts.leafCounts, (std::vector<int32_t>{102, 103}));
    expectConsistent("after the split");
}

TEST_F(Rtree, AnUnderfullLeafIsReinsertedAndASingleBranchRootGivesWayToItsChild) {
    for (int i = 0; i <= dbRtreePage::maxBranches; i++) insert(randomBox(1000, 30));
    ASSERT_EQ(working().height, 2);

    // A record of the leaf with 102 branches: removing it leaves 101.
    const auto& root = *reinterpret_cast<const dbRtreePage*>(testStorage(db).getInternalObject(
        reinterpret_cast<const dbRtree*>(testStorage(db).getInternalObject(tree))->root));
    ASSERT_EQ(root.branchCount, 2);
    oid_t victim = 0;
    for (int32_t i = 0; i < 2; i++) {
        // In the root, a branch's `p` is the id of a child page; in a leaf, as on the next line,
        // it is the id of a record.
        const auto& leaf = *reinterpret_cast<const dbRtreePage*>(testStorage(db).getInternalObject(root.branch[i].p));
        // minBranches is 102, the smaller half of the split. Any entry of that leaf would do; 50
        // is merely one in the middle.
        if (leaf.branchCount == dbRtreePage::minBranches) victim = leaf.branch[50].p;
    }
    ASSERT_NE(victim, 0u);
    // The leaf drops to 101, below the minimum, and is dissolved. Its 101 entries join the 103 of
    // the other leaf, which makes exactly 204, so nothing splits again; the root is left with one
    // branch and the tree loses a level.
    remove(victim);

    const TreeFacts facts = working();
    EXPECT_EQ(facts.height, 1);
    EXPECT_EQ(facts.leafCounts, std::vector<int32_t>{204});
    expectConsistent("after the reinsertion");
}

TEST_F(Rtree, ThreeLevelsGrowAndShrinkBackToAnEmptyLeaf) {
    // Small boxes scattered widely keep the leaves' covers apart.
    std::vector<oid_t> ids;
    while (height() < 3 && ids.size() < 100000) ids.push_back(insert(randomBox(1000000, 50)));
    // The loop also stops at 100000 records, so a tree that never gains a third level fails here
    // instead of growing without end.
    ASSERT_EQ(height(), 3);
    expectConsistent("after growing to " + std::to_string(ids.size()) + " records");

    std::shuffle(ids.begin(), ids.end(), random);
    for (size_t i = 0; i < ids.size(); i++) {
        remove(ids[i]);
        // A full walk after each removal would be slow, so it is done at every 2000th and for the
        // last 299, where the tree shrinks to its final page. The subtraction cannot wrap, as i
        // stays below ids.size().
        if (i % 2000 == 0 || ids.size() - i < 300) expectConsistent("after removal " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
    const TreeFacts facts = working();
    // A tree that has been emptied keeps one leaf page and height 1, unlike a new tree with height
    // 0.
    EXPECT_EQ(facts.height, 1);
    EXPECT_EQ(facts.leafCounts, std::vector<int32_t>{0});
}

// ---- searches ----

TEST_F(Rtree, EachRelationFindsWhatItsDefinitionSays) {
    const oid_t r = insert({0, 0, 10, 10});
    struct Case {
        const char* what;
        dbRectangle key;
        bool found[6];  // by relation code 0..5
    };
    // The relations are read from the record's side, so a key inside the record makes > and >=
    // true. Strict means only "not equal": for the key {0, 0, 11, 10} the record counts as <
    // although three of its edges coincide.
    const Case cases[] = {
        //                                 eq     ovl    >      >=     <      <=
        {"the same rectangle", {0, 0, 10, 10}, {true, true, false, true, false, true}},
        {"touching the right edge", {10, 0, 20, 10}, {false, true, false, false, false, false}},
        {"touching a corner", {10, 10, 20, 20}, {false, true, false, false, false, false}},
        {"one step away", {11, 0, 20, 10}, {false, false, false, false, false, false}},
        {"inside it", {2, 2, 5, 5}, {false, true, true, true, false, false}},
        {"inside it sharing an edge", {0, 2, 5, 5}, {false, true, true, true, false, false}},
        {"around it", {-1, -1, 11, 11}, {false, true, false, false, true, true}},
        {"around it sharing an edge", {0, 0, 11, 10}, {false, true, false, false, true, true}},
        {"crossing it", {5, -5, 6, 15}, {false, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        // `found` has six entries, one for each code; a further relation would need another column
        // here and another entry in bruteForceRelates.
        for (int32_t code = 0; code < dbRectangleRelationCount; code++) {
            const SearchResult result = find(code, c.key);
            EXPECT_TRUE(result.completed);
            EXPECT_EQ(result.ids, c.found[code] ? std::vector<oid_t>{r} : std::vector<oid_t>{})
                << c.what << ", relation " << code;
        }
    }
}

TEST_F(Rtree, SixRelationsAgreeWithABruteForceFilterOverManyPages) {
    // Few distinct coordinates, so equal, nested and touching boxes abound.
    for (int i = 0; i < 1500; i++) insert(randomBox(60, 12));
    // The argument refers to an element of `model`, which insert then extends; std::map keeps the
    // reference valid.
    for (int i = 0; i < 40; i++) insert(model.begin()->second);  // duplicates
    ASSERT_GE(working().height, 2);
    expectConsistent("after the inserts");

    std::vector<dbRectangle> keys;
    for (int i = 0; i < 150; i++) keys.push_back(randomBox(70, 25));
    // Half the keys are rectangles of stored records, so that equality has hits. Taking every 7th
    // for 150 keys moves the iterator up to position 1050, within the 1540 records; with far fewer
    // records it would run past the end.
    for (auto it = model.begin(); keys.size() < 300; std::advance(it, 7)) keys.push_back(it->second);
    for (const dbRectangle& key : keys) {
        for (int32_t code = 0; code < dbRectangleRelationCount; code++) {
            const SearchResult result = find(code, key);
            ASSERT_TRUE(result.completed);
            ASSERT_EQ(result.ids, bruteForce(code, key, model)) << "relation " << code << " with " << show(key);
        }
    }
}

TEST_F(Rtree, TheConditionFiltersFoundRecordsAndARefusalStopsTheSearch) {
    for (int32_t key = 0; key < 600; key++) insert(randomBox(500, 40), key);
    std::vector<oid_t> small;
    for (const auto& [id, r] : model) {
        Box box{};
        dbFieldDescriptor::fetchRecordFields(boxTable.columns, &box, testStorage(db).getObject(id));
        // Keys 0 to 599 were given out once each, so 100 records qualify. They are gathered in the
        // model's id order, which lets the list be compared directly with the sorted result.
        if (box.key < 100) small.push_back(id);
    }
    dbExprNode* condition =
        new dbExprNode(opIntLt, new dbExprNode(opRecInt4, column("key"), nullptr), dbExprNode::intConst(100));
    const dbRectangle everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

    // Each box lies inside `everything`, so the rectangle test excludes nothing and the condition
    // alone decides.
    SearchResult result = find(rectInside, everything, condition);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.ids, small);
    // 600 records at no more than 204 to a leaf need at least 3 leaves, and the root makes 4.
    EXPECT_GE(result.probes, 4) << "the root and every leaf";

    result = find(rectInside, everything, nullptr, 10);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.ids.size(), 10u);
    dbExprNode::destroyTree(condition);
}

// ---- areas beyond 64 bits ----

TEST_F(Rtree, TwoHundredFiveEqualWholeRangeRectanglesStillFindSplitSeeds) {
    // 205 equal boxes: every pair wastes about -1.8e19 and every choice
    // grows by 0 from an area of about 1.8e19.
    const dbRectangle whole{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Each side is 4294967295 long, so one area is about twice the largest signed 64-bit value.
    // The cover of two equal boxes has that same area A, which makes the waste A - A - A = -A; a
    // seed search starting from a bound above every such value would never choose a pair.
    for (int i = 0; i <= dbRtreePage::maxBranches; i++) insert(whole);
    TreeFacts facts = working();
    EXPECT_EQ(facts.height, 2);
    std::sort(facts.leafCounts.begin(), facts.leafCounts.end());
    EXPECT_EQ(facts.leafCounts, (std::vector<int32_t>{102, 103}));

    std::uniform_int_distribution<int32_t> margin(0, 1000);
    std::vector<oid_t> ids;
    for (int i = 0; i < 400; i++) {
        // The margins move each edge inwards, so no coordinate leaves the 32-bit range.
        ids.push_back(insert({INT32_MIN + margin(random), INT32_MIN + margin(random), INT32_MAX - margin(random),
                              INT32_MAX - margin(random)}));
    }
    expectConsistent("after the wide inserts");
    for (size_t i = 0; i < ids.size(); i += 2) remove(ids[i]);
    expectConsistent("after the wide removals");
    EXPECT_EQ(find(rectContains, {0, 0, 1, 1}).ids, bruteForce(rectContains, {0, 0, 1, 1}, model));
    // Expects just the 205 equal boxes, which holds as long as none of the random ones drew four
    // margins of 0.
    EXPECT_EQ(find(rectEquals, whole).ids.size(), size_t(dbRtreePage::maxBranches + 1));
}

TEST_F(Rtree, AWholeRangeRectangleEntersATreeOfSmallOnes) {
    // Every branch would grow by about 1.8e19 to cover it.
    for (int i = 0; i < 1000; i++) insert(randomBox(1000, 10));
    ASSERT_EQ(height(), 2);
    const oid_t whole = insert({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    insert({INT32_MIN, -5, INT32_MAX, 5});
    expectConsistent("after the wide inserts");
    EXPECT_EQ(find(rectContains, {0, 0, 1, 1}).ids, bruteForce(rectContains, {0, 0, 1, 1}, model));
    remove(whole);
    expectConsistent("after removing the widest");
}

// ---- record changes against a model ----

TEST_F(Rtree, RandomInsertsUpdatesAndRemovesAgreeWithTheModelAndKeepTheCommittedTree) {
    // Starts empty, matching the checkpoint that SetUp made of the empty tree.
    std::map<oid_t, dbRectangle> committedModel;
    std::uniform_int_distribution<int> percent(0, 99);
    for (int step = 0; step < 3000; step++) {
        const int roll = percent(random);
        const bool grow = model.size() < 700;
        std::string what;
        // Below 700 records the odds are 55% insert, 20% update and 25% removal; from there on
        // 30%, 45% and 25%, so the tree first grows and then hovers while records keep changing.
        if (model.empty() || roll < (grow ? 55 : 30)) {
            insert(randomBox(2000, 100));
            what = "insert";
        } else {
            auto it = model.begin();
            std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(random));
            if (roll < 75) {
                // Rolls divisible by 5 store the same rectangle again, to cover an update that
                // leaves the indexed value as it was.
                update(it->first, roll % 5 == 0 ? it->second : randomBox(2000, 100));
                what = "update of " + std::to_string(it->first);
            } else {
                // The text is made first because remove() erases the model's entry and `it` with
                // it.
                what = "removal of " + std::to_string(it->first);
                remove(it->first);
            }
        }
        if (percent(random) < 2) {
            storage.checkpoint();
            committedModel = model;
            what += " and checkpoint";
        }
        const std::string when = "step " + std::to_string(step) + " (" + what + ")";
        expectConsistent(when);
        if (HasFatalFailure()) return;
        // Between checkpoints the committed tree must still match the model of the last one, so a
        // page changed in place instead of in a copy shows up at the very step that did it.
        const TreeFacts old = committed();
        ASSERT_EQ(old.problem, "") << when << ": the committed tree";
        ASSERT_EQ(old.records.size(), committedModel.size()) << when << ": the committed tree";
        // The three-iterator form of std::equal does not check the second length; the size check
        // above makes it sound.
        ASSERT_TRUE(std::equal(old.records.begin(), old.records.end(), committedModel.begin()))
            << when << ": the committed tree changed";
        if (step % 25 == 0) {
            const dbRectangle key = randomBox(2000, 400);
            // Step / 25 counts the searches, so the codes take turns: 120 searches give each of
            // the six relations 20.
            const int32_t code = step / 25 % dbRectangleRelationCount;
            ASSERT_EQ(describeIds(find(code, key).ids), describeIds(bruteForce(code, key, model)))
                << when << ": relation " << code << " with " << show(key);
        }
    }
}

// ---- failures ----

TEST_F(Rtree, RemovingFromAnEmptyTreeOrARecordItDoesNotHoldFailsTheCheck) {
    // Entered while no index was kept: the tree never heard of it.
    testStorage(db).storageHooks = nullptr;
    const oid_t stranger = insert({5, 5, 6, 6});
    testStorage(db).storageHooks = &hooks;
    // insert() entered the record in the model too, but the tree does not hold it, so
    // expectConsistent would fail with it there.
    model.erase(stranger);

    auto expectCheck = [&](const char* what) {
        try {
            rtreeRemove(db, tree, stranger, area->storedOffset);
            ADD_FAILURE() << what << ": no check failed";
        } catch (const dbException& e) {
            EXPECT_EQ(e.code(), dbErrorCode::NoError) << what;
        }
    };
    expectCheck("an empty tree");
    // More than 204 records, so this time the removal has to look below a root. The stranger's {5,
    // 5, 6, 6} lies in the same area these boxes are drawn from.
    for (int i = 0; i < 300; i++) insert(randomBox(100, 10));
    expectCheck("a tree of other records");
    expectConsistent("after the failed removals");

    const dbRectangle key{0, 0, 1, 1};
    dbSearchContext sc;
    sc.db = &db;
    sc.firstKey = &key;
    // The count is the first value past the valid codes 0..5. No cursor is set, so the code has to
    // be refused before a match could be handed on.
    sc.firstKeyInclusion = dbRectangleRelationCount;
    EXPECT_THROW(rtreeFind(db, tree, sc), dbException) << "an unknown relation code";
}

// ---- trees as the schema load makes and drops them ----

TEST_F(Rtree, PurgeAndDropFreeEveryPageOfASecondTree) {
    dbRtreeSchemaHooks schema;
    const oid_t made = schema.createRtree(db);
    // The low bits of an index entry carry the kind of object; masking them out shows that the new
    // id belongs to an R-tree header.
    EXPECT_EQ(testStorage(db).workingIndex()[made] & dbInternalObjectMarker, uint32_t(dbRtreeObject));
    EXPECT_EQ(TreeWalk(db, testStorage(db).workingIndex()).walk(made).height, 0);

    std::vector<oid_t> ids;
    for (int i = 0; i < 3000; i++) ids.push_back(insert(randomBox(5000, 20)));
    // The same records now stand in two trees: the hooks entered them in the fixture's, and this
    // loop enters them in the second one directly.
    for (oid_t id : ids) rtreeInsert(db, made, id, area->storedOffset);
    const TreeFacts built = TreeWalk(db, testStorage(db).workingIndex()).walk(made);
    ASSERT_EQ(built.problem, "");
    EXPECT_EQ(built.height, 2);
    EXPECT_EQ(built.records, model);

    const size_t pagesBefore = liveObjects(db, dbRtreePageObject);
    rtreePurge(db, made);
    EXPECT_EQ(TreeWalk(db, testStorage(db).workingIndex()).walk(made).height, 0);
    // Only the second tree's pages may go; the fixture's tree, with the same records, keeps its
    // own.
    EXPECT_EQ(liveObjects(db, dbRtreePageObject), pagesBefore - built.pages);
    // A purged tree keeps its header and can be filled again. These 300 records give the drop
    // below some pages to free, and the closing expectConsistent would count any left over.
    for (int i = 0; i < 300; i++) rtreeInsert(db, made, ids[i], area->storedOffset);
    schema.dropRtree(db, made);
    EXPECT_NE(testStorage(db).workingIndex()[made] & dbFreeHandleMarker, 0u) << "the header's id is freed";
    EXPECT_EQ(liveObjects(db, dbRtreeObject), 1u) << "only the fixture's own tree";
    expectConsistent("after dropping another tree");
}

}  // namespace rtree_test

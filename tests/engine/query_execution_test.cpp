// The query executor over a real database file: every query shape answered
// through the hash, T-tree and ordered traversal gives the rows a scan of an
// unindexed twin table gives, without scanning; LIMIT with and without ORDER
// BY; the parallel scan against the model, its LIMIT and its errors; the START
// FROM / FOLLOW BY walk over a cycle; the direct position; recompiling for
// another table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/array.h"
#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/query_execution.h"
#include "engine/rectangle.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "tests/engine/test_field.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace query_execution_test {

// kind only makes distinct types out of one layout, each with its own static dbDescriptor and so
// its own table. The same query text runs on either. code and name are plain pointers, so the
// caller's text must stay alive while a record is being added.
template <int kind>
struct ItemOf {
    int32_t key;
    int32_t grp;
    const char* code;
    const char16_t* name;
    int32_t value;
    dbReference<ItemOf> next;
    static dbTableDescriptor dbDescriptor;
};
using Item = ItemOf<0>;
// The same layout without any index: the scan every indexed answer is
// checked against.
using PlainItem = ItemOf<1>;

// A hash can find equal keys only; ranges, prefixes and order need the tree. A field with both
// flags can serve either kind of condition.
constexpr uint32_t both = fieldHashed | fieldIndexed;

// Builds the field list for either kind; the four arguments are the index flags of key, grp, code
// and name. value and next get 0 in both tables, which lets a test write a condition that no index
// can answer.
template <class Self>
dbFieldDescriptor* describeItem(uint32_t key, uint32_t grp, uint32_t code, uint32_t name) {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Self, key), key));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("grp", offsetof(Self, grp), grp)));
    list = joinFieldLists(list, describeStringField(field<const char*>("code", offsetof(Self, code), code)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("name", offsetof(Self, name), name)));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("value", offsetof(Self, value), 0)));
    return joinFieldLists(
        list, describeReferenceField(field<dbReference<Self>>("next", offsetof(Self, next), 0), &Self::dbDescriptor));
}

// key and code have both indexes, grp only the hash and name only the tree, so the query shapes
// below meet each of these combinations.
template <>
dbTableDescriptor Item::dbDescriptor("Item", nullptr, sizeof(Item),
                                     [] { return describeItem<Item>(both, fieldHashed, both, fieldIndexed); });
template <>
dbTableDescriptor PlainItem::dbDescriptor("PlainItem", nullptr, sizeof(PlainItem),
                                          [] { return describeItem<PlainItem>(0, 0, 0, 0); });

// Members of groups of regions, each reference and each name with an index:
// comparisons read through one or two references.
struct Region {
    const char* name;
    static dbTableDescriptor dbDescriptor;
};
struct Group {
    const char* name;
    dbReference<Region> region;
    static dbTableDescriptor dbDescriptor;
};
// Member.grp, Group.region and Region.name form the path grp.region.name. Read backwards it
// crosses a different choice of index at each step: both kinds on the region's name, a hash on
// region, a tree on grp.
struct Member {
    int32_t key;
    dbReference<Group> grp;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Region::dbDescriptor("Region", nullptr, sizeof(Region), [] {
    return describeStringField(field<const char*>("name", offsetof(Region, name), both));
});
dbTableDescriptor Group::dbDescriptor("Group", nullptr, sizeof(Group), [] {
    return joinFieldLists(
        describeStringField(field<const char*>("name", offsetof(Group, name), fieldIndexed)),
        describeReferenceField<Region>(field<dbReference<Region>>("region", offsetof(Group, region), fieldHashed)));
});
dbTableDescriptor Member::dbDescriptor("Member", nullptr, sizeof(Member), [] {
    return joinFieldLists(
        describeInt4Field(field<int32_t>("key", offsetof(Member, key), 0)),
        describeReferenceField<Group>(field<dbReference<Group>>("grp", offsetof(Member, grp), fieldIndexed)));
});

// One badge per holder, each side the other's inverse; only the badge's code
// has an index.
struct Holder;
struct Badge {
    const char* code;
    dbReference<Holder> holder;
    static dbTableDescriptor dbDescriptor;
};
struct Holder {
    int32_t key;
    dbReference<Badge> badge;
    static dbTableDescriptor dbDescriptor;
};
// The last argument of a reference field names its inverse in the other table: holder is paired
// with Holder's badge, and badge with Badge's holder. The flags before it are 0, so neither
// reference has an index of its own.
dbTableDescriptor Badge::dbDescriptor("Badge", nullptr, sizeof(Badge), [] {
    return joinFieldLists(describeStringField(field<const char*>("code", offsetof(Badge, code), both)),
                          describeReferenceField<Holder>(new dbFieldDescriptor(
                              "holder", offsetof(Badge, holder), sizeof(dbReference<Holder>), 0, "badge")));
});
dbTableDescriptor Holder::dbDescriptor("Holder", nullptr, sizeof(Holder), [] {
    return joinFieldLists(describeInt4Field(field<int32_t>("key", offsetof(Holder, key), 0)),
                          describeReferenceField<Badge>(new dbFieldDescriptor(
                              "badge", offsetof(Holder, badge), sizeof(dbReference<Badge>), 0, "holder")));
});

// No leading zeros: as text C10 comes before C9, so ordering by code differs from ordering by key.
std::string codeOf(int32_t key) { return "C" + std::to_string(key); }
std::u16string nameOf(int32_t key) {
    std::u16string name = u"名";
    for (char c : std::to_string(key)) name += char16_t(c);
    return name;
}

class QueryExecution : public ::testing::Test {
protected:
    static constexpr int32_t rows = 3000;

    // Open itself makes the declared indexes and keeps them up to date.
    void SetUp() override {
        // Counts the databases set up in this process; together with the process id it keeps the
        // names of tests apart, also when several test processes run at once.
        static int opened = 0;
        const std::string name = "exec" + std::to_string(getpid()) + "_" + std::to_string(++opened);
        ASSERT_TRUE(db.open(name.c_str(), dir.file("Exec.kvx").c_str()));
    }
    // A test may have stopped between closing the database and opening it again, hence the
    // conditional close.
    void TearDown() override { db.closeIfOpened(); }

    template <class T>
    oid_t add(const T& record) {
        dbAnyReference ref;
        // addRecord takes a pointer to non-const, hence the cast, and puts the new record's
        // identity into ref. Tests build their references from the oid returned here.
        db.addRecord(&T::dbDescriptor, &ref, const_cast<T*>(&record));
        return ref.getOid();
    }

    template <class T>
    oid_t insert(int32_t key, int32_t value) {
        // These two must live until add returns, since the record holds only pointers to their
        // characters. The closing {} leaves next a null reference.
        const std::string code = codeOf(key);
        const std::u16string name = nameOf(key);
        return add(T{key, key % 10, code.c_str(), name.c_str(), value, {}});
    }

    // The same rows in both tables; keys are a permutation of 1..n, so that
    // neither key order nor code order is the table order.
    void fillBoth(int32_t n) {
        // 7919 is prime, so for an n it does not divide, i * 7919 % n meets each remainder once:
        // with n = 3000, i = 0, 1, 2 give the keys 1, 1920, 839. The product is taken in 64 bits
        // so that a large n cannot overflow it.
        for (int32_t i = 0; i < n; i++) {
            const int32_t key = int32_t((int64_t(i) * 7919) % n) + 1;
            // The value follows from the key, which lets tests recompute it: key 400 has 1200 %
            // 1000 = 200. As 3 and 1000 share no factor, up to 1000 rows have distinct values, and
            // in 3000 rows each value comes three times.
            insert<Item>(key, key * 3 % 1000);
            insert<PlainItem>(key, key * 3 % 1000);
        }
        db.commit();
    }

    template <class T>
    std::vector<int32_t> keys(dbQuery& query, int* count = nullptr) {
        dbCursor<T> cursor;
        const int n = cursor.select(query);
        if (count != nullptr) *count = n;
        std::vector<int32_t> result;
        // An empty answer leaves here, before fetch and get, since there is no row for the cursor
        // to stand on.
        if (n == 0) return result;
        cursor.fetch();
        result.push_back(cursor.get()->key);
        while (T* item = cursor.next()) result.push_back(item->key);
        return result;
    }

    // Declared before db and so destroyed after it: the database is gone before the folder that
    // holds its file.
    TempFolder dir;
    dbDatabase db{dbDatabase::accessReadWrite, 0, 4 * 1024 * 1024, 0, 4};
};

struct Shape {
    const char* what;
    // Called once for each of the two queries, so both carry the same text and parameters. The
    // lambdas capture the test's variables by reference, and these outlive the queries.
    std::function<void(dbQuery&)> build;
    bool ordered;   // the row order is part of the answer
    bool scanFree;  // the indexed table is answered without a scan
};

TEST_F(QueryExecution, IndexesAnswerEveryShapeWithTheScansRowsWithoutScanning) {
    fillBoth(rows);
    int32_t key = 1234, low = 100, high = 180, group = 3, top = 2990;
    const char* prefix = "C12%";
    // Only the C1 before the _ can guide an index search; the rest has to be tested on what that
    // finds. The rows are the ten keys 103, 113 and so on up to 193.
    const char* underscore = "C1_3";
    const char* code = "C77";
    const char* every = "%";
    // 5 appears twice and 4000 is not in the table. The answer must be 5, 77 and 3000, once each,
    // with nothing for the absent key.
    const int32_t someKeys[] = {5, 3000, 77, 5, 4000};
    const dbArray<int32_t> keySet(someKeys, 5);
    const std::u16string widePrefix = nameOf(12) + u"%";
    const std::u16string wideName = nameOf(77);
    const Shape shapes[] = {
        {"key = ?", [&](dbQuery& q) { q.addText("key = ").addInt4Param(key); }, false, true},
        {"key between",
         [&](dbQuery& q) { q.addText("key between ").addInt4Param(low).addText(" and ").addInt4Param(high); }, false,
         true},
        {"key > ? order by key", [&](dbQuery& q) { q.addText("key > ").addInt4Param(top).addText(" order by key"); },
         true, true},
        {"key < ? order by key desc",
         [&](dbQuery& q) { q.addText("key < ").addInt4Param(low).addText(" order by key desc"); }, true, true},
        {"key >= ? and value < 500",
         [&](dbQuery& q) { q.addText("key >= ").addInt4Param(top).addText(" and value < 500"); }, false, true},
        {"code like prefix", [&](dbQuery& q) { q.addText("code like ").addStringParam(prefix); }, false, true},
        {"code like with _", [&](dbQuery& q) { q.addText("code like ").addStringParam(underscore); }, false, true},
        {"code like %", [&](dbQuery& q) { q.addText("code like ").addStringParam(every); }, false, true},
        {"code like prefix order by code",
         [&](dbQuery& q) { q.addText("code like ").addStringParam(prefix).addText(" order by code desc"); }, true,
         true},
        {"code = ?", [&](dbQuery& q) { q.addText("code = ").addStringParam(code); }, false, true},
        {"name like wide prefix", [&](dbQuery& q) { q.addText("name like ").addWStringParam(widePrefix.c_str()); },
         false, true},
        {"name = ?", [&](dbQuery& q) { q.addText("name = ").addWStringParam(wideName.c_str()); }, false, true},
        {"key in ?", [&](dbQuery& q) { q.addText("key in ").addElement(elemInt4ArrayParam, &keySet); }, false, true},
        {"key in ? order by key desc",
         [&](dbQuery& q) {
             q.addText("key in ").addElement(elemInt4ArrayParam, &keySet);
             q.addText(" order by key desc");
         },
         true, true},
        {"key = ? or grp = ?",
         [&](dbQuery& q) { q.addText("key = ").addInt4Param(key).addText(" or grp = ").addInt4Param(group); }, false,
         true},
        {"grp = ? order by key desc",
         [&](dbQuery& q) { q.addText("grp = ").addInt4Param(group).addText(" order by key desc"); }, true, true},
        {"order by key desc", [&](dbQuery& q) { q.addText("order by key desc"); }, true, true},
        {"order by key limit 2, 5", [&](dbQuery& q) { q.addText("order by key limit 2, 5"); }, true, true},
        {"key = ? or value = 7", [&](dbQuery& q) { q.addText("key = ").addInt4Param(key).addText(" or value = 7"); },
         false, false},
        {"value < 30 order by key", [&](dbQuery& q) { q.addText("value < 30 order by key"); }, true, false},
        // The OR's first branch fills the cursor: scanned and sorted, not
        // traversed in key order after the row already there.
        {"key = ? or value < 30 order by key",
         [&](dbQuery& q) { q.addText("key = ").addInt4Param(top).addText(" or value < 30 order by key"); }, true,
         false},
        {"value < 30 (no index)", [&](dbQuery& q) { q.addText("value < 30"); }, false, false},
    };
    // The counters run on from query to query, so each figure below is a difference of two
    // readings.
    auto& stats = dbQueryStatistics();
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        dbQuery indexed, plain;
        shape.build(indexed);
        shape.build(plain);
        const uint64_t scannedBefore = stats.recordsScanned;
        const uint64_t searchesBefore = stats.indexSearches;
        std::vector<int32_t> viaIndex = keys<Item>(indexed);
        const uint64_t scannedIndexed = stats.recordsScanned - scannedBefore;
        const uint64_t searches = stats.indexSearches - searchesBefore;
        std::vector<int32_t> viaScan = keys<PlainItem>(plain);
        // What was counted since scannedBefore, less the indexed query's share.
        const uint64_t scannedPlain = stats.recordsScanned - scannedBefore - scannedIndexed;
        if (!shape.ordered) {
            std::sort(viaIndex.begin(), viaIndex.end());
            std::sort(viaScan.begin(), viaScan.end());
        }
        // Two empty answers would be equal without showing anything.
        EXPECT_FALSE(viaScan.empty());
        EXPECT_EQ(viaIndex, viaScan);
        if (shape.scanFree) {
            EXPECT_EQ(scannedIndexed, 0u);
            // An unchanged scan count alone could mean that nothing was counted, so at least one
            // index search must have been counted as well.
            EXPECT_GT(searches, 0u);
        }
        // The shapes with a condition scan every row of the unindexed table.
        if (scannedPlain != 0) {
            EXPECT_EQ(scannedPlain, uint64_t(rows));
        }
    }
}

// Rectangles with and without an R-tree.
template <int kind>
struct PlotOf {
    dbRectangle area;
    static dbTableDescriptor dbDescriptor;
};
using Plot = PlotOf<0>;
using PlainPlot = PlotOf<1>;
template <>
dbTableDescriptor Plot::dbDescriptor("Plot", nullptr, sizeof(Plot), [] {
    // Query texts call this field bounds; area is only the name of the C++ member.
    return describeRectangleField(field<dbRectangle>("bounds", offsetof(Plot, area), fieldIndexed));
});
template <>
dbTableDescriptor PlainPlot::dbDescriptor("PlainPlot", nullptr, sizeof(PlainPlot), [] {
    return describeRectangleField(field<dbRectangle>("bounds", offsetof(PlainPlot, area), 0));
});

TEST_F(QueryExecution, RectangleRelationsThroughTheRtreeGiveTheScansRows) {
    for (int32_t i = 0; i < 400; i++) {
        const int32_t x = (i * 37) % 100, y = (i * 53) % 100;
        // Corners repeat after 100 steps, but sizes follow i % 7 and i % 5: i = 1, 101, 201 and
        // 301 all start at 37, 53 and are 1, 3, 5 and 0 wide. That is why only one rectangle
        // equals exact.
        const dbRectangle r{x, y, x + i % 7, y + i % 5};
        add(Plot{r});
        add(PlainPlot{r});
    }
    db.commit();
    // Not const: the queries below take its address as their parameter, and it is assigned before
    // each pair of selections.
    dbRectangle key{20, 20, 40, 45};
    const dbRectangle exact{37, 53, 38, 54};  // i = 1
    size_t total = 0;
    const char* texts[] = {"bounds overlaps ", "bounds = ", "bounds < ", "bounds <= ", "bounds > ", "bounds >= "};
    for (const char* text : texts) {
        for (const dbRectangle& r : {key, exact}) {
            SCOPED_TRACE(text);
            key = r;
            // Reads a cursor of either table into sorted coordinates, because the index and the
            // scan may give the same rectangles in a different order. Duplicates are kept, so a
            // rectangle returned twice would show.
            auto areas = [&](auto& cursor, dbQuery& query) {
                std::vector<std::vector<int32_t>> found;
                if (cursor.select(query) == 0) return found;
                cursor.fetch();
                for (auto* p = cursor.get(); p != nullptr; p = cursor.next()) {
                    found.push_back({p->area.lowX, p->area.lowY, p->area.highX, p->area.highY});
                }
                std::sort(found.begin(), found.end());
                return found;
            };
            dbQuery indexed, plain;
            indexed.addText(text).addElement(elemRectangleParam, &key);
            plain.addText(text).addElement(elemRectangleParam, &key);
            dbCursor<Plot> viaIndex;
            dbCursor<PlainPlot> viaScan;
            const uint64_t before = dbQueryStatistics().recordsScanned;
            const auto fromIndex = areas(viaIndex, indexed);
            // Checked before the plain query runs, because its scan moves the same counter.
            EXPECT_EQ(dbQueryStatistics().recordsScanned, before);
            EXPECT_EQ(fromIndex, areas(viaScan, plain));
            if (strcmp(text, "bounds = ") == 0 && key.lowX == exact.lowX) {
                EXPECT_EQ(fromIndex.size(), 1u);
            }
            total += fromIndex.size();
        }
    }
    EXPECT_GT(total, 20u);  // every relation compiled and most found rows
}

TEST_F(QueryExecution, KeysTheFieldCannotHoldAreLeftToTheScan) {
    fillBoth(50);
    // 2^40 is no int4: an index search with a truncated key would find key 0.
    const char* text = "key = 1099511627776 or key = 7";
    dbQuery indexed(text), plain(text);
    // The first branch can match no row and must not spoil the second one. The fixed list on the
    // next line is needed too: it rules out both tables being wrong alike.
    EXPECT_EQ(keys<Item>(indexed), keys<PlainItem>(plain));
    EXPECT_EQ(keys<Item>(indexed), std::vector<int32_t>{7});
}

TEST_F(QueryExecution, IndexesLiveOnAcrossReopenAndFollowNewRecords) {
    fillBoth(100);
    db.close();
    // The same file under another database name. The indexes must still hold the rows written
    // before closing, 99 and 100, and take in key 5000, which is added only after reopening.
    ASSERT_TRUE(db.open(("reopen" + std::to_string(getpid())).c_str(), dir.file("Exec.kvx").c_str()));
    insert<Item>(5000, 1);
    dbQuery query("key >= 99 order by key");
    const uint64_t before = dbQueryStatistics().recordsScanned;
    EXPECT_EQ(keys<Item>(query), (std::vector<int32_t>{99, 100, 5000}));
    EXPECT_EQ(dbQueryStatistics().recordsScanned, before);
}

TEST_F(QueryExecution, ComparisonsThroughIndexedReferencesFollowTheIndexesBack) {
    std::vector<oid_t> regions, groups;
    for (int i = 0; i < 5; i++) {
        const std::string name = "R" + std::to_string(i);
        Region region{name.c_str()};
        regions.push_back(add(region));
    }
    for (int i = 0; i < 30; i++) {
        char name[8];
        // Two digits keep the names equally long, so 'G1%' means groups 10 to 19 and nothing else;
        // without padding it would take in G1 too.
        snprintf(name, sizeof name, "G%02d", i);
        Group group{name, dbReference<Region>(regions[size_t(i % 5)])};
        groups.push_back(add(group));
    }
    const int32_t members = 600;
    for (int32_t key = 0; key < members; key++) {
        // Key 37, for example, belongs to group 37 % 30 = 7, named G07, whose region is 7 % 5 = 2,
        // named R2. Each group has 600 / 30 = 20 members.
        add(Member{key, dbReference<Group>(groups[size_t(key % 30)])});
    }
    db.commit();
    struct Case {
        const char* text;
        // The expected answer, computed from the key alone and so independent of the engine.
        bool (*matches)(int32_t key);
        bool ordered;
        bool scanFree;
    };
    const Case cases[] = {
        {"grp.name = 'G07'", [](int32_t k) { return k % 30 == 7; }, false, true},
        {"grp.name = 'G07' and key < 300", [](int32_t k) { return k % 30 == 7 && k < 300; }, false, true},
        {"grp.name like 'G1%'", [](int32_t k) { return k % 30 / 10 == 1; }, false, true},
        {"grp.region.name = 'R2'", [](int32_t k) { return k % 30 % 5 == 2; }, false, true},
        {"grp.name = 'G07' order by key desc", [](int32_t k) { return k % 30 == 7; }, true, true},
        // A pattern beyond a prefix would have to test the groups with the
        // member's comparison: scanned.
        {"grp.name like 'G1_'", [](int32_t k) { return k % 30 / 10 == 1; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int32_t> expected;
        for (int32_t key = 0; key < members; key++) {
            if (c.matches(key)) expected.push_back(key);
        }
        // expected was gathered by rising key, while the ordered case asks for key desc.
        if (c.ordered) std::reverse(expected.begin(), expected.end());
        dbQuery query(c.text);
        const uint64_t before = dbQueryStatistics().recordsScanned;
        std::vector<int32_t> found = keys<Member>(query);
        if (!c.ordered) std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        // Either no member is scanned or the whole table is. 'G1_' has the same rows as 'G1%', and
        // the two differ only in this count.
        EXPECT_EQ(dbQueryStatistics().recordsScanned - before, c.scanFree ? 0u : uint64_t(members));
    }
}

TEST_F(QueryExecution, ComparisonsThroughInverseReferencesWalkTheInversesBack) {
    const int32_t holders = 300;
    for (int32_t key = 0; key < holders; key++) {
        const std::string code = "B" + std::to_string(key);
        // The badge goes in first, without a holder, because the holder needs its oid. Adding the
        // holder then completes the other direction.
        const oid_t badge = add(Badge{code.c_str(), dbReference<Holder>()});
        // The holder's insert writes itself into the badge's inverse.
        add(Holder{key, dbReference<Badge>(badge)});
    }
    db.commit();
    struct Case {
        const char* text;
        bool (*matches)(int32_t key);
    };
    const Case cases[] = {
        {"badge.code = 'B7'", [](int32_t k) { return k == 7; }},
        {"badge.code like 'B1%' and key > 100", [](int32_t k) { return k > 100 && std::to_string(k)[0] == '1'; }},
        {"badge.code = 'B7' or badge.code = 'B250'", [](int32_t k) { return k == 7 || k == 250; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int32_t> expected;
        for (int32_t key = 0; key < holders; key++) {
            if (c.matches(key)) expected.push_back(key);
        }
        dbQuery query(c.text);
        const uint64_t before = dbQueryStatistics().recordsScanned;
        std::vector<int32_t> found = keys<Holder>(query);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        // Neither reference has an index, so staying off the scan means starting at the badge
        // found by its code and reaching the holder through the inverse.
        EXPECT_EQ(dbQueryStatistics().recordsScanned, before);
    }
}

TEST_F(QueryExecution, LimitWithAndWithoutOrderBy) {
    // Values in table order: 5 3 4 1 2 (keys 1..5).
    int32_t k = 0;
    for (int32_t value : {5, 3, 4, 1, 2}) insert<PlainItem>(++k, value);
    struct Case {
        const char* text;
        std::vector<int32_t> keys;
        uint64_t scanned;  // records the scan evaluated
    };
    // A scan with a LIMIT and no ORDER BY can stop early, yet it reads one match beyond the
    // window: rows up to the third are wanted and four records are read. With ORDER BY the
    // smallest value may come last, so all five are read; by value the keys are 4, 5, 2, 3, 1.
    // Texts without a condition count nothing as scanned.
    const Case cases[] = {
        {"value > 0 limit 3", {1, 2, 3}, 4},  // ends at the fourth match
        {"value > 0 limit 1, 2", {2, 3}, 4},
        {"limit 3", {1, 2, 3}, 0},
        {"value > 0 order by value limit 3", {4, 5, 2}, 5},
        {"value > 0 order by value limit 1, 2", {5, 2}, 5},
        {"order by value desc limit 1, 2", {3, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dbQuery query(c.text);
        const uint64_t before = dbQueryStatistics().recordsScanned;
        EXPECT_EQ(keys<PlainItem>(query), c.keys);
        EXPECT_EQ(dbQueryStatistics().recordsScanned - before, c.scanned);
    }
}

// Under a LIMIT the sort keeps only the first rows; they must be the rows of a
// full sort cut to the window, through a scan and through an index answer.
TEST_F(QueryExecution, OrderByWithLimitGivesTheFullSortsWindow) {
    fillBoth(400);
    // Each order is total (the last key is unique), so the window is exact.
    const char* orders[] = {"order by grp, key desc", "order by code desc", "order by name",
                            "order by grp desc, value"};
    struct Window {
        const char* limit;
        size_t start, count;
    };
    const Window windows[] = {{"limit 0", 0, 0},       {"limit 1", 0, 1},          {"limit 10", 0, 10},
                              {"limit 1, 2", 1, 2},    {"limit 150, 30", 150, 30}, {"limit 395, 10", 395, 10},
                              {"limit 1000", 0, 1000}, {"limit 500, 5", 500, 5}};
    for (const char* order : orders) {
        // key > 0 holds for each row, so it removes nothing. It is there to give the plain table a
        // condition to scan with and the indexed one a range to search.
        const std::string all = std::string("key > 0 ") + order;
        dbQuery fullQuery(all.c_str());
        const std::vector<int32_t> full = keys<PlainItem>(fullQuery);
        ASSERT_EQ(full.size(), 400u) << order;
        for (const Window& w : windows) {
            const std::string text = all + " " + w.limit;
            SCOPED_TRACE(text);
            // Both ends are cut to the 400 rows: limit 395, 10 leaves rows 395 to 399, and limit
            // 500, 5 starts past the end and gives none.
            const size_t from = std::min(w.start, full.size());
            const size_t to = std::min(w.start + w.count, full.size());
            const std::vector<int32_t> expected(full.begin() + long(from), full.begin() + long(to));
            dbQuery scanned(text.c_str());
            EXPECT_EQ(keys<PlainItem>(scanned), expected);
            dbQuery indexed(text.c_str());
            EXPECT_EQ(keys<Item>(indexed), expected);
        }
    }
    // Ties across the window's edge: the groups the window holds are the full
    // sort's, whichever of the equal rows it picked.
    dbQuery tied("key > 0 order by grp desc limit 35, 20");
    std::vector<int32_t> groups;
    for (int32_t key : keys<PlainItem>(tied)) groups.push_back(key % 10);
    // Each group has 40 rows, and grp 9 comes first. Rows 35 to 54 are thus the last 5 of group 9
    // and the first 15 of group 8.
    std::vector<int32_t> expected(20, 9);
    std::fill(expected.begin() + 5, expected.end(), 8);
    EXPECT_EQ(groups, expected);
}

// A scan followed by a whole sort by one integer key or text takes the keys
// as it reads the records (and, over 256 rows, puts them in order by a radix
// sort); its rows are those the indexed twin gives: texts sharing their
// first bytes or units, both directions, the filter's scan and the
// evaluator's. A LIMIT's window comes from the scan too: the whole sort's.
TEST_F(QueryExecution, OrderByOneKeyAfterAScanGivesTheSortsRows) {
    fillBoth(rows);
    dbDatabaseTestAccess::setParallelScanThreshold(db, INT32_MAX);  // the program's one thread scans
    const char* queries[] = {"order by code",
                             "order by code desc",
                             "order by name",
                             "order by name desc",
                             "order by key desc",
                             "key > 10 order by code",
                             "value < 500 order by name desc",
                             "name like '%1%' order by key",
                             "grp = 3 or grp = 4 order by code"};
    for (const char* text : queries) {
        SCOPED_TRACE(text);
        // The indexed twin answers through its trees (or sorts what they
        // found), the plain table through the scan.
        dbQuery indexed(text);
        const std::vector<int32_t> expected = keys<Item>(indexed);
        ASSERT_FALSE(expected.empty());
        dbQuery scanned(text);
        EXPECT_EQ(keys<PlainItem>(scanned), expected);
    }
    // A LIMIT's window is kept as the scan goes (a heap of its rows), for
    // any keys: the rows of the whole sort's window.
    const std::pair<const char*, const char*> windows[] = {
        {"order by name desc", "limit 7"},
        {"order by upper(code), key", "limit 3, 4"},
        {"grp = 3 order by value, key desc", "limit 5"},
        {"key < 100 order by code", "limit 0"},
        {"order by key desc", "limit 2, 6"},
        {"key > 10 order by key", "limit 4"},
    };
    for (const auto& [order, limit] : windows) {
        SCOPED_TRACE(std::string(order) + " " + limit);
        // The expected window is cut from the same order run without a LIMIT on the same table, so
        // the two runs differ only in how many rows the sort has to keep.
        dbQuery whole(order);
        std::vector<int32_t> all = keys<PlainItem>(whole);
        const std::string text = std::string(order) + " " + limit;
        dbQuery window(text.c_str());
        int start = 0, count = 0;
        // sscanf returns 2 only for the form with two numbers. For "limit 7" it returns 1 with the
        // 7 already in start, so start is cleared and the number is read again as the count.
        if (sscanf(limit, "limit %d, %d", &start, &count) != 2) {
            start = 0;
            sscanf(limit, "limit %d", &count);
        }
        // No clamping is needed here, because each window listed above lies inside its result.
        const std::vector<int32_t> expected(all.begin() + start, all.begin() + start + count);
        EXPECT_EQ(keys<PlainItem>(window), expected);
    }
    // Equal keys keep no particular order, but every row comes once.
    dbQuery byValue("order by value desc");
    std::vector<int32_t> found = keys<PlainItem>(byValue);
    ASSERT_EQ(found.size(), size_t(rows));
    // Keys are turned back into values by the rule fillBoth used. Three keys share each value, so
    // the keys themselves cannot be compared with one fixed order.
    for (size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1] * 3 % 1000, found[i] * 3 % 1000);
    // Once sorted, the keys must be exactly 1 to 3000, which shows up a row lost or returned
    // twice.
    std::sort(found.begin(), found.end());
    for (size_t i = 0; i < found.size(); ++i) ASSERT_EQ(found[i], int32_t(i) + 1);
}

TEST_F(QueryExecution, ParallelScanGivesTheModelsRowsWithAndWithoutLimit) {
    const int32_t n = 10000;
    std::vector<std::pair<int32_t, int32_t>> model;  // (value, key) in table order
    for (int32_t key = 1; key <= n; key++) {
        // 7919 and 1000 share no factor, so each run of 1000 keys has each value once. That makes
        // 10 rows per value and 3000 rows with a value below 300.
        const int32_t value = int32_t((int64_t(key) * 7919) % 1000);
        insert<PlainItem>(key, value);
        model.emplace_back(value, key);
    }
    db.commit();
    std::vector<int32_t> matching;  // value < 300, in table order
    for (auto [value, key] : model) {
        if (value < 300) matching.push_back(key);
    }
    std::vector<std::pair<int32_t, int32_t>> sorted;
    for (auto [value, key] : model) {
        // Negating the key lets the ordinary order of pairs give value ascending and key
        // descending; the sign is taken off again below.
        if (value < 300) sorted.emplace_back(value, -key);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> byValue;  // order by value, key desc
    for (auto [value, negKey] : sorted) byValue.push_back(-negKey);

    auto& stats = dbQueryStatistics();
    struct Case {
        const char* text;
        std::vector<int32_t> expected;
        bool ordered;
        bool parallel;
    };
    const Case cases[] = {
        {"value < 300", matching, false, true},
        {"value < 300 order by value, key desc", byValue, true, true},
        {"value < 300 order by value, key desc limit 5, 10",
         std::vector<int32_t>(byValue.begin() + 5, byValue.begin() + 15), true, true},
        // Without ORDER BY the first matches in table order: a sequential scan.
        {"value < 300 limit 5, 10", std::vector<int32_t>(matching.begin() + 5, matching.begin() + 15), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dbQuery query(c.text);
        const uint64_t parallelBefore = stats.parallelScans;
        std::vector<int32_t> found = keys<PlainItem>(query);
        std::vector<int32_t> expected = c.expected;
        // Without ORDER BY the rows are compared as a set, since the slices of a parallel scan
        // need not deliver them in table order.
        if (!c.ordered) {
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(stats.parallelScans - parallelBefore, c.parallel ? 1u : 0u);
    }

    // A division by zero in any slice reaches the caller; select reports 0.
    dbQuery failing("10 / (value - 5) > 0");
    dbCursor<PlainItem> cursor;
    EXPECT_EQ(cursor.select(failing), 0);
    EXPECT_TRUE(cursor.isEmpty());
    cursor.reset();
    try {
        testStorage(db).selectByQuery(cursor, failing);
        ADD_FAILURE() << "no error";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::ArithmeticError));
    }
}

// A scan whose condition the scan filter takes gives, in table order, the
// rows of the same condition written so that the evaluator interprets it, and
// counts every record it tested.
TEST_F(QueryExecution, ScanFilterGivesTheEvaluatorsRows) {
    fillBoth(3000);
    const char* codePattern = "%12%";
    const char16_t* namePattern = u"%\u540d1%";
    int32_t bound = 500;
    struct Case {
        const char* what;
        std::function<void(dbQuery&, bool interpreted)> build;
    };
    // Interpreted: the condition compared with true, which the filter does not take.
    auto wrap = [](dbQuery& q, bool interpreted, auto body) {
        if (interpreted) q.addText("(");
        body();
        if (interpreted) q.addText(") = true");
    };
    const Case cases[] = {
        {"value > ?", [&](dbQuery& q, bool i) { wrap(q, i, [&] { q.addText("value > ").addInt4Param(bound); }); }},
        {"key <= 17", [&](dbQuery& q, bool i) { wrap(q, i, [&] { q.addText("key <= 17"); }); }},
        {"code like ?",
         [&](dbQuery& q, bool i) { wrap(q, i, [&] { q.addText("code like ").addStringParam(codePattern); }); }},
        {"name like ?",
         [&](dbQuery& q, bool i) { wrap(q, i, [&] { q.addText("name like ").addWStringParam(namePattern); }); }},
        {"code like '%99%'", [&](dbQuery& q, bool i) { wrap(q, i, [&] { q.addText("code like '%99%'"); }); }},
        {"name like '%0%'", [&](dbQuery& q, bool i) { wrap(q, i, [&] { q.addText("name like '%0%'"); }); }},
        {"value between ? and 900 and code like ?",
         [&](dbQuery& q, bool i) {
             wrap(q, i, [&] {
                 q.addText("value between ")
                     .addInt4Param(bound)
                     .addText(" and 900 and code like ")
                     .addStringParam(codePattern);
             });
         }},
    };
    // A selection limit below the default keeps the scan on this thread, in
    // table order; 3,000 rows stay far below it.
    auto inTableOrder = [](dbQuery& query) {
        dbCursor<PlainItem> cursor;
        cursor.maxRows = 1000000;
        std::vector<int32_t> result;
        if (cursor.select(query) == 0) return result;
        result.push_back(cursor.get()->key);
        while (PlainItem* item = cursor.next()) result.push_back(item->key);
        return result;
    };
    auto& stats = dbQueryStatistics();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dbQuery fast, interpreted;
        c.build(fast, false);
        c.build(interpreted, true);
        const uint64_t before = stats.recordsScanned;
        const std::vector<int32_t> found = inTableOrder(fast);
        // Rejected records count as well: the figure is the size of the table, not the number of
        // rows found.
        EXPECT_EQ(stats.recordsScanned - before, uint64_t(rows));
        EXPECT_FALSE(found.empty());
        EXPECT_EQ(found, inTableOrder(interpreted));
        // The same rows from the parallel scan.
        std::vector<int32_t> parallel = keys<PlainItem>(fast), sorted = found;
        std::sort(parallel.begin(), parallel.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(parallel, sorted);

        // A LIMIT start with a count beyond the table: the first rows are
        // skipped, the rest all taken.
        dbQuery skipping, skippingInterpreted;
        // Fresh queries, since a LIMIT is appended to their text, and fast and interpreted get a
        // different one further down.
        c.build(skipping, false);
        c.build(skippingInterpreted, true);
        skipping.addText(" limit 2, 5000");
        skippingInterpreted.addText(" limit 2, 5000");
        const std::vector<int32_t> rest = inTableOrder(skipping);
        EXPECT_EQ(rest, inTableOrder(skippingInterpreted));
        EXPECT_EQ(rest,
                  std::vector<int32_t>(found.begin() + std::min<ptrdiff_t>(2, ptrdiff_t(found.size())), found.end()));

        // Under a LIMIT both stop at the same record.
        fast.addText(" limit 2, 3");
        interpreted.addText(" limit 2, 3");
        const uint64_t fastStart = stats.recordsScanned;
        const std::vector<int32_t> window = keys<PlainItem>(fast);
        const uint64_t fastScanned = stats.recordsScanned - fastStart;
        const uint64_t interpretedStart = stats.recordsScanned;
        EXPECT_EQ(window, keys<PlainItem>(interpreted));
        EXPECT_EQ(fastScanned, stats.recordsScanned - interpretedStart);
        // limit 2, 3 skips two rows and takes three, so the window is rows 2 to 4 of found. min
        // keeps the range valid for an answer with fewer than five rows.
        EXPECT_EQ(window, std::vector<int32_t>(found.begin() + std::min<ptrdiff_t>(2, ptrdiff_t(found.size())),
                                               found.begin() + std::min<ptrdiff_t>(5, ptrdiff_t(found.size()))));
    }
}

TEST_F(QueryExecution, FollowByWalksACycleOnceAndPassesRecordsThatFail) {
    const oid_t a = insert<PlainItem>(1, 0);
    const oid_t b = insert<PlainItem>(2, 0);
    const oid_t c = insert<PlainItem>(3, 0);
    insert<PlainItem>(4, 0);  // not on the cycle
    const std::pair<oid_t, oid_t> links[] = {{a, b}, {b, c}, {c, a}};
    for (auto [from, to] : links) {
        // In a cycle some record must point to one added after it, so the links are written once
        // all the records exist, through a cursor opened for update.
        dbCursor<PlainItem> cursor(cursorForUpdate);
        cursor.positionOn(from);
        cursor.get()->next = dbReference<PlainItem>(to);
        cursor.update();
    }
    // Starting at b gives 2, 3, 1: the walk goes round by next and ends when it would come to b
    // again. Key 4 is never reached.
    dbReference<PlainItem> start(b);
    struct Case {
        const char* condition;
        std::vector<int32_t> keys;
    };
    const Case cases[] = {
        {"", {2, 3, 1}},
        {"key <> 3 ", {2, 1}},  // 3 fails but the walk goes on through it
        {"order by key desc ", {3, 2, 1}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.condition);
        dbQuery query;
        std::string text = cs.condition;
        // ORDER BY has to stand after FOLLOW BY, so it cannot be put in front as a condition is.
        // The case's own text only selects this branch; the clause is written out below.
        const bool ordered = text.rfind("order", 0) == 0;
        if (ordered) {
            query.addText("start from ").addReferenceParam(start, &PlainItem::dbDescriptor);
            query.addText(" follow by next order by key desc");
        } else {
            query.addText(cs.condition).addText("start from ");
            query.addReferenceParam(start, &PlainItem::dbDescriptor).addText(" follow by next");
        }
        EXPECT_EQ(keys<PlainItem>(query), cs.keys);
    }
    // first is record 1, which leads round the cycle. last is record 4, whose next is null, so
    // that walk holds just the one record.
    dbQuery first("start from first follow by next");
    EXPECT_EQ(keys<PlainItem>(first), (std::vector<int32_t>{1, 2, 3}));
    dbQuery last("start from last follow by next");
    EXPECT_EQ(keys<PlainItem>(last), (std::vector<int32_t>{4}));
}

TEST_F(QueryExecution, CurrentEqualsAReferenceStandsOnItAndANullOneFails) {
    insert<PlainItem>(1, 0);
    const oid_t second = insert<PlainItem>(2, 0);
    dbReference<PlainItem> target(second);
    dbQuery query;
    query.addText("current = ").addReferenceParam(target, &PlainItem::dbDescriptor);
    EXPECT_EQ(keys<PlainItem>(query), std::vector<int32_t>{2});
    // The query itself is unchanged. It refers to target by address and so meets the null
    // reference on its next run.
    target = dbReference<PlainItem>();
    dbCursor<PlainItem> cursor;
    try {
        testStorage(db).selectByQuery(cursor, query);
        ADD_FAILURE() << "no error";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::NullReference));
    }
    // Through the cursor the same failure is no exception, just an answer of 0 rows.
    EXPECT_EQ(cursor.select(query), 0);
}

TEST_F(QueryExecution, NoConditionIsTheWholeTableAndAnotherTableRecompiles) {
    fillBoth(20);
    dbQuery all("");
    dbCursor<PlainItem> cursor;
    EXPECT_EQ(cursor.select(all), 20);
    // The flag tells the whole table from a selection that merely happens to have 20 rows.
    EXPECT_TRUE(cursor.wholeTable);
    dbQuery query("key = 7 or key = 9");
    std::vector<int32_t> fromItem = keys<Item>(query);
    // The query was compiled for Item just before and must be compiled again here, since PlainItem
    // has another descriptor and no indexes. The rows still have to agree.
    std::vector<int32_t> fromPlain = keys<PlainItem>(query);
    std::sort(fromItem.begin(), fromItem.end());
    std::sort(fromPlain.begin(), fromPlain.end());
    EXPECT_EQ(fromItem, (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(fromPlain, fromItem);
    EXPECT_EQ(query.table, &PlainItem::dbDescriptor);
}

}  // namespace query_execution_test

// Sorting selections by ORDER BY keys: the linear passes over sorted and
// reversed input, the quicksort and heap-sort paths, several keys with DESC,
// every plain key type including NaN reals, and what a failing key leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/query_compiler.h"
#include "engine/selection.h"
#include "engine/sort.h"
#include "engine/table_descriptor.h"

namespace {

// The tests store SortRow records in memory, sort their ids by ORDER BY keys and check the result
// against plain copies of the same rows. RowStore::add writes each row twice, as the stored record
// the sort reads through recordBytes and as the SortRow the checks look up by id. OrderBy compiles
// a text into the key list, and a dbSortContext joins that list to the store. Most tests go
// through sortByText, which sorts a dbSelection; those that call sortIds or sortIdRange directly
// must first put the context into dbSortContextSlot and clear it afterwards.
struct SortRow {
    int32_t rank = 0;
    double score = 0;
    const char* code = nullptr;
    const char16_t* name = nullptr;
    int16_t small = 0;
    float ratio = 0;
    bool flag = false;
    int32_t box[4] = {};
    static dbTableDescriptor dbDescriptor;
};

// The member's own name becomes the field name, so "order by rank" finds the field made from
// SortRow::rank, and name, offset and size cannot drift apart.
#define SORT_FIELD(member) new dbFieldDescriptor(#member, offsetof(SortRow, member), sizeof(SortRow::member))

// Each describe call yields a list and joinFieldLists chains it to the ones before. A new SortRow
// member can be sorted by only after it is joined in here. The box field is here for the test of a
// key that cannot be sorted.
dbFieldDescriptor* describeSortRow() {
    dbFieldDescriptor* list = describeInt4Field(SORT_FIELD(rank));
    list = joinFieldLists(list, describeReal8Field(SORT_FIELD(score)));
    list = joinFieldLists(list, describeStringField(SORT_FIELD(code)));
    list = joinFieldLists(list, describeWStringField(SORT_FIELD(name)));
    list = joinFieldLists(list, describeInt2Field(SORT_FIELD(small)));
    list = joinFieldLists(list, describeReal4Field(SORT_FIELD(ratio)));
    list = joinFieldLists(list, describeBoolField(SORT_FIELD(flag)));
    return joinFieldLists(list, describeRectangleField(SORT_FIELD(box)));
}

dbTableDescriptor SortRow::dbDescriptor("SortRow", nullptr, sizeof(SortRow), describeSortRow);

// Stored records by id, in memory, counting how often the sort reads one.
class RowStore : public dbRecordSource {
public:
    // Takes the row by value because null texts are replaced in the copy. The copy kept in rows
    // holds only the text pointers, so the caller's texts must outlive the store; the tests pass
    // string literals.
    oid_t add(SortRow row) {
        // The checks build std::string and std::u16string from these pointers, which is undefined
        // for null.
        if (row.code == nullptr) row.code = "";
        if (row.name == nullptr) row.name = u"";
        dbTableDescriptor& table = SortRow::dbDescriptor;
        size_t size = table.recordSize(&row);
        std::vector<char> bytes(size);
        dbFieldDescriptor::storeRecordFields(table.columns, bytes.data(), &row, size_t(table.fixedSize),
                                             dbFieldDescriptor::Insert);
        // The size in the record header is written here, as a step of its own, from the same size
        // the buffer was allocated with.
        reinterpret_cast<dbRecord*>(bytes.data())->size = uint32_t(size);
        oid_t id = nextId++;
        records[id] = std::move(bytes);
        rows[id] = row;
        return id;
    }
    // An unknown id throws std::out_of_range from at(). The returned pointer stays valid while
    // more rows are added, since a std::map does not move its elements.
    const char* recordBytes(oid_t id) override {
        ++reads;
        return records.at(id).data();
    }
    // Both ends return 0, an id that add never hands out; the tests name the ids to sort
    // themselves instead of walking the table.
    oid_t firstRow() override { return 0; }
    oid_t lastRow() override { return 0; }

    // Checks read this map rather than recordBytes, so looking at a result does not change the
    // read count.
    std::map<oid_t, SortRow> rows;
    // Atomic because two threads sort from one store in ThreadsSortWithTheirOwnKeys.
    std::atomic<long> reads = 0;

private:
    std::map<oid_t, std::vector<char>> records;
    oid_t nextId = 8194;
};

// A query compiled for SortRow whose ORDER BY list the tests use.
class OrderBy {
public:
    // Compiling fills query.orderBy, so keys() has a list to return as soon as the object exists.
    explicit OrderBy(const char* text) : query(text) {
        dbQueryCompiler compiler;
        compiler.compile(&SortRow::dbDescriptor, query);
    }
    // The pointer comes out of the query member, so the OrderBy has to stay alive for as long as a
    // sort context uses it.
    dbOrderByNode* keys() { return query.orderBy; }

private:
    dbQuery query;
};

// Takes only the first rowCount ids of each segment, since the rest of a segment's room holds no
// selected ids. An empty selection gives an empty vector.
std::vector<oid_t> idsOf(const dbSelection& selection) {
    std::vector<oid_t> ids;
    for (const dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        ids.insert(ids.end(), s->ids, s->ids + s->rowCount);
    }
    return ids;
}

void fill(dbSelection& selection, const std::vector<oid_t>& ids) {
    for (oid_t id : ids) selection.add(id);
}

// Leaves the caller's ids alone and sorts a selection built from them. With a smaller keep the
// result still holds every id, but only the first keep positions are in a defined order; the
// default asks for a full sort.
std::vector<oid_t> sortByText(RowStore& store, const std::vector<oid_t>& ids, const char* text,
                              size_t keep = SIZE_MAX) {
    OrderBy order(text);
    dbSelection selection;
    fill(selection, ids);
    dbSortSelection(selection, dbSortContext{order.keys(), &store}, keep);
    return idsOf(selection);
}

std::vector<int32_t> ranksOf(RowStore& store, const std::vector<oid_t>& ids) {
    std::vector<int32_t> ranks;
    for (oid_t id : ids) ranks.push_back(store.rows.at(id).rank);
    return ranks;
}

// The ids come back in the order of the ranks given, so ranks {5, 1} give the id of rank 5 first.
// The other members keep their defaults, which makes every score 0.
std::vector<oid_t> rowsWithRanks(RowStore& store, const std::vector<int32_t>& ranks) {
    std::vector<oid_t> ids;
    for (int32_t rank : ranks) ids.push_back(store.add(SortRow{.rank = rank}));
    return ids;
}

// n rows with random ranks below rankLimit and scores below scoreLimit / 4.
std::vector<oid_t> randomRows(RowStore& store, int n, unsigned seed, int rankLimit, int scoreLimit) {
    // The generator is seeded by the caller, so a failing run can be repeated with the same rows.
    std::mt19937 random(seed);
    std::vector<oid_t> ids;
    for (int i = 0; i < n; ++i) {
        // Dividing by 4 gives quarters, which a double holds exactly: a scoreLimit of 50 yields 0
        // to 12.25 and many equal scores.
        ids.push_back(
            store.add(SortRow{.rank = int32_t(random() % rankLimit), .score = double(random() % scoreLimit) / 4}));
    }
    return ids;
}

// Checking neighbours is enough because the orders passed in are transitive. The predicate must be
// strict, returning false for equal keys, or ties would count as errors. Lists of no or one id
// pass.
template <class OutOfOrder>
bool noPairOutOfOrder(RowStore& store, const std::vector<oid_t>& ids, OutOfOrder outOfOrder) {
    for (size_t i = 1; i < ids.size(); ++i) {
        if (outOfOrder(store.rows.at(ids[i - 1]), store.rows.at(ids[i]))) return false;
    }
    return true;
}

TEST(Sort, SortedAndReversedInputTakeLinearPasses) {
    RowStore store;
    std::vector<int32_t> ranks;
    for (int i = 0; i < 300; ++i) ranks.push_back(i / 3);  // ties allowed
    std::vector<oid_t> ids = rowsWithRanks(store, ranks);

    // sortIds compares through the record source: each comparison reads two records.
    auto sortIdsBy = [&](const char* text) {
        // The order and the context are locals of this lambda, so the slot must be cleared before
        // it returns or it would keep a pointer to a dead context.
        OrderBy order(text);
        dbSortContext context{order.keys(), &store};
        std::vector<oid_t> sorted = ids;
        // sortIds receives only the ids and their number; the keys and the record source reach it
        // through this slot.
        dbSortContextSlot().set(&context);
        sortIds(sorted.data(), sorted.size());
        dbSortContextSlot().set(nullptr);
        return sorted;
    };
    store.reads = 0;
    // Comparing ids, not ranks, also shows that sorted input is left untouched, ties included.
    EXPECT_EQ(sortIdsBy("order by rank"), ids);
    // 300 ids have 299 neighbouring pairs, so one pass costs 598 reads.
    EXPECT_EQ(store.reads, 2 * 299);  // one pass

    // Descending keys with ties are reversed after the two passes: the first
    // stops at the first pair out of order (the third), the second runs through.
    store.reads = 0;
    std::vector<oid_t> reversed(ids.rbegin(), ids.rend());
    EXPECT_EQ(sortIdsBy("order by rank desc"), reversed);
    // The ranks start 0, 0, 0, 1: two equal pairs pass, the third pair breaks the descending
    // order. With the full second pass that makes 302 comparisons, or 604 reads.
    EXPECT_EQ(store.reads, 2 * (3 + 299));

    // A selection's sort reads every record once and compares what it kept.
    for (const char* text : {"order by rank", "order by rank desc", "order by score, rank"}) {
        store.reads = 0;
        sortByText(store, ids, text);
        EXPECT_EQ(store.reads, 300) << text;
    }
    EXPECT_EQ(sortByText(store, ids, "order by rank desc"), reversed);
}

TEST(Sort, ShuffledRangesAroundTheInsertionSortLimit) {
    // The sizes stand close on both sides of 50 and then far above it, so that short and long
    // ranges are both sorted.
    for (int n : {2, 3, 49, 50, 51, 52, 200, 5000}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            RowStore store;
            std::vector<int32_t> ranks;
            // For n = 50 the modulus is 26: ranks 0 to 23 occur twice, 24 and 25 once. For n = 2
            // it is 2, and there are no duplicates.
            for (int i = 0; i < n; ++i) ranks.push_back(i % (n / 2 + 1));  // duplicates
            std::shuffle(ranks.begin(), ranks.end(), std::mt19937(seed));
            std::vector<oid_t> ids = rowsWithRanks(store, ranks);

            std::vector<oid_t> sorted = sortByText(store, ids, "order by rank");
            // Ranks are compared rather than ids, since ids of equal rank may come out in either
            // order.
            std::vector<int32_t> expected = ranks;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ranksOf(store, sorted), expected) << n << " ids, seed " << seed;
            // Matching ranks alone would miss an id replaced by another of the same rank, so the
            // ids themselves are compared as sorted lists.
            std::vector<oid_t> same = sorted;
            std::sort(same.begin(), same.end());
            std::vector<oid_t> original = ids;
            std::sort(original.begin(), original.end());
            EXPECT_EQ(same, original) << "the sort loses or repeats ids";
        }
    }
}

// A large selection by one integer key or text goes through the linear sort
// on that key: extreme and negative integers, texts sharing their first 8
// bytes (told apart by the whole text), both directions. A record is read
// once, and a text's once more where its first bytes equal another's.
TEST(Sort, LargeSelectionsByOneKeyKeepEveryIdInOrder) {
    const char* codes[] = {"abcdefgh", "abcdefghi", "abcdefgh\xff", "abcdefg", "", "\xa4\x40", "b", "abcdefgha"};
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    RowStore store;
    std::mt19937 random(11);
    std::vector<oid_t> ids;
    for (int i = 0; i < 3000; ++i) {
        // Every tenth row, 300 in all, takes one of five extremes, so the limits of the type also
        // occur as ties. The other ranks use the full 32 bits, negative values included.
        const int32_t rank = i % 10 == 0 ? extremes[random() % 5] : int32_t(random());
        ids.push_back(store.add(SortRow{.rank = rank, .code = codes[random() % 8], .small = int16_t(random())}));
    }
    // std::string compares bytes as unsigned, so the \xff text belongs after "abcdefghi". Swapping
    // the arguments gives the descending check.
    const auto byCode = [](const SortRow& a, const SortRow& b) { return std::string(a.code) > std::string(b.code); };
    struct Case {
        const char* order;
        // True when the first row may not stand directly before the second.
        std::function<bool(const SortRow&, const SortRow&)> outOfOrder;
    };
    const Case cases[] = {
        {"order by rank", [](const SortRow& a, const SortRow& b) { return a.rank > b.rank; }},
        {"order by rank desc", [](const SortRow& a, const SortRow& b) { return a.rank < b.rank; }},
        {"order by small desc", [](const SortRow& a, const SortRow& b) { return a.small < b.small; }},
        {"order by code", byCode},
        {"order by code desc", [&](const SortRow& a, const SortRow& b) { return byCode(b, a); }},
        {"order by code, rank desc",
         [&](const SortRow& a, const SortRow& b) { return byCode(a, b) || (!byCode(b, a) && a.rank < b.rank); }},
    };
    std::vector<oid_t> original = ids;
    std::sort(original.begin(), original.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        store.reads = 0;
        const std::vector<oid_t> sorted = sortByText(store, ids, c.order);
        // Text keys may cost a second read for each of the 3000 records, integer keys may not. The
        // order by code and rank contains "code" too and so gets the higher limit.
        EXPECT_LE(store.reads, std::string(c.order).find("code") != std::string::npos ? 6000 : 3000);
        EXPECT_TRUE(noPairOutOfOrder(store, sorted, c.outOfOrder));
        std::vector<oid_t> same = sorted;
        std::sort(same.begin(), same.end());
        EXPECT_EQ(same, original) << "ids lost or repeated";
    }
}

TEST(Sort, HeapSortWhenTheDepthLimitRunsOut) {
    RowStore store;
    std::vector<int32_t> ranks;
    // 251 is prime and does not divide 7919, so the first 251 ranks are all different (0, 138, 25,
    // 163 and so on) and the remaining 249 repeat them.
    for (int i = 0; i < 500; ++i) ranks.push_back((i * 7919) % 251);
    std::vector<oid_t> ids = rowsWithRanks(store, ranks);
    OrderBy order("order by rank");
    dbSortContext context{order.keys(), &store};
    dbSortContextSlot().set(&context);
    // Starting with a depth limit of 0 reaches the heap sort at once, with no need for an input
    // that uses the limit up. The ids are sorted in place.
    sortIdRange(ids.data(), ids.size(), 0);
    dbSortContextSlot().set(nullptr);
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranksOf(store, ids), ranks);
}

TEST(Sort, SecondKeyOnlyBreaksTiesAndDescTurnsOnlyItsKey) {
    RowStore store;
    // 5 ranks and 50 scores make 250 combinations for 400 rows, so some rows are bound to tie on
    // both keys.
    std::vector<oid_t> ids = randomRows(store, 400, 7, 5, 50);
    std::vector<oid_t> sorted = sortByText(store, ids, "order by rank, score desc");
    EXPECT_TRUE(noPairOutOfOrder(store, sorted, [](const SortRow& a, const SortRow& b) {
        // Rank 2 with score 3 before rank 2 with score 3.5 is an error; rank 1 before rank 2 is
        // fine whatever the scores are.
        return a.rank > b.rank || (a.rank == b.rank && a.score < b.score);
    }));
}

TEST(Sort, NaNKeysSortBelowEveryNumber) {
    const double nan = std::nan("");
    struct Case {
        const char* order;
        size_t nanCount, numberCount;
    };
    const Case cases[] = {
        {"order by score", 3, 97},   {"order by score desc", 3, 97},
        {"order by score", 300, 0},  // nothing but NaN: no scan may leave the range
        {"order by score", 290, 10}, {"order by ratio", 40, 160},
    };
    for (const auto& c : cases) {
        RowStore store;
        std::vector<oid_t> ids;
        std::mt19937 random(11);
        for (size_t i = 0; i < c.nanCount + c.numberCount; ++i) {
            double value = i < c.nanCount ? nan : double(random() % 1000) - 500;
            // Both reals get the same value, so the checks below can read score even when the
            // order is by ratio. The numbers are whole and within 500 of zero, which a float holds
            // exactly.
            ids.push_back(store.add(SortRow{.score = value, .ratio = float(value)}));
        }
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<oid_t> sorted = sortByText(store, ids, c.order);
        bool descending = strstr(c.order, "desc") != nullptr;

        std::vector<double> values;
        for (oid_t id : sorted) values.push_back(store.rows.at(id).score);
        // NaN counts as the lowest key, so it comes first ascending and last descending: with 3
        // NaN and 97 numbers the run starts at 0 or at 97.
        size_t nanFrom = descending ? c.numberCount : 0;
        for (size_t i = 0; i < values.size(); ++i) {
            bool inNanRun = i >= nanFrom && i < nanFrom + c.nanCount;
            // Stops the test at the first misplaced NaN, since the slice taken next relies on the
            // run being exact and std::is_sorted means nothing with NaN in it.
            ASSERT_EQ(std::isnan(values[i]), inNanRun) << c.order << " at " << i;
        }
        // Cuts the NaN run off: positions 3 to 99 ascending, 0 to 96 descending. With nothing but
        // NaN the slice is empty and counts as sorted.
        std::vector<double> numbers(values.begin() + (descending ? 0 : c.nanCount),
                                    values.begin() + (descending ? c.numberCount : values.size()));
        if (descending) std::reverse(numbers.begin(), numbers.end());
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << c.order;
    }
}

// Keeping only the first ids: they carry the keys of a full sort's first ids
// in the same order (equal keys may stand on other ids), the other ids all
// follow, and shuffled, sorted and reversed input, ties, DESC, two keys, NaN
// reals and texts all keep that.
TEST(Sort, KeepingTheFirstIdsGivesTheFullSortsFirstKeys) {
    const double nan = std::nan("");
    const char* codes[] = {"a", "b", "B", "\xa4\x40", "", "ab"};
    RowStore store;
    std::mt19937 random(5);
    std::vector<oid_t> shuffled;
    for (int i = 0; i < 600; ++i) {
        // Every 40th row is NaN, 15 of the 600, so keeping 15 ids by ascending score ends exactly
        // where the NaN keys do.
        const double score = i % 40 == 0 ? nan : double(random() % 40) / 4;
        shuffled.push_back(
            store.add(SortRow{.rank = int32_t(random() % 7), .score = score, .code = codes[random() % 6]}));
    }
    const char* orders[] = {"order by rank",       "order by rank desc",        "order by score",
                            "order by score desc", "order by rank, score desc", "order by code desc, rank"};
    for (const char* text : orders) {
        // The full sort serves as the reference, and also as the already sorted and, turned round,
        // the reversed input.
        const std::vector<oid_t> sorted = sortByText(store, shuffled, text);
        const std::vector<oid_t> reversed(sorted.rbegin(), sorted.rend());
        OrderBy order(text);
        dbSortContext context{order.keys(), &store};
        const std::vector<oid_t>* inputs[] = {&shuffled, &sorted, &reversed};
        for (const std::vector<oid_t>* input : inputs) {
            // The values cover nothing kept, a few, the steps around half and around all of the
            // 600 ids, and more than there are. For 0 only the check for lost ids applies.
            for (size_t keep : {size_t(0), size_t(1), size_t(10), size_t(15), size_t(299), size_t(300), size_t(599),
                                size_t(600), size_t(5000)}) {
                SCOPED_TRACE(std::string(text) + ", keep " + std::to_string(keep));
                const std::vector<oid_t> kept = sortByText(store, *input, text, keep);
                for (size_t i = 0; i < std::min(keep, kept.size()); ++i) {
                    // Compares keys, not ids, because a partial sort may pick another id among
                    // equal keys. Two NaN scores must compare as equal here.
                    ASSERT_EQ(compareByOrder(kept[i], sorted[i], context), 0) << "at " << i;
                }
                // The order behind the kept part is open, but together with the matching first
                // keys a complete set of ids proves that no smaller key was left behind.
                std::vector<oid_t> same = kept, original = shuffled;
                std::sort(same.begin(), same.end());
                std::sort(original.begin(), original.end());
                ASSERT_EQ(same, original) << "ids lost or repeated";
            }
        }
    }
}

// A text key is compared first by its leading bytes or units kept beside the
// id; texts that share them (or are shorter) are told apart by the whole text.
TEST(Sort, TextsSharingTheirFirstCharactersSortByTheWholeText) {
    const char* codes[] = {"abcdefgh", "abcdefghi", "abcdefgh\xff", "abcdefg", "abcdefgg\xff",
                           "",         "\xa4\x40",  "abcdefgha",    "b",       "abcdefgh"};
    const char16_t* names[] = {u"\u4e00\u4e8c\u4e09\u56db",
                               u"\u4e00\u4e8c\u4e09\u56dbA",
                               u"\u4e00\u4e8c\u4e09",
                               u"\u4e00\u4e8c\u4e09\uffff",
                               u"abcd\u4e00",
                               u"abcd",
                               u"",
                               u"abcdA",
                               u"\u4e00\u4e8c\u4e09\u56db",
                               u"abcc\uffff"};
    RowStore store;
    std::vector<oid_t> ids;
    for (int round = 0; round < 6; ++round) {  // 60 rows: many equal texts
        for (int i = 0; i < 10; ++i) {
            // Stepping by 3 through 10 names still uses each once per round, but pairs them with
            // other codes than the step of 1 does. A given array entry of codes meets a different
            // rank in each round, which gives the second key something to decide.
            ids.push_back(
                store.add(SortRow{.rank = i, .code = codes[(i + round) % 10], .name = names[(i * 3 + round) % 10]}));
        }
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937(9));
    // std::string and std::u16string compare by unsigned byte and by unit.
    auto byCode = [](const SortRow& a, const SortRow& b) { return std::string(a.code) > std::string(b.code); };
    auto byName = [](const SortRow& a, const SortRow& b) { return std::u16string(a.name) > std::u16string(b.name); };
    auto reversedCode = [&](const SortRow& a, const SortRow& b) { return byCode(b, a); };
    auto reversedName = [&](const SortRow& a, const SortRow& b) { return byName(b, a); };
    for (size_t keep : {size_t(5), SIZE_MAX}) {
        auto kept = [&](const char* text) {
            std::vector<oid_t> sorted = sortByText(store, ids, text, keep);
            // The sort returns all 60 ids; those after the kept ones are in no promised order and
            // would fail the pair check.
            sorted.resize(std::min(keep, sorted.size()));
            return sorted;
        };
        EXPECT_TRUE(noPairOutOfOrder(store, kept("order by code"), byCode)) << keep;
        EXPECT_TRUE(noPairOutOfOrder(store, kept("order by name"), byName)) << keep;
        EXPECT_TRUE(noPairOutOfOrder(store, kept("order by code desc"), reversedCode)) << keep;
        EXPECT_TRUE(noPairOutOfOrder(store, kept("order by name desc"), reversedName)) << keep;
    }
    // The eight first codes: the six empty ones, then "abcdefg" (a prefix of
    // the rest of the "abcdefg..." texts).
    std::vector<std::string> firstCodes;
    // The loop above checks only the order within the kept ids; this one checks that they are the
    // right ones. Each round adds one empty text and one "abcdefg", so six and then two of six
    // fill the eight places.
    for (oid_t id : sortByText(store, ids, "order by code", 8)) {
        if (firstCodes.size() < 8) firstCodes.push_back(store.rows.at(id).code);
    }
    std::vector<std::string> expected(6, "");
    expected.insert(expected.end(), 2, "abcdefg");
    EXPECT_EQ(firstCodes, expected);
    // Equal texts fall through to the next key.
    const std::vector<oid_t> twoKeys = sortByText(store, ids, "order by code, rank desc");
    EXPECT_TRUE(noPairOutOfOrder(store, twoKeys, [&](const SortRow& a, const SortRow& b) {
        // When neither code is greater they are equal, and only then may the rank decide.
        return byCode(a, b) || (!byCode(b, a) && a.rank < b.rank);
    }));
}

TEST(Sort, TextAndSmallKeysFollowTheirStoredOrder) {
    RowStore store;
    // 8-bit texts by unsigned byte (a Big5 lead byte after ASCII), wide texts by
    // UTF-16 unit, booleans false first, 2-byte integers signed.
    std::vector<oid_t> ids = {
        store.add(SortRow{.rank = 3, .code = "b", .name = u"\u4e00", .small = -1, .flag = true}),
        store.add(SortRow{.rank = 1, .code = "\xa4\x40", .name = u"a", .small = 300}),
        store.add(SortRow{.rank = 2, .code = "B", .name = u"", .small = -300, .flag = true}),
        store.add(SortRow{.rank = 4, .code = "", .name = u"Z", .small = 0}),
    };
    struct Case {
        const char* order;
        std::vector<int32_t> ranks;
    };
    // The ranks 1 to 4 serve as row labels. By flag, the false rows 4 and 1 come first, each pair
    // by falling rank. upper(code) makes "b" equal to "B", so rank puts 2 before 3. small * 0.5
    // turns -1 into -0.5, which still sorts below the 0 of row 4.
    const Case cases[] = {
        {"order by code", {4, 2, 3, 1}},
        {"order by name", {2, 4, 1, 3}},
        {"order by small", {2, 3, 4, 1}},
        {"order by flag, rank desc", {4, 1, 3, 2}},
        // Key expressions: evaluated per record, compared by their type.
        {"order by -rank", {4, 3, 2, 1}},
        {"order by upper(code), rank", {4, 2, 3, 1}},
        {"order by name || 'x' desc", {3, 2, 1, 4}},  // "x" after "ax" and "Zx"
        {"order by small * 0.5 desc", {1, 4, 3, 2}},
        {"order by small < 0, rank", {1, 4, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ranksOf(store, sortByText(store, ids, c.order)), c.ranks) << c.order;
    }
}

TEST(Sort, AFailingKeyLeavesTheOrderAsItWas) {
    RowStore store;
    // The ranks are in neither direction sorted, so an order changed before the failure would
    // show.
    std::vector<oid_t> ids = rowsWithRanks(store, {5, 1, 4, 2, 3});
    // A rectangle is no sort key; the compiler refuses it, so build the key by hand.
    dbOrderByNode key;
    for (dbFieldDescriptor* fd = SortRow::dbDescriptor.firstField; fd != nullptr; fd = fd->nextField) {
        if (strcmp(fd->name, "box") == 0) key.field = fd;
    }
    // Without the box field the key would not test what it is meant to, so the test ends here.
    ASSERT_NE(key.field, nullptr);
    dbSelection selection;
    fill(selection, ids);
    try {
        dbSortSelection(selection, dbSortContext{&key, &store});
        FAIL() << "no exception";
    } catch (const dbException& e) {
        EXPECT_EQ(e.code(), dbErrorCode::NoError);
    }
    EXPECT_EQ(idsOf(selection), ids);
    // The context was a temporary that is gone by now; a slot still set after the exception would
    // point at it.
    EXPECT_EQ(dbSortContextSlot().get(), nullptr);

    // An evaluation error of a key expression propagates the same way.
    OrderBy divide("order by 10 / (rank - 4)");
    try {
        dbSortSelection(selection, dbSortContext{divide.keys(), &store});
        FAIL() << "no exception";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::ArithmeticError));
    }
    // The same selection has now been through both failures and still holds its first order.
    EXPECT_EQ(idsOf(selection), ids);
}

TEST(Sort, ThreadsSortWithTheirOwnKeys) {
    RowStore store;
    // The store is filled before the threads start and only read afterwards, apart from its atomic
    // counter.
    std::vector<oid_t> ids = randomRows(store, 3000, 3, 1000, 1000);
    // Each call of sortByText compiles its own keys and sets its own context, so the threads share
    // the store and the ids only. A context slot common to both would let one thread sort by the
    // other's key.
    auto sortMany = [&](const char* text, bool byRank) {
        bool inOrder = true;
        for (int round = 0; round < 5; ++round) {
            // The results of all five rounds are combined, so one bad round is enough to make the
            // answer false.
            inOrder &= noPairOutOfOrder(
                store, sortByText(store, ids, text),
                [byRank](const SortRow& a, const SortRow& b) { return byRank ? a.rank > b.rank : a.score > b.score; });
        }
        return inOrder;
    };
    // Each thread writes its own flag, and the flags are read only after both joins.
    bool byRank = false, byScore = false;
    std::thread first([&] { byRank = sortMany("order by rank", true); });
    std::thread second([&] { byScore = sortMany("order by score", false); });
    first.join();
    second.join();
    EXPECT_TRUE(byRank);
    EXPECT_TRUE(byScore);
}

}  // namespace

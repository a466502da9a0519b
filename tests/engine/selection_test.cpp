// Selections: segment growth, truncation for LIMIT, reversal and the removal
// of one id while a cursor stands in the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/selection.h"

namespace {

std::vector<oid_t> idsOf(const dbSelection& selection) {
    std::vector<oid_t> ids;
    for (const dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        ids.insert(ids.end(), s->ids, s->ids + s->rowCount);
    }
    return ids;
}

std::vector<uint32_t> segmentSizes(const dbSelection& selection) {
    std::vector<uint32_t> sizes;
    for (const dbSelection::segment* s = selection.first; s != nullptr; s = s->next) {
        sizes.push_back(s->rowCount);
    }
    return sizes;
}

// The chain read backwards from `last` must mirror the forward walk.
void expectChainConsistent(const dbSelection& selection) {
    std::vector<const dbSelection::segment*> forward, backward;
    for (auto* s = selection.first; s != nullptr; s = s->next) forward.push_back(s);
    for (auto* s = selection.last; s != nullptr; s = s->prev) backward.insert(backward.begin(), s);
    EXPECT_EQ(forward, backward);
}

void fill(dbSelection& selection, oid_t from, oid_t count) {
    for (oid_t id = from; id < from + count; ++id) selection.add(id);
}

std::vector<oid_t> range(oid_t from, oid_t count) {
    std::vector<oid_t> ids;
    for (oid_t id = from; id < from + count; ++id) ids.push_back(id);
    return ids;
}

TEST(Selection, SegmentsFillBeforeTheNextIsAdded) {
    dbSelection selection;
    EXPECT_EQ(selection.first, nullptr);
    fill(selection, 1, 1025);
    EXPECT_EQ(segmentSizes(selection), (std::vector<uint32_t>{1024, 1}));
    EXPECT_EQ(selection.rowCount, 1025u);
    EXPECT_EQ(idsOf(selection), range(1, 1025));
    expectChainConsistent(selection);

    selection.clear();
    EXPECT_EQ(selection.first, nullptr);
    EXPECT_EQ(selection.last, nullptr);
    EXPECT_EQ(selection.rowCount, 0u);
}

// Ids written into the room and added with addWritten make the chain n calls
// of add would make: from empty, across a full segment, after a clear (the
// spare), and with nothing written, which links no empty segment.
TEST(Selection, WrittenIdsAreAddedAsAddWould) {
    const std::vector<oid_t> batches[] = {{0}, {1000}, {30}, {0}, {1024}, {5}, {0}};
    for (bool afterClear : {false, true}) {
        dbSelection written, added;
        if (afterClear) {
            fill(written, 1, 3000);
            written.clear();
        }
        oid_t next = 1;
        for (const std::vector<oid_t>& batch : batches) {
            oid_t n = batch[0];
            while (n > 0) {
                uint32_t room = 0;
                oid_t* into = written.room(room);
                ASSERT_GT(room, 0u);
                const uint32_t now = std::min<uint32_t>(room, n);
                for (uint32_t i = 0; i < now; i++) into[i] = next + i;
                written.addWritten(now);
                fill(added, next, now);
                next += now;
                n -= now;
            }
            uint32_t room = 0;
            written.room(room);
            written.addWritten(0);
            EXPECT_EQ(idsOf(written), idsOf(added));
            EXPECT_EQ(segmentSizes(written), segmentSizes(added));
            EXPECT_EQ(written.rowCount, added.rowCount);
            expectChainConsistent(written);
        }
    }
}

TEST(Selection, TruncateKeepsTheLimitWindow) {
    struct Case {
        uint32_t start, count;
        std::vector<oid_t> kept;
    };
    const Case cases[] = {
        {3, 4, {3, 4, 5, 6}},          {8, 5, {8, 9}},    {10, 1, {}}, {12, 3, {}}, {0, 10, range(0, 10)},
        {0, 2000000000, range(0, 10)}, {0, 3, {0, 1, 2}}, {2, 0, {}},
    };
    for (const auto& c : cases) {
        dbSelection selection;
        fill(selection, 0, 10);
        selection.truncate(c.start, c.count);
        EXPECT_EQ(idsOf(selection), c.kept) << c.start << ", " << c.count;
        EXPECT_EQ(selection.rowCount, c.kept.size()) << c.start << ", " << c.count;
        EXPECT_EQ(selection.first == nullptr, c.kept.empty());
        expectChainConsistent(selection);
    }

    dbSelection empty;
    empty.truncate(1, 2);
    EXPECT_EQ(empty.first, nullptr);
}

TEST(Selection, TruncateAcrossSegmentsMovesIdsToTheFront) {
    dbSelection selection;
    fill(selection, 1, 3000);
    selection.truncate(1000, 1100);
    EXPECT_EQ(idsOf(selection), range(1001, 1100));
    EXPECT_EQ(segmentSizes(selection), (std::vector<uint32_t>{1024, 76}));
    EXPECT_EQ(selection.rowCount, 1100u);
    expectChainConsistent(selection);

    // Partly filled segments (left by removals) keep their sizes as destinations.
    dbSelection holes;
    fill(holes, 1, 2048);
    for (oid_t id = 1; id <= 1000; ++id) holes.removeId(id);
    ASSERT_EQ(segmentSizes(holes), (std::vector<uint32_t>{24, 1024}));
    holes.truncate(10, 30);
    EXPECT_EQ(idsOf(holes), range(1011, 30));
    EXPECT_EQ(segmentSizes(holes), (std::vector<uint32_t>{24, 6}));
    expectChainConsistent(holes);
}

TEST(Selection, ReverseTurnsTheWholeChain) {
    dbSelection selection;
    fill(selection, 1, 2100);
    selection.reverse();
    std::vector<oid_t> expected = range(1, 2100);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(idsOf(selection), expected);
    EXPECT_EQ(segmentSizes(selection), (std::vector<uint32_t>{52, 1024, 1024}));
    expectChainConsistent(selection);
    selection.add(9999);  // the new last segment has room
    EXPECT_EQ(selection.last->ids[selection.last->rowCount - 1], 9999u);
}

TEST(Selection, RemovingAnIdKeepsTheCurrentRow) {
    dbSelection selection;
    fill(selection, 1, 1030);
    // Current row: id 1028, the fourth of the second segment.
    selection.current = selection.last;
    selection.position = 3;

    EXPECT_TRUE(selection.removeId(1026));
    EXPECT_FALSE(selection.removeId(5000));
    EXPECT_EQ(selection.current->ids[selection.position], 1028u);
    EXPECT_EQ(selection.rowCount, 1030u);  // counts the rows selected
    EXPECT_EQ(selection.countIds(), 1029u);

    // Emptying the first segment unlinks it; the current segment survives.
    for (oid_t id = 1; id <= 1024; ++id) selection.removeId(id);
    EXPECT_EQ(selection.first, selection.current);
    EXPECT_EQ(selection.current->ids[selection.position], 1028u);
    expectChainConsistent(selection);

    // Removing the current id itself leaves no current row.
    selection.removeId(1028);
    EXPECT_EQ(selection.current, nullptr);
    EXPECT_EQ(idsOf(selection), (std::vector<oid_t>{1025, 1027, 1029, 1030}));

    for (oid_t id : {1025u, 1027u, 1029u, 1030u}) selection.removeId(id);
    EXPECT_EQ(selection.first, nullptr);
    EXPECT_EQ(selection.last, nullptr);
}

}  // namespace

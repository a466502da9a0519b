// R-tree: least-enlargement insert, quadratic split, removal with
// reinsertion of underfull pages, and searches by the six rectangle relations.
//
// Pages are always reached through their ids: a pointer is taken again after
// any call that may allocate or copy, and a page is taken for writing only
// when it is about to change.
#include "engine/rtree.h"

#include <cstring>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_types.h"
#include "engine/internal_object.h"
#include "engine/search_context.h"
#include "engine/storage_access.h"

namespace {

constexpr int32_t maxBranches = dbRtreePage::maxBranches;
constexpr int32_t minBranches = dbRtreePage::minBranches;
// A split stops choosing once one side holds this many; the other side then
// takes the rest and ends with at least minBranches.
constexpr int32_t splitGroupLimit = maxBranches + 1 - minBranches;

// A tree far taller than any of 2^32 ids can be (pages below the root hold
// at least 102 branches, so 6 levels) or a page with more branches than it
// has room for is damage (DeletedObject).
constexpr int32_t maxHeight = 16;

const dbRtree& header(dbDatabase& db, oid_t tree) {
    const auto& h = *reinterpret_cast<const dbRtree*>(dbStorageOf(db).getInternalObject(tree, dbRtreeObject));
    if (h.height < 0 || h.height > maxHeight) dbStorageOf(db).reportDamage("R-tree height", tree);
    return h;
}
// The writable versions are checked as the read ones first: an id of another
// kind would have a smaller object copied and then written past.
dbRtree& writableHeader(dbDatabase& db, oid_t tree) {
    header(db, tree);
    return *reinterpret_cast<dbRtree*>(dbStorageOf(db).allocator->getWritableObject(tree));
}
const dbRtreePage& page(dbDatabase& db, oid_t id) {
    const auto& pg = *reinterpret_cast<const dbRtreePage*>(dbStorageOf(db).getInternalObject(id, dbRtreePageObject));
    if (pg.branchCount < 0 || pg.branchCount > maxBranches) dbStorageOf(db).reportDamage("R-tree page", id);
    return pg;
}
dbRtreePage& writablePage(dbDatabase& db, oid_t id) {
    page(db, id);
    return *reinterpret_cast<dbRtreePage*>(dbStorageOf(db).allocator->getWritableObject(id));
}

// The id slot that chains a page waiting for reinsertion.
oid_t& waitingLink(dbRtreePage& pg) { return pg.branch[maxBranches - 1].p; }

dbRectangle storedRectangle(dbDatabase& db, oid_t record, int32_t offset) {
    dbRectangle r;
    memcpy(&r, dbStorageOf(db).getKeyRecord(record, dbField::tpRect, offset, sizeof r) + offset, sizeof r);
    return r;
}

dbRectangle coverOf(const dbRtreePage& pg) {
    dbRectangle cover = pg.branch[0].rect;
    for (int32_t i = 1; i < pg.branchCount; i++) cover = rectangleJoin(cover, pg.branch[i].rect);
    return cover;
}

oid_t newPage(dbDatabase& db) {
    const oid_t id = allocateInternalObject(db, dbRtreePageObject);
    auto& pg = *reinterpret_cast<dbRtreePage*>(dbStorageOf(db).allocator->getWritableObject(id));
    memset(&pg, 0, sizeof pg);
    return id;
}

// The branch whose rectangle grows least to cover r; on a tie the smaller
// one; the first of equals. The first branch is the starting candidate, so
// one is chosen whatever the areas.
int32_t chooseBranch(const dbRtreePage& pg, const dbRectangle& r) {
    int32_t best = 0;
    dbRectangleArea bestArea = rectangleArea(pg.branch[0].rect);
    dbRectangleArea bestGrowth = rectangleArea(rectangleJoin(pg.branch[0].rect, r)) - bestArea;
    for (int32_t i = 1; i < pg.branchCount; i++) {
        const dbRectangleArea area = rectangleArea(pg.branch[i].rect);
        const dbRectangleArea growth = rectangleArea(rectangleJoin(pg.branch[i].rect, r)) - area;
        if (growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestArea = area;
            bestGrowth = growth;
        }
    }
    return best;
}

// Quadratic split of the full page `id` with a 205th branch; the id of the
// new page, which holds group 0 while the old page keeps group 1.
oid_t splitPage(dbDatabase& db, oid_t id, const dbRtreeBranch& added) {
    constexpr int32_t total = maxBranches + 1;
    const oid_t siblingId = newPage(db);
    dbRtreePage& sibling = writablePage(db, siblingId);
    dbRtreePage& pg = writablePage(db, id);

    // Candidate k: 0 is the added branch, k > 0 the old page's branch k - 1.
    dbRectangleArea area[total];
    auto candidate = [&](int32_t k) -> const dbRtreeBranch& { return k == 0 ? added : pg.branch[k - 1]; };
    for (int32_t k = 0; k < total; k++) area[k] = rectangleArea(candidate(k).rect);

    // Seeds: the pair that wastes most when covered together; the first pair
    // is the starting candidate, so a pair is chosen whatever the areas.
    int32_t seed0 = 0, seed1 = 1;
    dbRectangleArea worst = rectangleArea(rectangleJoin(added.rect, pg.branch[0].rect)) - area[0] - area[1];
    for (int32_t i = 0; i < total; i++) {
        for (int32_t j = i + 1; j < total; j++) {
            const dbRectangleArea waste =
                rectangleArea(rectangleJoin(candidate(i).rect, candidate(j).rect)) - area[i] - area[j];
            if (waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
            }
        }
    }

    // From here on the old page's slots hold every branch but the first seed:
    // when that seed is an old branch, the added branch takes its slot.
    sibling.branch[0] = candidate(seed0);
    if (seed0 != 0) pg.branch[seed0 - 1] = added;
    // The group of each slot of the old page: -1 while not yet placed.
    int8_t group[maxBranches];
    memset(group, -1, sizeof group);
    const int32_t seed1Slot = seed1 - 1;
    group[seed1Slot] = 1;

    int32_t count[2] = {1, 1};
    dbRectangle cover[2] = {sibling.branch[0].rect, pg.branch[seed1Slot].rect};
    dbRectangleArea coverArea[2] = {rectangleArea(cover[0]), rectangleArea(cover[1])};
    int32_t remaining = maxBranches - 1;

    auto place = [&](int32_t slot, int g) {
        group[slot] = int8_t(g);
        if (g == 0) sibling.branch[count[0]] = pg.branch[slot];
        count[g] += 1;
        remaining -= 1;
    };

    while (count[0] < splitGroupLimit && count[1] < splitGroupLimit && remaining > 0) {
        int32_t chosen = -1;
        dbRectangleArea chosenPreference = -1;
        dbRectangle chosenCover[2] = {};
        dbRectangleArea chosenGrowth[2] = {};
        for (int32_t slot = 0; slot < maxBranches; slot++) {
            if (group[slot] >= 0) continue;
            dbRectangle joined[2];
            dbRectangleArea growth[2];
            for (int g = 0; g < 2; g++) {
                joined[g] = rectangleJoin(cover[g], pg.branch[slot].rect);
                growth[g] = rectangleArea(joined[g]) - coverArea[g];
            }
            dbRectangleArea preference = growth[0] - growth[1];
            if (preference < 0) preference = -preference;
            if (preference > chosenPreference) {
                chosen = slot;
                chosenPreference = preference;
                for (int g = 0; g < 2; g++) {
                    chosenCover[g] = joined[g];
                    chosenGrowth[g] = growth[g];
                }
            }
        }
        const int g = chosenGrowth[0] < chosenGrowth[1] ? 0 : 1;
        cover[g] = chosenCover[g];
        coverArea[g] += chosenGrowth[g];
        place(chosen, g);
    }
    for (int32_t slot = 0; slot < maxBranches && remaining > 0; slot++) {
        if (group[slot] < 0) place(slot, count[0] < count[1] ? 0 : 1);
    }

    sibling.branchCount = count[0];
    int32_t kept = 0;
    for (int32_t slot = 0; slot < maxBranches; slot++) {
        if (group[slot] == 1) pg.branch[kept++] = pg.branch[slot];
    }
    pg.branchCount = kept;
    return siblingId;
}

// Adds a branch to page `id`: appended when there is room, else the page
// splits; the new sibling's id, or 0.
oid_t addBranch(dbDatabase& db, oid_t id, const dbRtreeBranch& branch) {
    dbRtreePage& pg = writablePage(db, id);
    if (pg.branchCount < maxBranches) {
        pg.branch[pg.branchCount++] = branch;
        return 0;
    }
    return splitPage(db, id, branch);
}

// Puts the branch into a page at targetLevel below page `id` at `level`; the
// id of a new sibling of `id` when it split, else 0.
oid_t insertInPage(dbDatabase& db, oid_t id, const dbRtreeBranch& branch, int32_t level, int32_t targetLevel) {
    writablePage(db, id);
    if (level == targetLevel) return addBranch(db, id, branch);
    dbCheck(level > targetLevel);
    const int32_t i = chooseBranch(page(db, id), branch.rect);
    const oid_t child = page(db, id).branch[i].p;
    const oid_t split = insertInPage(db, child, branch, level - 1, targetLevel);
    dbRtreePage& pg = writablePage(db, id);
    if (split == 0) {
        pg.branch[i].rect = rectangleJoin(pg.branch[i].rect, branch.rect);
        return 0;
    }
    pg.branch[i].rect = coverOf(page(db, child));
    return addBranch(db, id, {coverOf(page(db, split)), split});
}

// Puts the branch into a page at targetLevel, growing a new root when the
// root splits.
void insertAtLevel(dbDatabase& db, oid_t tree, const dbRtreeBranch& branch, int32_t targetLevel) {
    const dbRtree h = header(db, tree);
    const oid_t split = insertInPage(db, h.root, branch, h.height, targetLevel);
    if (split == 0) return;
    const oid_t rootId = newPage(db);
    dbRtreePage& root = writablePage(db, rootId);
    root.branch[0] = {coverOf(page(db, h.root)), h.root};
    root.branch[1] = {coverOf(page(db, split)), split};
    root.branchCount = 2;
    dbRtree& w = writableHeader(db, tree);
    w.root = rootId;
    w.height = h.height + 1;
}

// The pages a removal took out of the tree, the highest (the last taken) at
// the head; they lie at levels count, count - 1, ..., 1.
struct WaitingPages {
    oid_t head = 0;
    int32_t count = 0;
};

bool removeFromPage(dbDatabase& db, oid_t id, const dbRectangle& r, oid_t record, int32_t level,
                    WaitingPages& waiting) {
    if (level == 1) {
        const dbRtreePage& pg = page(db, id);
        for (int32_t i = 0; i < pg.branchCount; i++) {
            if (pg.branch[i].p != record) continue;
            dbRtreePage& w = writablePage(db, id);
            memmove(&w.branch[i], &w.branch[i + 1], sizeof(dbRtreeBranch) * size_t(w.branchCount - i - 1));
            w.branchCount -= 1;
            return true;
        }
        return false;
    }
    for (int32_t i = 0; i < page(db, id).branchCount; i++) {
        const dbRtreeBranch branch = page(db, id).branch[i];
        if (!rectanglesOverlap(branch.rect, r)) continue;
        if (!removeFromPage(db, branch.p, r, record, level - 1, waiting)) continue;
        dbRtreePage& pg = writablePage(db, id);
        if (page(db, branch.p).branchCount < minBranches) {
            waitingLink(writablePage(db, branch.p)) = waiting.head;
            waiting.head = branch.p;
            waiting.count += 1;
            memmove(&pg.branch[i], &pg.branch[i + 1], sizeof(dbRtreeBranch) * size_t(pg.branchCount - i - 1));
            pg.branchCount -= 1;
        } else {
            pg.branch[i].rect = coverOf(page(db, branch.p));
        }
        return true;
    }
    return false;
}

bool findInPage(dbDatabase& db, oid_t id, const dbRectangle& key, int32_t relation, int32_t level,
                dbSearchContext& sc) {
    // Each page is visited once by a search: more visits than ids is a page
    // reached twice, a damaged tree.
    if (uint32_t(++sc.probes) > dbStorageOf(db).workingRoot().idsUsed)
        dbStorageOf(db).reportDamage("R-tree with a cycle", id);
    dbCheck(level > 0);
    const int32_t n = page(db, id).branchCount;
    for (int32_t i = 0; i < n; i++) {
        // The page is read again each time: the filter and the cursor run
        // between the branches.
        const dbRtreeBranch branch = page(db, id).branch[i];
        if (level > 1) {
            if (rectanglesOverlap(branch.rect, key) && !findInPage(db, branch.p, key, relation, level - 1, sc)) {
                return false;
            }
        } else if (rectangleRelates(relation, branch.rect, key) && !sc.collect(branch.p)) {
            return false;
        }
    }
    return true;
}

void purgePage(dbDatabase& db, oid_t id, int32_t level) {
    if (level > 1) {
        const int32_t n = page(db, id).branchCount;
        for (int32_t i = 0; i < n; i++) purgePage(db, page(db, id).branch[i].p, level - 1);
    }
    dbStorageOf(db).freeInternalObject(id);
}

}  // namespace

oid_t rtreeCreate(dbDatabase& db) {
    const oid_t tree = allocateInternalObject(db, dbRtreeObject);
    auto& h = *reinterpret_cast<dbRtree*>(dbStorageOf(db).allocator->getWritableObject(tree));
    h.height = 0;
    h.root = 0;
    return tree;
}

void rtreeInsert(dbDatabase& db, oid_t tree, oid_t record, int32_t offset) {
    const dbRtreeBranch branch{storedRectangle(db, record, offset), record};
    if (header(db, tree).root == 0) {
        const oid_t rootId = newPage(db);
        dbRtreePage& root = writablePage(db, rootId);
        root.branch[0] = branch;
        root.branchCount = 1;
        dbRtree& h = writableHeader(db, tree);
        h.root = rootId;
        h.height = 1;
        return;
    }
    insertAtLevel(db, tree, branch, 1);
}

void rtreeRemove(dbDatabase& db, oid_t tree, oid_t record, int32_t offset) {
    const dbRtree h = header(db, tree);
    dbCheck(h.root != 0);
    const dbRectangle r = storedRectangle(db, record, offset);
    WaitingPages waiting;
    dbCheck(removeFromPage(db, h.root, r, record, h.height, waiting));

    for (int32_t level = waiting.count; waiting.head != 0; level--) {
        const oid_t id = waiting.head;
        waiting.head = waitingLink(writablePage(db, id));
        for (int32_t i = 0; i < page(db, id).branchCount; i++) {
            const dbRtreeBranch branch = page(db, id).branch[i];
            insertAtLevel(db, tree, branch, level);
        }
        dbStorageOf(db).freeInternalObject(id);
    }

    const dbRtree now = header(db, tree);
    if (now.height > 1 && page(db, now.root).branchCount == 1) {
        const oid_t child = page(db, now.root).branch[0].p;
        dbStorageOf(db).freeInternalObject(now.root);
        dbRtree& w = writableHeader(db, tree);
        w.root = child;
        w.height = now.height - 1;
    }
}

bool rtreeFind(dbDatabase& db, oid_t tree, dbSearchContext& sc) {
    const dbRtree h = header(db, tree);
    if (h.root == 0) return true;
    const int32_t relation = int32_t(sc.firstKeyInclusion);
    dbCheck(relation >= 0 && relation < dbRectangleRelationCount);
    dbRectangle key;
    memcpy(&key, sc.firstKey, sizeof key);
    return findInPage(db, h.root, key, relation, h.height, sc);
}

void rtreePurge(dbDatabase& db, oid_t tree) {
    const dbRtree h = header(db, tree);
    if (h.root != 0) purgePage(db, h.root, h.height);
    dbRtree& w = writableHeader(db, tree);
    w.height = 0;
    w.root = 0;
}

void rtreeDrop(dbDatabase& db, oid_t tree) {
    rtreePurge(db, tree);
    dbStorageOf(db).freeInternalObject(tree);
}

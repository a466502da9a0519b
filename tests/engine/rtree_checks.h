// Checks shared by the R-tree tests: a walk of a tree through one object
// index (working or committed) that reports the first broken invariant and
// what the leaves hold, a count of live objects by kind, and a stand-in
// cursor for searches.
//
// Invariants checked: every page is a live R-tree page; leaves lie at one
// depth (the header's height) and name live records; every branch lies
// inside its parent branch; a non-root page holds 102 to 204 branches, an
// inner root at least two; a record is in the leaves once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/rtree.h"
#include "tests/support/database_test_access.h"

namespace rtree_checks {

inline std::string show(const dbRectangle& r) {
    std::ostringstream out;
    out << "(" << r.lowX << "," << r.lowY << ")-(" << r.highX << "," << r.highY << ")";
    return out.str();
}

// What a walk of the tree saw, or the first broken invariant.
struct TreeFacts {
    std::string problem;  // empty when every invariant holds
    int32_t height = 0;
    size_t pages = 0;
    std::vector<int32_t> leafCounts;
    std::map<oid_t, dbRectangle> records;  // leaf branches by record
};

// Walks the tree as one object index (working or committed) names it.
class TreeWalk {
public:
    TreeWalk(dbDatabase& db, const uint32_t* index) : db(db), index(index) {}

    TreeFacts walk(oid_t tree) {
        facts = TreeFacts{};
        if ((index[tree] & dbInternalObjectMarker) != dbRtreeObject) return fail("the header is not an R-tree header");
        dbRtree h;
        memcpy(&h, object(tree), sizeof h);
        facts.height = h.height;
        if (h.root == 0) {
            if (h.height != 0) fail("an empty tree has height " + std::to_string(h.height));
            return facts;
        }
        if (h.height < 1) return fail("a tree with a root has height " + std::to_string(h.height));
        visit(h.root, h.height, nullptr);
        return facts;
    }

private:
    const char* object(oid_t id) { return testStorage(db).baseAddress + (index[id] & ~dbInternalObjectMarker); }

    TreeFacts fail(const std::string& what) {
        if (facts.problem.empty()) facts.problem = what;
        return facts;
    }

    void visit(oid_t id, int32_t level, const dbRectangle* parent) {
        if (!facts.problem.empty()) return;
        const std::string where = "page " + std::to_string(id) + " at level " + std::to_string(level);
        if ((index[id] & (dbFreeHandleMarker | dbInternalObjectMarker)) != dbRtreePageObject) {
            fail(where + " is not a live R-tree page");
            return;
        }
        facts.pages += 1;
        const auto& pg = *reinterpret_cast<const dbRtreePage*>(object(id));
        const bool root = parent == nullptr;
        const int32_t least = root ? (level > 1 ? 2 : 0) : dbRtreePage::minBranches;
        if (pg.branchCount < least || pg.branchCount > dbRtreePage::maxBranches) {
            fail(where + " holds " + std::to_string(pg.branchCount) + " branches");
            return;
        }
        if (level == 1) facts.leafCounts.push_back(pg.branchCount);
        for (int32_t i = 0; i < pg.branchCount; i++) {
            const dbRtreeBranch b = pg.branch[i];
            if (parent != nullptr && !(parent->lowX <= b.rect.lowX && parent->lowY <= b.rect.lowY &&
                                       b.rect.highX <= parent->highX && b.rect.highY <= parent->highY)) {
                fail(where + ": branch " + show(b.rect) + " outside its parent's " + show(*parent));
                return;
            }
            if (level > 1) {
                visit(b.p, level - 1, &pg.branch[i].rect);
            } else if ((index[b.p] & (dbFreeHandleMarker | dbInternalObjectMarker)) != dbRecordObject) {
                fail(where + ": leaf branch " + std::to_string(b.p) + " names no live record");
                return;
            } else if (!facts.records.emplace(b.p, b.rect).second) {
                fail("record " + std::to_string(b.p) + " is in the leaves twice");
            }
        }
    }

    dbDatabase& db;
    const uint32_t* index;
    TreeFacts facts;
};

// Live objects of a kind in the working index.
inline size_t liveObjects(dbDatabase& db, dbObjectKind kind) {
    size_t n = 0;
    for (oid_t id = dbFirstUserId; id < testStorage(db).workingRoot().idsUsed; id++) {
        if ((testStorage(db).workingIndex()[id] & (dbFreeHandleMarker | dbInternalObjectMarker)) == kind) n++;
    }
    return n;
}

// The cursor of a search: collects ids, refusing once it holds `limit`.
struct Collector {
    std::vector<oid_t> ids;
    size_t limit = SIZE_MAX;

    static bool add(dbAnyCursor* cursor, oid_t id) {
        auto* self = reinterpret_cast<Collector*>(cursor);
        if (self->ids.size() >= self->limit) return false;
        self->ids.push_back(id);
        return true;
    }
};

}  // namespace rtree_checks

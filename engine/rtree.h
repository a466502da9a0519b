// R-tree index of a rectangle field declared fieldIndexed: a balanced tree of
// pages in the database file whose branches are bounding rectangles with the
// id of a child page or, in the leaves, of a record.
//
// On disk (little-endian; every part is an object named by an id)
//  - Header, kind 6 (8 bytes): height (int4: 0 for an empty tree, 1 when the
//    root is a leaf), root (id of the root page, 0 when empty). The field's
//    tTree handle names the header.
//  - Page, kind 7 (4084 bytes): branchCount (int4, at most 204), then 204
//    branches of 20 bytes: a rectangle (dbRectangle) and an id. While a page
//    waits to be reinserted during a removal, its last id slot (offset 4080,
//    unused then) chains it to the next waiting page.
//
// Invariants
//  - Every leaf lies at depth height; an inner branch's rectangle covers
//    every rectangle below it.
//  - Every page but the root holds 102 to 204 branches: a split leaves at
//    least 102 on each side and a removal that leaves fewer reinserts the
//    page's branches instead of merging pages. An inner root holds at least
//    two branches once a removal has finished.
//  - Each record of the table is in exactly one leaf branch, under the
//    rectangle it held when it entered.
//  - Committed pages and headers are never written: they are taken for
//    writing (copy-on-write) before they change.
//
// Callers: the record operations (through dbStorageHooks) and the schema load
// under the write lock; rtreeFind under the select's transaction lock.
#pragma once

#include <cstdint>

#include "engine/field_types.h"
#include "engine/rectangle.h"

class dbDatabase;
struct dbSearchContext;

struct dbRtree {
    int32_t height;
    oid_t root;
};
static_assert(sizeof(dbRtree) == 8);

struct dbRtreeBranch {
    dbRectangle rect;
    oid_t p;  // child page in an inner page, record in a leaf
};
static_assert(sizeof(dbRtreeBranch) == 20);

struct dbRtreePage {
    static constexpr int32_t maxBranches = 204;
    static constexpr int32_t minBranches = maxBranches / 2;
    int32_t branchCount;
    dbRtreeBranch branch[maxBranches];
};
static_assert(sizeof(dbRtreePage) == 4084);

// A new empty tree; its header id.
oid_t rtreeCreate(dbDatabase& db);
// The record enters the tree under the rectangle stored at offset.
void rtreeInsert(dbDatabase& db, oid_t tree, oid_t record, int32_t offset);
// The record leaves the tree; dbCheck fails when the tree is empty or does
// not hold it (found by the rectangle stored at offset).
void rtreeRemove(dbDatabase& db, oid_t tree, oid_t record, int32_t offset);
// Every record whose rectangle stands in relation sc.firstKeyInclusion
// (dbRectangleRelation) to the rectangle at sc.firstKey and that satisfies
// sc.condition goes to the cursor; false when the cursor refused one (the
// search stopped there). sc.probes counts the pages visited.
bool rtreeFind(dbDatabase& db, oid_t tree, dbSearchContext& sc);
// Frees every page; height and root become 0.
void rtreePurge(dbDatabase& db, oid_t tree);
// Purges the tree and frees its header.
void rtreeDrop(dbDatabase& db, oid_t tree);

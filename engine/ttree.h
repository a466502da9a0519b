// T-tree index of a field declared fieldIndexed (not a rectangle): a
// height-balanced binary tree in the database file whose nodes hold up to 125
// record ids each, in key order.
//
// On disk (little-endian; every part is an object named by an id)
//  - Header, kind 2 (4 bytes): root, the id of the root node, 0 when empty.
//  - Node, kind 3 (512 bytes): left (4), right (4), balance (1, signed: height
//    of the right subtree minus that of the left), padding (1), nItems (2,
//    unsigned), item (125 record ids; the first nItems are used).
//
// Invariants
//  - Every node holds 1 to 125 ids in ascending key order; every key of a
//    node's left subtree is not greater than its first item's, every key of
//    its right subtree not smaller than its last item's; equal keys may lie
//    anywhere between those bounds. balance is -1, 0 or +1 and equals the
//    height difference of the subtrees.
//  - Keys are compared with the field's comparator: texts whole, arrays as
//    views on the stored elements (limit 0), other types by their stored size.
//    The comparators never depend on the process locale, so the order on disk
//    does not either.
//  - Committed nodes and headers are never written: they are taken for
//    writing (copy-on-write) before they change; the header only when the
//    root id changes.
//
// Callers: the record operations (through dbStorageHooks) and the schema load
// under the write lock; the searches and traversals under the select's
// transaction lock. A search or walk stops at once when the cursor refuses a
// record and then reports false; true means it ran to its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/field_types.h"

class dbDatabase;
struct dbSearchContext;

struct dbTtree {
    oid_t root;
};
static_assert(sizeof(dbTtree) == 4);

struct dbTtreeNode {
    static constexpr int maxItems = 125;
    oid_t left;
    oid_t right;
    int8_t balance;
    uint8_t padding;
    uint16_t nItems;
    oid_t item[maxItems];
};
static_assert(sizeof(dbTtreeNode) == 512);

// A new empty tree; its header id.
oid_t ttreeCreate(dbDatabase& db);
// The record enters the tree under the key it holds at offset: type, size and
// comparator are the field's (size: its stored size).
void ttreeInsert(dbDatabase& db, oid_t tree, oid_t record, int32_t type, size_t size, dbKeyComparator comparator,
                 int32_t offset);
// The record leaves the tree; dbCheck fails when it is not there.
void ttreeRemove(dbDatabase& db, oid_t tree, oid_t record, int32_t type, size_t size, dbKeyComparator comparator,
                 int32_t offset);
// The records between sc's bounds (and with the prefix of sc.firstKey when
// sc.prefixLength > 0) that satisfy sc.condition, in ascending key order.
// sc.field gives the type, stored offset, stored size and comparator.
bool ttreeFind(dbDatabase& db, oid_t tree, dbSearchContext& sc);
// Text fields only (dbCheck otherwise): the records whose text equals
// sc.firstKey, each comparison limited to the stored text with its
// terminator.
bool ttreePrefixSearch(dbDatabase& db, oid_t tree, dbSearchContext& sc);
// Every record in ascending (forward) or descending key order; the filtered
// forms add only those that satisfy sc.condition, the others ignore it.
bool ttreeTraverseForward(dbDatabase& db, oid_t tree, dbSearchContext& sc);
bool ttreeTraverseBackward(dbDatabase& db, oid_t tree, dbSearchContext& sc);
bool ttreeTraverseForwardFiltered(dbDatabase& db, oid_t tree, dbSearchContext& sc);
bool ttreeTraverseBackwardFiltered(dbDatabase& db, oid_t tree, dbSearchContext& sc);
// Frees every node; the root becomes 0.
void ttreePurge(dbDatabase& db, oid_t tree);
// Purges the tree and frees its header.
void ttreeDrop(dbDatabase& db, oid_t tree);

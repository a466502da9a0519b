// The hash, T-tree and R-tree indexes of a committed state checked against
// the records of their tables: the last part of the whole-file check an open
// makes before its first change (file_check.h), after the record chains
// (record_chains_check.h), whose walk tells which table each record is of.
//
// A damaged index reads as records missing from a query, or as a removal
// that meets "the index and the table disagree" long after the damage came;
// every archive made meanwhile holds it. So each index the engine keeps for
// a described table (a field with the index flag and a handle, as the
// record operations maintain it) is walked whole, and the check asks:
//  - every object it names (its header; a hash table's bucket pages and
//    items; a T-tree's nodes; an R-tree's pages) is an object of the index
//    entry kind that part has, below idsUsed and past the bitmap pages, and
//    no other part of this or any other index names it (which also ends
//    any cycle);
//  - every record it names is a record of its own table's chain, and each
//    record of the table is named exactly once: as many as the table's row
//    count, none twice;
//  - the index holds each record where its key puts it (the key lies
//    inside the record: the chain walk checked the record against its
//    plan): a hash item in bucket hashCode % size with the hash of its
//    key (the field's hash function for the file's version, hash_index.h),
//    the table counting its used buckets; a T-tree's keys in ascending
//    order along the tree (ttree.h: left subtree, the node's items, right
//    subtree), every node holding 1 to 125 items, its balance the height
//    difference of its subtrees, -1 to 1; an R-tree's leaves all at its
//    height, every page holding 1 to 204 branches, each branch inside the
//    one above it, each leaf branch the rectangle its record holds.
// What the format does not fix is not asked: how full a hash bucket or an
// R-tree page is, which of equal keys comes first, objects of an index kind
// that no index names (left by a failed change, they are lost space only).
//
// Reads only; no lock of its own. The caller holds what keeps the root from
// changing, has checked every object of the root to lie whole inside the
// file (so that each object of a kind is as long as the kind) and every
// record of a described table against its plan (so that its keys' texts
// and arrays lie inside it), and passes the chain walk that did so.
#pragma once

#include <atomic>
#include <vector>

#include "engine/file_header.h"
#include "engine/record_chains_check.h"

// Null when every index of the tables in `layouts` is as described above;
// else what is wrong ("Database file was corrupted: ..."), or dbWalkStopped
// once `stop` (when not null) was set. `chains` answered null for the same
// root and layouts.
const char* dbIndexesProblem(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
                             const dbRecordChains& chains, const std::atomic<bool>* stop);

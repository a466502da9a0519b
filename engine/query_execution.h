// Query execution: dbDatabase::selectByQuery turns a compiled query into the
// object ids of a cursor's result. It picks the cheapest way to produce them:
// a direct position on one record, the START FROM / FOLLOW BY walk of
// references, one or more index searches (hash, T-tree, R-tree) filtered by
// the rest of the condition, an ordered T-tree traversal for a single ORDER BY
// key, or a scan of the table's record chain, sequential or split over the
// worker pool; then it sorts by ORDER BY and applies LIMIT.
//
// An index answers a comparison of a field of the record itself with a
// constant or parameter (=, <, <=, >, >=, BETWEEN, IN over an int4, int8 or
// reference array, LIKE with a leading literal prefix, the rectangle
// relations), the left operand of an AND (the right one filters), and the
// left operands of an OR chain. A field read through references is answered
// by its index and then by the inverse references of the path, or by the
// indexes of the path's reference fields. Anything else is scanned.
//
// Invariants
//  - Every path yields the rows a sequential scan with the same condition
//    yields: an index is used only where its key comparison decides exactly
//    what the evaluator decides (keys convertible to the field's type without
//    loss; case-insensitive keys and LIKE patterns filtered again by the
//    comparison itself), and in the order ORDER BY asks for.
//  - LIMIT is applied once. Without ORDER BY its window is enforced while rows
//    are collected, and the first matches in table order are kept (a scan
//    with a LIMIT is never parallel); with ORDER BY the window is cut after
//    the sort, except in the ordered traversal, which collects in key order.
//  - A FOLLOW BY walk visits every record at most once, also over cycles.
//  - A parallel scan joins every worker before it returns or throws; an
//    exception of a worker reaches the caller.
//
// Reads the mapped image under the calling thread's transaction lock (shared,
// or exclusive for an update cursor), which the select takes and leaves held.
// Workers of a parallel scan read under the caller's lock and write only their
// own slice; the cursor is touched by the calling thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/field_types.h"
#include "engine/selection.h"

class dbAnyCursor;
class dbDatabase;
class dbCompiledQuery;
class dbExprNode;
class dbFieldDescriptor;
struct dbTable;

// Shared by the threads of one parallel scan; slice i is written by thread i.
struct dbParallelQueryContext {
    dbDatabase* db = nullptr;
    const dbCompiledQuery* query = nullptr;
    // What each record is tested with: the condition left after the index
    // answered nothing (the query's own, or an OR chain's last operand).
    const dbExprNode* condition = nullptr;
    oid_t firstRow = 0;
    const dbTable* tableRow = nullptr;
    dbAnyCursor* cursor = nullptr;
    int nThreads = 0;
    dbSelection selection[64];
};

// Scans slice `slice` of the table: every nThreads-th record from the
// slice-th one, each that satisfies the condition appended to the slice's
// selection, then the slice sorted by ORDER BY.
void parallelScanWorker(dbParallelQueryContext& context, int slice);

// What the selects of this process did, for tests and tuning: records whose
// condition a table scan evaluated, index searches and parallel scans run.
struct dbQueryCounters {
    std::atomic<uint64_t> recordsScanned{0};
    std::atomic<uint64_t> indexSearches{0};
    std::atomic<uint64_t> parallelScans{0};
};
dbQueryCounters& dbQueryStatistics();

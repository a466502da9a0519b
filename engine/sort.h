// Sorting a selection by the ORDER BY keys of a compiled query: the ids are
// copied into one flat array together with their records' bytes (read once;
// for a single integer key, the key itself), sorted by an introspective
// quicksort whose comparison compares key by key (or, when only the first few
// are wanted, selected through a bounded heap), and copied back into the
// segments in order. sortIds sorts bare ids and reads both records per
// comparison.
//
// Invariants
//  - The comparison of one key is a total order for every key type: reals put
//    NaN equal to NaN and below every number, so the partition's scans always
//    stop inside the range. The sort is not stable.
//  - The key list reaches the comparison through the calling thread's
//    dbSortContext slot; sorts on different threads never see each other's
//    keys. The slot points at a context on the sorting call's stack and is
//    restored when the sort ends, also by an exception.
//  - A failed key (an unexpected type, an evaluation error) throws out of the
//    sort and leaves the selection in the order it had before.
//
// Records are read, never written, through a dbRecordSource (evaluator.h)
// under the caller's transaction lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/evaluator.h"
#include "engine/field_types.h"
#include "engine/file_header.h"
#include "engine/thread_context.h"

class dbDatabase;
class dbFieldDescriptor;
class dbSelection;
struct dbOrderByNode;
struct dbTable;

// What the comparison needs and cannot take as an argument.
struct dbSortContext {
    dbOrderByNode* orderBy = nullptr;
    dbRecordSource* records = nullptr;
    // For key expressions: the database that reports their errors and the
    // cursor's parameter base (null: bound addresses are absolute).
    dbDatabase* database = nullptr;
    const void* parameterBase = nullptr;
};

// The thread-local slot of the sort context (one per process, created on
// first use).
dbThreadContext<dbSortContext>& dbSortContextSlot();

// Sorts the selection in place by the key list of context. With keep below
// the selection's size only its first keep ids are put in order (the ids a
// full sort would put there, up to the order among equal keys); the rest
// follow them in no particular order, for the caller to cut off.
void dbSortSelection(dbSelection& selection, const dbSortContext& context, size_t keep = SIZE_MAX);

// The row of the table the ORDER BY keys belong to, which answers FIRST and
// LAST inside key expressions (for the context's dbDatabaseRecords); null
// without keys or while that table is not attached.
const dbTable* dbOrderTableRow(dbDatabase& db, const dbOrderByNode* orderBy);

// The ids a table scan selects, in the order they are wanted in, taken while
// the scan reads each record: what dbSortSelection gives without a selection
// of every id first and without reading every record a second time. Either
// a whole sort by one integer key or by a text compared by unsigned byte or
// UTF-16 unit (each id kept with its key), or, for any keys, the first keep
// ids (a heap of keep ids, the rest never kept).
class dbScanKeys {
public:
    // most: the records the scan may select; keep: the ids wanted first, in
    // order (SIZE_MAX: all). Null when neither way applies: a whole sort by
    // other keys, or a window of half the records or more. context (and what
    // it names) must outlive the object.
    static std::unique_ptr<dbScanKeys> forOrder(const dbSortContext& context, size_t most, size_t keep = SIZE_MAX);
    ~dbScanKeys();
    dbScanKeys(const dbScanKeys&) = delete;
    dbScanKeys& operator=(const dbScanKeys&) = delete;

    // A selected record (DeletedObject when a key lies outside it).
    void add(oid_t id, const char* record);
    // Appends the ids kept to the selection in the order.
    void sortInto(dbSelection& selection);

private:
    struct Items;
    dbScanKeys(const dbSortContext& context, const dbFieldDescriptor* field, int kind, size_t keep);
    const dbSortContext& context;
    const dbFieldDescriptor* field;  // the one key's, when kind is not 0
    int kind;                        // KeyKind
    size_t keep;
    std::unique_ptr<Items> taken;
};

// Sorts n ids by the key list of the calling thread's sort context.
void sortIds(oid_t* ids, size_t n);
// One range with a depth limit: quicksort steps while more than 50 ids are
// left and the limit lasts, heap sort when it runs out, insertion sort below.
void sortIdRange(oid_t* ids, size_t n, unsigned depthLimit);

// Negative, 0 or positive as record a sorts before, with or after record b.
int compareByOrder(oid_t a, oid_t b, const dbSortContext& context);

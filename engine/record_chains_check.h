// The record chains of a committed state checked against the tables' rows and
// against the object index: part of the whole-file check an open makes
// before its first change (storage.h, checkBeforeFirstChange).
//
// A chain that was cut and whose table row was made to agree with the cut
// (its row count and last row) reads as a shorter table without a word; the
// records cut off are still live objects of the index. So every table's
// chain is followed from its first row to its last, and the check asks:
//  - each link names a record of the index (kind 0, not free, below idsUsed)
//    that no chain reached before (a cycle, or two chains joined);
//  - each record's previous link names the record before it (0 for the
//    first), as a walk backward and a removal read it;
//  - the chain reaches the table's last row, and its length there is the
//    row's nRows (a count one less than the chain is as wrong as one more);
//  - firstRow, lastRow and nRows are all 0 or none is;
//  - the last row's next link names no record a chain has reached (a loop
//    back, which an insert would write over and so hide);
//  - every text and array of a record lies inside it, as a read of it
//    checks (the fetch plan of the table's descriptor, record_format.h);
//    a table no descriptor of the program describes is read by no one and
//    is not looked into;
//  - no record of the index is left that no chain reached (an orphan).
//
// What an orphan is. Of the objects a committed index names, only records
// (kind 0) belong on chains:
//  - id 1 is the table of tables' own row, the root of the walk; the rows of
//    the other tables are its chain, and each row names its table's chain;
//  - bitmap and hash bucket pages, T-tree headers and nodes, hash tables and
//    their items, R-tree headers and pages are internal objects (kinds 1 to
//    7), on no chain by design;
//  - texts and arrays lie inside their records, no objects of their own;
//  - a free entry names nothing;
//  - the records of a transaction not yet committed, or rolled back, are in
//    the working root only, and the old versions a commit frees (kept while
//    the readers of the state before end) are named by no entry of the
//    committed root: neither is ever seen here;
//  - no table is ever dropped (the schema load keeps a table the program no
//    longer declares, with its rows), so no chain is given up whole.
// Any other record is one a cut left behind: damage.
//
// A chain is never followed past its last row: the last row's next link is
// the one an insert changes in place, and rollback and recovery put back
// (repairTableChains), so only the rows up to lastRow are the committed
// table's. That link is non-zero only while the inserting transaction runs
// (its writer holds the exclusive lock, so no check runs) or after it died
// (the next writer, or open, recovers first); it then names the new record,
// which the committed root does not hold, or an id the transaction freed
// and took again: a record the committed chains still reach. So a last row
// linked back into the chains is damage only where no such transaction can
// be under way, which the callers' locks make sure of (below).
//
// Reads only; no lock of its own. The caller holds what keeps the root it
// names from changing (the exclusive lock, or a shared lock in the
// read-write access type) and has checked every object of the root whole
// first: each record entry names a record inside the file, at least a record
// header long.
#pragma once

#include <atomic>
#include <vector>

#include "engine/file_header.h"

class dbFetchPlan;

// What a whole-file walk answers when its caller stopped it: no answer.
extern const char* const dbWalkStopped;

// A table the program reads: its row in the table of tables, and the plan
// its records are read through.
struct dbTableLayout {
    oid_t tableRow;
    const dbFetchPlan* plan;
};

// Null when every chain of the committed root `root` of the image at base is
// as described above, the records of the tables in `layouts` checked against
// their plans; else what is wrong ("Database file was corrupted: ..."), or
// dbWalkStopped once `stop` (when not null) was set.
const char* dbRecordChainsProblem(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
                                  const std::atomic<bool>* stop);

// The record chains of a committed state checked against the tables' rows and
// against the object index, with every record's packing and references: part
// of the whole-file check an open makes before its first change (storage.h,
// checkBeforeFirstChange).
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
//  - the last row's next link is 0 (below);
//  - every text and array of a record lies inside it, as a read of it
//    checks, at the place storing the record packs it, and the record's
//    size is the end of its variable parts (the fetch plan of the table's
//    descriptor, record_format.h: dbFetchPlan::holds and packedEnd);
//  - every reference of a record (a reference field, also inside a
//    structure, and each element of a reference array of the record's own
//    level) names 0, a record of the table its field refers to, or a free
//    id: the engine clears no reference when the record it names is
//    removed, unless the field has an inverse, so a free id is damage only
//    there. An id past the index, an internal object, or a record of
//    another table (a table row included) is damage. A free id handed out
//    again to a record of another table would read as damage too: the
//    program removes no layout or category a record still names, so its
//    files hold no reference to a removed record;
//  - a table no descriptor of the program describes is read by no one and
//    its records are not looked into (their chain is still walked);
//  - no record of the index is left that no chain reached (an orphan).
// Tables are walked in an order that puts a table before those that refer
// to it where it can, so that a reference's target table is known when the
// reference is met; the others are checked once every chain is walked.
//
// What an orphan is. Of the objects a committed index names, only records
// (kind 0) belong on chains:
//  - id 1 is the table of tables' own row, the root of the walk; the rows of
//    the other tables are its chain, and each row names its table's chain;
//  - bitmap and hash bucket pages, T-tree headers and nodes, hash tables and
//    their items, R-tree headers and pages are internal objects (kinds 1 to
//    7), on no chain by design (index_check.h checks the indexes');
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
// The last row's next link. A chain is never followed past its last row:
// the last row's next link is the one an insert changes. This engine never
// writes it in the committed state: the insert copies the old last row
// first, like any change of a committed record (record_store.cpp), so a
// writer that dies leaves the committed last row as it was. Engines of
// earlier versions wrote it in place, and rollback and recovery put it back
// to 0 (repairTableChains); the recovery of such a dead writer runs in the
// next writer, or in open, before anything reads the state to change it,
// and the background walk answers nothing while a recovery is pending
// (file_check.h). So the committed last row's next link is 0 wherever this
// check runs, and anything else is damage (a loop back into the chains, or
// a link past the table's end).
//
// Reads only; no lock of its own. The caller holds what keeps the root it
// names from changing (the exclusive lock, or a shared lock in the
// read-write access type) and has checked every object of the root whole
// first: each record entry names a record inside the file, at least a record
// header long. The descriptors stay attached, their fields unchanged, for
// the walk's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/file_header.h"
#include "engine/walk_buffer.h"

class dbFieldDescriptor;
class dbTableDescriptor;

// What a whole-file walk answers when its caller stopped it: no answer.
extern const char* const dbWalkStopped;

// A table the program reads: its row in the table of tables, and its
// descriptor (the fetch plan its records are read through, its reference
// fields and its indexes).
struct dbTableLayout {
    oid_t tableRow;
    const dbTableDescriptor* table;
};

// The walk of the chains of the committed root `root` of the image at base;
// problem() makes it, and afterwards tells which table's chain holds a
// record (the index check, index_check.h, asks).
class dbRecordChains {
public:
    dbRecordChains(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
                   const std::atomic<bool>* stop);

    // Null when every chain is as described above; else what is wrong
    // ("Database file was corrupted: ..."), or dbWalkStopped once `stop`
    // (when not null) was set. Called once.
    const char* problem();

    // After problem() answered null, which chain holds each id below
    // idsUsed: 0 none, tableRowsTag the table of tables' (id 1 and the
    // table rows), else tableTag of that table's row.
    using Tag = uint8_t;
    static constexpr Tag tableRowsTag = 1;
    Tag tagOf(oid_t id) const { return tagOf_[id]; }
    // The tag of the table whose row is tableRow; 0 for none.
    Tag tableTag(oid_t tableRow) const;
    // After problem() answered null: the keys of a T-tree indexed field of
    // the fixed part of 1, 2, 4 or 8 bytes, copied from the records as the
    // walk met them, the key of record id at keys + id * its size; null for
    // a field whose keys were not copied. (The index check compares them
    // there instead of reading every record again.)
    const char* keyCopiesOf(const dbFieldDescriptor* field) const;

private:
    // A reference column of a table: a reference at `offset`, or a reference
    // array whose (count, offset) pair lies there.
    struct Reference {
        uint32_t offset;
        bool array;
        Tag target;  // 0: a record of any table
        bool mayNameFreeId;
    };
    struct Table {
        oid_t row;
        const dbTableDescriptor* descriptor;  // null: not described
        std::vector<Reference> references;
        std::vector<size_t> keyCopies;  // indexes in keyCopies_
        bool walked = false;
    };
    struct KeyCopies {
        const dbFieldDescriptor* field;
        dbWalkBuffer<char> keys;  // storedSize bytes an id
    };

    bool isRecord(oid_t id) const {
        return id != 0 && id < idsUsed_ && (index_[id] & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0;
    }
    const dbRecord* record(oid_t id) const { return reinterpret_cast<const dbRecord*>(base_ + index_[id]); }
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
    // Whether every record of the tag's table has been reached.
    bool walked(Tag tag) const;
    // The tables along the table of tables' chain, tagged in that order,
    // with their references; then ordered for the walk.
    const char* collectTables();
    void addReferences(const dbTableDescriptor* owner, const dbFieldDescriptor* fields,
                       std::vector<Reference>& out) const;
    void orderTables();
    // The fields of a described table whose keys the walk copies, within
    // maxKeyCopyBytes for all tables.
    void addKeyCopies(Table& table);
    const char* chain(oid_t first, oid_t last, int32_t count, Tag tag, const Table* table);
    const char* recordProblem(oid_t id, const dbRecord* r, const Table& table);
    const char* referenceProblem(oid_t target, const Reference& reference);

    const char* base_;
    const uint32_t* index_;
    oid_t idsUsed_;
    const std::vector<dbTableLayout>& layouts_;
    dbWalkBuffer<Tag> tagOf_;
    std::vector<Table> tables_;  // in the table of tables' order: tag = index + 2
    std::vector<size_t> order_;  // the walk's order of tables_
    std::vector<KeyCopies> keyCopies_;
    size_t keyCopyBytes_ = 0;
    // References to records of tables not walked yet: (id, the target's tag).
    std::vector<std::pair<oid_t, Tag>> pending_;
    const std::atomic<bool>* stop_;
    uint32_t steps_ = 0;
};

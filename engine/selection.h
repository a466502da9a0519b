// dbSelection: the object ids of one select result, in result order, kept in a
// doubly linked chain of fixed-size segments so that a result grows without
// moving the ids already stored and a cursor can walk it both ways.
//
// Invariants
//  - first/last are both null (empty selection) or the ends of the chain;
//    every segment in the chain holds at least one id (a segment that a
//    removal empties is unlinked and freed at once).
//  - add fills `last` to segmentSize ids before it links a new segment; joining
//    slices of a parallel scan and removals may leave partly filled segments
//    anywhere in the chain.
//  - rowCount counts the rows selected: add and truncate keep it equal to the
//    ids in the chain, removeCurrent through a cursor leaves it as it was;
//    countIds() is what the chain holds now.
//  - current/position name the cursor's current row (position indexes
//    current->ids); current is null while the cursor stands on no row of the
//    chain. They are kept by the cursor; reshaping operations leave no current
//    row.
//
// Nothing here touches the database file. A selection belongs to one cursor
// and is used by the thread of that cursor only; it has no lock.
#pragma once

#include <cstdint>

#include "engine/field_types.h"

class dbSelection {
public:
    static constexpr uint32_t segmentSize = 1024;

    struct segment {
        segment* prev;
        segment* next;
        uint32_t rowCount;  // ids in use
        oid_t ids[segmentSize];
    };

    segment* first = nullptr;
    segment* last = nullptr;
    segment* current = nullptr;
    uint32_t rowCount = 0;
    uint32_t position = 0;
    // One emptied segment kept out of the chain by clear for the next add, so
    // that a cursor which selects again and again (a lookup by id, a select
    // per key) does not go through the allocator for every result.
    segment* spare = nullptr;

    dbSelection() = default;
    ~dbSelection() {
        clear();
        delete spare;
    }
    dbSelection(const dbSelection&) = delete;
    dbSelection& operator=(const dbSelection&) = delete;

    // Appends an id after the last one.
    void add(oid_t id);
    // Room for ids after the last one, for a caller that writes them there
    // itself: the free end of the last segment, else the spare (made when
    // there is none), which is not in the chain yet. count gets its size.
    oid_t* room(uint32_t& count);
    // Appends the first n ids written into room (n at most its count), as n
    // calls of add would; nothing else may change the selection in between.
    void addWritten(uint32_t n);
    // Frees every segment but one, which becomes the spare; the other five
    // fields zero.
    void clear();
    // Reverses the order of all ids.
    void reverse();
    // Keeps the ids at positions start .. start + count - 1 (fewer when the
    // selection ends earlier) and drops the rest.
    void truncate(uint32_t start, uint32_t count);

    // Unlinks a segment from the chain, fixing first/last, and frees it; when
    // it was `current`, the selection has no current row afterwards.
    void unlinkSegment(segment* s);
    // Takes every occurrence of id out of the chain; rowCount is left as it
    // is. current/position stay on the same row; when that row is the id
    // itself, the selection has no current row afterwards. Returns whether
    // the id was found.
    bool removeId(oid_t id);

    // Ids the chain holds now.
    uint32_t countIds() const;

private:
    // Links the spare (or a new segment), emptied, after the last one.
    void linkNewLast();
};

// The fetch plan of a record type: the fetch of a whole stored record into the
// application's object, flattened once when the table is laid out, so that a
// cursor's fetch neither walks the field lists nor switches on each field's
// type (the general per-scope operations are in field_descriptor.h).
//
// Invariants
//  - runs copy every fixed-size field of the record (scalars, references, raw
//    bytes, rectangles, also inside structures, not inside arrays); a run joins
//    fields that follow each other without a gap both in the record and in the
//    object, so exactly the fields' bytes are copied.
//  - parts list every text and array whose offset pair lies in the fixed part
//    (the same set as dbTableDescriptor::variableParts): first the texts kept
//    as pointers (pointerCount), then the other texts (up to textCount), then
//    the arrays, each group in declared order.
//  - declared lists the same texts and arrays in declared order (depth
//    first through structures), the order the record's variable parts are
//    packed in (field_descriptor.h).
//  - Offsets count from the record's first byte (header included) and from
//    the start of the application object; structures are flattened.
//  - A plan is built from a laid-out field list and never changes.
//
// fetch reads the record's bytes only (no lock, no allocation in the file);
// it runs under the caller's transaction lock like the record operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class dbFieldDescriptor;

class dbFetchPlan {
public:
    // A run of fixed-size fields laid out alike in the record and the object.
    struct Run {
        uint32_t storedOffset;
        uint32_t appOffset;
        uint32_t size;
    };
    // A text or array: its (size or count, offset) pair at storedOffset, its
    // member at appOffset; unit is the bytes of a text's character, 0 for an
    // array. widePointers: an array whose elements hold (also deeper) a wide
    // text kept as a pointer.
    struct Part {
        uint32_t storedOffset;
        uint32_t appOffset;
        uint32_t unit;
        int32_t appType;
        const dbFieldDescriptor* field;
        bool widePointers;
    };

    // Flattens the laid-out fields of a record type whose fixed part ends at
    // fixedSize (12-byte header included).
    void build(dbFieldDescriptor* columns, size_t fixedSize);

    // Fills appObject from the record of recordSize bytes as
    // dbFieldDescriptor::fetchRecordFields does, after the checks a cursor's
    // fetch makes: the record holds the fixed part and every text and array
    // (elements' own texts and arrays included) lies inside it, each text
    // ending with its terminator. False, with appObject untouched, when a
    // check fails. Wide texts kept as pointers point into the record, which
    // keeps them where they are stored, at any byte; with wideCopies, one
    // stored at an odd address (at the top level or inside array elements)
    // is copied there (grown as needed) and its member points at the copy,
    // so the application never reads a char16_t at an odd address. The
    // copies last until the next fetch into the same vector.
    bool fetch(void* appObject, const void* record, size_t recordSize,
               std::vector<char16_t>* wideCopies = nullptr) const;
    // The checks fetch makes before it stores anything: true when the record
    // of recordSize bytes holds the fixed part and every text and array lies
    // inside it, each text ending with its terminator. Reads only the record.
    bool holds(const void* record, size_t recordSize) const;
    // The end of the record's variable parts when each lies where storing
    // the record packs it (from the fixed part's end, in declared order, an
    // array raised to its elements' alignment, the elements' own parts after
    // the elements), inside the record of recordSize bytes, each text ending
    // with its terminator; npos when one does not. A record whose end is its
    // size holds (above). A table with an inverse reference array keeps that
    // array apart (it gains elements in place, with room after it, and moves
    // to the end when it outgrows it): its records answer their size when
    // they hold, npos otherwise. Reads only the record.
    static constexpr size_t npos = SIZE_MAX;
    size_t packedEnd(const void* record, size_t recordSize) const;

    const std::vector<Run>& fixedRuns() const { return runs; }
    const std::vector<Part>& variableParts() const { return parts; }

private:
    void addFields(dbFieldDescriptor* fields, size_t appBase, std::vector<Part>& pointers, std::vector<Part>& texts,
                   std::vector<Part>& arrays);

    std::vector<Run> runs;
    std::vector<Part> parts;
    std::vector<Part> declared;  // unit 0 for an array
    bool inverseArrays = false;
    size_t pointerCount = 0;
    size_t textCount = 0;
    size_t fixedSize = 12;
};

// True when the text or array fd of a scope lies inside the record of
// recordSize bytes starting at record and, for a text, ends with its
// terminator; an array's elements are checked the same way. Offsets of fd's
// scope count from base: the record for the top level, the element inside
// arrays.
bool dbVariablePartInside(const dbFieldDescriptor* fd, const char* base, const char* record, size_t recordSize);

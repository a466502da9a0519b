// The Metatable: table 0 of every database file, one stored row per table
// describing the table's name, stored field list, fixed size, record chain and
// autoincrement counter. This module owns the byte layout of those rows: it
// writes a descriptor's row, the Metatable's own row of a new file, and reads
// rows back for the schema load (schema_load.h).
//
// On disk (all int4, little-endian, offsets from the start of the row; the
// first 12 bytes are the record header):
//    0 size   4 next   8 prev           row chain of the Metatable (0 at ends)
//   12 name size (length + 1)  16 name offset (from the row's start)
//   20 fields count            24 fields offset (always 52)
//   28 fixedSize  32 nRows  36 nColumns  40 firstRow  44 lastRow  48 count
//   52 fields count elements of 44 bytes, then the texts
// A field element (text offsets count from the start of the element):
//    0 name size  4 name offset  8 tableName size  12 tableName offset
//   16 inverse size  20 inverse offset  24 type word = indexFlags * 256 + type
//   28 stored offset  32 stored size  36 hashTable id  40 tTree (or R-tree) id
// Texts follow the last element unaligned: the table name, then for each field
// its longName, referenced table name and inverse name, each 0-terminated (an
// absent name is an empty text of size 1).
//
// Invariants
//  - The Metatable's own row is object id 1. Its nRows, firstRow, lastRow and
//    count count and link the rows of all other tables (newest last); id 1 is
//    not in that chain.
//  - A table row's elements follow the descriptor's flat field list (fieldNo).
//
// Callers: the schema load, inside its transaction, with rows it obtained
// through the storage (writable rows for writing). Nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/field_types.h"
#include "engine/unaligned.h"

class dbTableDescriptor;

// Offsets of a table row and of its field elements.
struct dbMetatableLayout {
    static constexpr size_t nameSize = 12;
    static constexpr size_t nameOffset = 16;
    static constexpr size_t fieldsCount = 20;
    static constexpr size_t fieldsOffset = 24;
    static constexpr size_t fixedSize = 28;
    static constexpr size_t nRows = 32;
    static constexpr size_t nColumns = 36;
    static constexpr size_t firstRow = 40;
    static constexpr size_t lastRow = 44;
    static constexpr size_t count = 48;
    static constexpr size_t header = 52;  // first element

    static constexpr size_t elementSize = 44;
    static constexpr size_t elementNameSize = 0;
    static constexpr size_t elementNameOffset = 4;
    static constexpr size_t elementTableNameSize = 8;
    static constexpr size_t elementTableNameOffset = 12;
    static constexpr size_t elementInverseSize = 16;
    static constexpr size_t elementInverseOffset = 20;
    static constexpr size_t elementType = 24;
    static constexpr size_t elementOffset = 28;
    static constexpr size_t elementStoredSize = 32;
    static constexpr size_t elementHashTable = 36;
    static constexpr size_t elementTtree = 40;
};

// The Metatable's own row as written into a new file.
inline constexpr size_t dbMetatableRowSize = 1041;
inline constexpr int32_t dbMetatableFieldCount = 17;
// Of its fields, the row counts 5 as top-level columns (of 8), as every file
// holds it.
inline constexpr int32_t dbMetatableTopLevelColumns = 5;

// Read access to one stored table row (row points at its record header).
class dbMetatableRow {
public:
    explicit dbMetatableRow(const char* row) : row(row) {}

    int32_t get(size_t offset) const { return loadUnaligned<int32_t>(row + offset); }
    const char* name() const { return row + get(dbMetatableLayout::nameOffset); }
    int32_t fieldCount() const { return get(dbMetatableLayout::fieldsCount); }
    int32_t nRows() const { return get(dbMetatableLayout::nRows); }
    oid_t firstRow() const { return oid_t(get(dbMetatableLayout::firstRow)); }
    oid_t lastRow() const { return oid_t(get(dbMetatableLayout::lastRow)); }
    oid_t next() const { return oid_t(get(4)); }

    // Field element i, in flat-list order.
    class Element {
    public:
        explicit Element(const char* element) : element(element) {}
        int32_t get(size_t offset) const { return loadUnaligned<int32_t>(element + offset); }
        const char* name() const { return text(dbMetatableLayout::elementNameOffset); }
        const char* tableName() const { return text(dbMetatableLayout::elementTableNameOffset); }
        const char* inverseName() const { return text(dbMetatableLayout::elementInverseOffset); }
        int32_t type() const { return get(dbMetatableLayout::elementType) & 0xFF; }
        uint32_t indexFlags() const { return uint32_t(get(dbMetatableLayout::elementType)) >> 8; }
        int32_t offset() const { return get(dbMetatableLayout::elementOffset); }
        int32_t size() const { return get(dbMetatableLayout::elementStoredSize); }
        oid_t hashTable() const { return oid_t(get(dbMetatableLayout::elementHashTable)); }
        oid_t tTree() const { return oid_t(get(dbMetatableLayout::elementTtree)); }

    private:
        const char* text(size_t offsetField) const { return element + get(offsetField); }
        const char* element;
    };
    Element element(int32_t i) const {
        return Element(row + get(dbMetatableLayout::fieldsOffset) + size_t(i) * dbMetatableLayout::elementSize);
    }

private:
    const char* row;
};

// The texts of a row of `count` field elements in the order the row packs
// them, unaligned from the end of its elements on: the table name, then for
// each element its name, referenced table name and inverse name. For each
// text, text(position, pairAt, base) is told where the text starts, where its
// (size, offset) pair lies in the row and what its offset counts from (the
// row's start or its element's), and answers the position after the text.
// Answers the position after the last text: the row's size. Writing a row
// and checking a stored one (table_description_check.h) both pack through it.
template <class Text>
size_t dbPackRowTexts(size_t count, Text text) {
    using L = dbMetatableLayout;
    size_t position = L::header + count * L::elementSize;
    position = text(position, L::nameSize, size_t(0));
    for (size_t i = 0; i < count; ++i) {
        const size_t at = L::header + i * L::elementSize;
        for (size_t pair : {L::elementNameSize, L::elementTableNameSize, L::elementInverseSize}) {
            position = text(position, at + pair, at);
        }
    }
    return position;
}

// Why a stored row cannot be read as a table row, or nullptr when it can:
// its fixed part, its element list and each of its texts (up to the text's
// terminating 0) lie inside the row's own size, read from its record header.
// The file has no checksums, so a damaged row is only known by this shape.
const char* dbMetatableRowDamage(const char* row);

// Writes an int4 of a row or element in place.
inline void dbPutRowValue(char* at, size_t offset, int32_t value) { storeUnaligned(at + offset, value); }

// Writes the Metatable's own row (dbMetatableRowSize bytes, record header
// included) into row: 17 elements, fixedSize 52, nColumns 5, empty chain.
void dbWriteMetatableRow(char* row);

// Size of a stored row of the table: 52 + 44 x fields + its texts.
size_t dbStoredRowSize(const dbTableDescriptor* table);

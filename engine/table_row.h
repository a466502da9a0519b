// dbTable: the fixed part of a Metatable row, the stored description of one
// table with the head of its record chain and its counters.
//
// Invariants
//  - firstRow and lastRow are both 0 or both the ids of the first and last
//    record of the table's chain; nRows is the chain's length.
//  - count grows by one with every record added and never shrinks: it is the
//    autoincrement counter.
//  - Row id 1 describes the Metatable itself; its chain is that of the other
//    tables' rows.
//
// On disk: 52 bytes at the start of the row, all int4, little-endian; the
// field elements follow at `fields` offset (44 bytes each), then the texts.
// Read and written in place in the mapped image under the write lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/file_header.h"

struct dbTable {
    uint32_t size;  // the record header (dbRecord)
    oid_t next;     // next table row of the Metatable's chain
    oid_t prev;
    uint32_t nameSize;    // length of the table name + 1
    uint32_t nameOffset;  // from the start of the row
    uint32_t fieldsCount;
    uint32_t fieldsOffset;  // 52
    int32_t fixedSize;      // fixed part of the table's records, header included
    int32_t nRows;
    int32_t nColumns;
    oid_t firstRow;
    oid_t lastRow;
    int32_t count;
};
static_assert(sizeof(dbTable) == 52);
static_assert(offsetof(dbTable, nameSize) == 12);
static_assert(offsetof(dbTable, nRows) == 32);
static_assert(offsetof(dbTable, count) == 48);

inline dbTable* dbTableRow(dbRecord* row) { return reinterpret_cast<dbTable*>(row); }

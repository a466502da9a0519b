// Hash index of a field declared fieldHashed: a chained hash table in the
// database file mapping the field's key to the ids of the records holding it.
//
// On disk (all int4, little-endian; every part is an object named by an id)
//  - Header, kind 4 (12 bytes): size (buckets, a prime of dbHashTablePrimes),
//    usedBuckets (non-empty buckets), firstPage.
//  - Bucket pages: (size + 1023) / 1024 consecutive ids from firstPage, each a
//    page object (kind 1, 4096 bytes) of 1024 bucket heads, laid out as one
//    contiguous page-aligned run when made. Bucket b is slot b % 1024 of page
//    firstPage + b / 1024; a head is the id of the chain's first item, 0 when
//    empty.
//  - Item, kind 5 (12 bytes): next, indexedRecord, hashCode.
//
// Invariants
//  - Every record of the table is in exactly one item, in bucket
//    hashCode % size, and hashCode is the hash of its key with the field's
//    hash function; usedBuckets counts the non-empty buckets.
//  - Hash codes depend on the key bytes and the locale-free case mapping only
//    (case_mapping.h), never on the process locale.
//  - Committed parts are never written: header, pages and items are taken for
//    writing (copy-on-write) before they change.
//
// Callers: the record operations (through dbStorageHooks) and the schema load
// under the write lock; hashTableFind under the select's transaction lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/field_types.h"

class dbDatabase;
class dbFieldDescriptor;
struct dbSearchContext;

struct dbHashTable {
    uint32_t size;
    uint32_t usedBuckets;
    oid_t firstPage;
};
static_assert(sizeof(dbHashTable) == 12);

struct dbHashItem {
    oid_t next;
    oid_t indexedRecord;
    uint32_t hashCode;
};
static_assert(sizeof(dbHashItem) == 12);

constexpr uint32_t dbHashBucketsPerPage = 1024;
// A new table has at least this many buckets (the first prime not below 16383).
constexpr size_t dbHashMinimumExpectedRows = 16383;
// Bucket counts; a table takes the first not below the count it wants.
inline constexpr uint32_t dbHashTablePrimes[] = {
    17,       37,       79,       163,       331,       673,       1361,       2729,      5471,    10949,
    21911,    43853,    87719,    175447,    350899,    701819,    1403641,    2807303,   5614657, 11229331,
    22458671, 44917381, 89834777, 179669557, 359339171, 718678369, 1437356741, 2147483647};

// The hash functions a field may use: the key and its length in its own units
// (bytes; 16-bit units for the units functions).
uint32_t dbHashBytes(const void* key, size_t length);
uint32_t dbHashBytesIgnoreCase(const void* key, size_t length);
uint32_t dbHashUnits(const void* key, size_t length);
uint32_t dbHashUnitsIgnoreCase(const void* key, size_t length);
uint32_t dbHashLittleEndian(const void* key, size_t length);
uint32_t dbHashRotateXor(const void* key, size_t length);
uint32_t dbHashByteValue(const void* key, size_t length);
uint32_t dbHashUnitValue(const void* key, size_t length);
uint32_t dbHashWordValue(const void* key, size_t length);
uint32_t dbHashDoubleWordXor(const void* key, size_t length);

// The function for a field in a file of that format version (major * 100 +
// minor); files this engine makes are 362.
dbKeyHashFunction selectHashFunction(int32_t version, const dbFieldDescriptor& field);

// The hash code of a stored record's key, choosing the field's function first
// when it has none.
uint32_t hashTableRecordHash(dbDatabase& db, dbFieldDescriptor& field, oid_t record);

// A new empty table for about expectedRows records; its header id.
oid_t hashTableCreate(dbDatabase& db, size_t expectedRows);
// The record enters field.hashTable; the table is rebuilt larger when it is
// shorter than expectedRows and more than two thirds of its buckets are used.
void hashTableInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record, size_t expectedRows);
// The record leaves field.hashTable; dbCheck fails when it is not there.
void hashTableRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record);
// Every record whose key equals sc.firstKey (by sc.field's comparator) and
// that satisfies sc.condition goes to the cursor; false when the cursor
// refused one (the search stopped there).
bool hashTableFind(dbDatabase& db, oid_t hashTable, dbSearchContext& sc);
// Frees every item, page and the header.
void hashTableDrop(dbDatabase& db, oid_t hashTable);

// dbTableDescriptor: the description of one record type — table name, field
// descriptors, stored layout — and the process-wide chain of all of them.
//
// The application declares one static descriptor per record type; each
// registers itself in the static chain when it is constructed (newest first)
// and leaves it when destroyed. Opening a database walks the chain under the
// registry lock and attaches each table to its stored row.
//
// Invariants
//  - fixedSize counts the 12-byte record header; fields start at offset 12.
//  - firstField is the flat list of all stored fields in declared order
//    (structures and array elements depth first, method fields left out),
//    numbered by fieldNo from 0; fieldCount is its length.
//  - hashedFields / indexedFields list the fields with those flags, newest
//    first; inverseFields the fields with an inverse reference.
//  - tableId is 0 while the table is not attached to a database.
//  - variableParts lists every text and array whose offset pair lies in the
//    fixed part (top level and inside structures, not inside arrays), in
//    declared order; it is built with the layout and never changes.
//  - fetchPlan is the flattened fetch of a whole record (record_format.h),
//    built with the layout and never changed.
//
// Usable during static initialisation from any translation unit: the chain
// head and its lock are function-local statics. Change or walk the chain only
// while holding a dbDescriptorRegistryLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/field_descriptor.h"
#include "engine/record_format.h"

class dbDatabase;

// The db of a table shared by several databases; each attaches its own clone.
#define DETACHED_TABLE (reinterpret_cast<dbDatabase*>(intptr_t(-1)))

class dbTableDescriptor {
public:
    using DescribeFunction = dbFieldDescriptor* (*)();

    // The application's record types pass no database and no source; a
    // descriptor made from a source (a clone) is not registered.
    dbTableDescriptor(const char* name, dbDatabase* db, size_t appObjectSize, DescribeFunction describe,
                      dbTableDescriptor* source = nullptr);
    ~dbTableDescriptor();

    dbTableDescriptor(const dbTableDescriptor&) = delete;
    dbTableDescriptor& operator=(const dbTableDescriptor&) = delete;

    // A detached copy with fields of its own, for one database.
    dbTableDescriptor* clone();
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // The top-level field with that interned name, or null.
    dbFieldDescriptor* findField(const char* internedName) const;
    // The attached database; asking a detached descriptor stops the process.
    dbDatabase* getDatabase() const;

    // Lays out one scope starting at first (see table_descriptor.cpp).
    void layoutFields(dbFieldDescriptor* first, const char* prefix, size_t baseOffset, uint32_t allowedIndexFlags,
                      uint32_t& attributes, size_t& storedAlignment, size_t& appAlignment);

    // True when every inverse reference of the table is consistent; each
    // failure is reported to the attached database as InconsistentInverseReference.
    bool checkInverseReferences();

    // ---- the table's stored row in the Metatable (metatable.cpp) ----
    // True when the row describes this table exactly (columns, names, targets,
    // offsets, index flags, types; not sizes); takes the counter and, for the
    // fields compared, the index handles from the row.
    bool equalsStoredTable(const char* row);
    // Matches the declared fields against a changed row by name: sets each
    // field's oldType/oldOffset/oldSize (tpAbsent for a new column) and takes
    // over the indexes that still fit, clearing them in the row. Reports code
    // 17 for a type change that cannot be converted (with type checks) and
    // fails dbCheck for an undeclared stored column unless columns may drop.
    // True when records keep their stored format.
    bool matchStoredTable(char* row, bool allowColumnDrop, bool typeChecks);
    // Writes this table's description from offset 12 of a row of
    // dbStoredRowSize bytes (nRows, firstRow, lastRow 0; count the counter).
    void writeStoredDescription(char* row) const;
    // Bytes of the row's texts: everything after 52 + 44 x fieldCount.
    size_t storedDescriptionSize() const;
    // A field holding a T-tree gains fieldIndexed, else one holding a hash
    // table gains fieldHashed, and joins the matching index list.
    void setIndexFlagsFromHandles();
    // Takes back what setIndexFlagsFromHandles gave beyond the declaration:
    // an index the file held is the file's, and a descriptor detached from it
    // (closed, or a failed open) declares only what the program declares, so
    // the next open builds no index the program never asked for.
    void forgetIndexFlagsFromHandles();

    // Stored size of a record holding the application object.
    size_t recordSize(const void* appObject) {
        return dbFieldDescriptor::calculateRecordSize(columns, appObject, fixedSize);
    }

    // ---- the static chain ----
    // Head of the chain (newest first); hold a dbDescriptorRegistryLock.
    static dbTableDescriptor*& staticDescriptors();
    static std::recursive_mutex& descriptorRegistryMutex();
    static void registerDescriptor(dbTableDescriptor* table);
    static void unregisterDescriptor(dbTableDescriptor* table);

    // ---- members ----
    dbTableDescriptor* next;
    dbTableDescriptor* nextInDatabase;
    const char* name;
    oid_t tableId;
    dbFieldDescriptor* columns;
    dbFieldDescriptor* hashedFields;
    dbFieldDescriptor* indexedFields;
    dbFieldDescriptor* inverseFields;
    dbFieldDescriptor* firstField;
    dbFieldDescriptor** nextFieldLink;
    dbDatabase* db;
    bool boundToDatabase;
    bool registered;
    int32_t appSize;
    int32_t fixedSize;
    int32_t fieldCount;
    int32_t nColumns;
    int32_t autoIncrementCount;
    dbTableDescriptor* clonedFrom;
    DescribeFunction describeFunction;
    dbTableDescriptor* nextInBucket;
    std::vector<dbFieldDescriptor*> variableParts;
    dbFetchPlan fetchPlan;
    // Fields given an index flag by setIndexFlagsFromHandles, with that flag.
    std::vector<std::pair<dbFieldDescriptor*, uint32_t>> indexFlagsFromHandles;

private:
    void collectVariableParts(dbFieldDescriptor* first);
    void reportInverseFailure(const char* message);
};

// Holds the registry lock (recursive: the schema load holds it for its whole
// walk of the chain and may construct clones meanwhile).
class dbDescriptorRegistryLock {
public:
    dbDescriptorRegistryLock() : guard(dbTableDescriptor::descriptorRegistryMutex()) {}

private:
    std::lock_guard<std::recursive_mutex> guard;
};

// dbDatabase: the engine's database object.
//
// Every engine error passes through reportError, which callers may replace:
//  - code 0 returns at once;
//  - code 4 (open errors) prints "%s\n" to standard error and returns, and the
//    open that reported it returns false;
//  - code 11 while no table descriptor is registered does the same;
//  - every other code throws dbException.
//
// This header grows with the engine: storage, transactions, opening and
// queries add their members here. Keep additions grouped by concern.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/error.h"
#include "engine/file_header.h"

class dbAnyReference;
class dbFieldDescriptor;
class dbFile;
class dbSpaceAllocator;
class dbStorageHooks;
class dbTableDescriptor;
struct dbSharedMonitor;

class dbDatabase {
public:
    dbDatabase();
    virtual ~dbDatabase();

    dbDatabase(const dbDatabase&) = delete;
    dbDatabase& operator=(const dbDatabase&) = delete;

    virtual void reportError(int code, const char* message = nullptr, int argument = 0);
    virtual void formatError(char* buffer, size_t bufferSize, int code, const char* message,
                             int argument);
    [[noreturn]] virtual void fatalStop();

    // Internal check that reports code 13 with "module:condition" and the line.
    void assertionFailed(const char* module, const char* condition, int line);

    // ---- storage: object ids and records (object_index.cpp, record_store.cpp) ----
    // Work on the working root (1 - currentRoot) of the mapped image; every
    // change runs under the calling thread's write lock (beginTransaction).
    enum dbAccessType {
        accessReadOnly = 0,
        accessReadWrite = 1,
        accessConcurrentRead = 2,
        accessConcurrentUpdate = 3,
    };

    // The record at an id; code 13 for an id that was never handed out, code
    // 14 for a free id or an internal object.
    dbRecord* getObject(oid_t id);
    // An internal object (index code only): no test of the entry.
    char* getInternalObject(oid_t id);
    // The record at an id without any test (table rows, chains).
    dbRecord* getRow(oid_t id);
    // A record that may be changed: a committed and unchanged one is first
    // copied to new space.
    dbRecord* writableRow(oid_t id);
    oid_t allocateId(oid_t count = 1);
    void freeId(oid_t id, oid_t count = 1);
    void freeInternalObject(oid_t id);
    // A new record of `size` bytes linked at the end of the table's chain.
    oid_t allocateRow(oid_t tableId, size_t size);
    void linkRecord(oid_t tableId, oid_t id, size_t size);
    // Gives the record a place of `size` bytes keeping its next and prev.
    dbRecord* resizeRecord(oid_t id, size_t size);

    void addRecord(dbTableDescriptor* table, dbAnyReference* ref, void* record);
    void updateRecord(oid_t id, dbTableDescriptor* table, void* record);
    void removeRecord(dbTableDescriptor* table, oid_t id);
    void refreshCursors(oid_t id, bool removed);

    // True when the object must be copied before it is changed: its id
    // existed at the last commit and both indexes still hold the same entry.
    bool isCommittedAndUnchanged(oid_t id) const;
    dbIndexRoot& workingRoot() const { return header->roots[1 - header->currentRoot]; }
    dbIndexRoot& committedRoot() const { return header->roots[header->currentRoot]; }
    uint32_t* workingIndex() const {
        return reinterpret_cast<uint32_t*>(baseAddress + workingRoot().indexOffset);
    }
    uint32_t* committedIndex() const {
        return reinterpret_cast<uint32_t*>(baseAddress + committedRoot().indexOffset);
    }

    // Takes the calling thread's lock: mode 0 shared, 1 exclusive, 2
    // exclusive for a file extension (write_lock.cpp).
    bool beginTransaction(int mode);

    // Set by open: the image, its allocator and monitor, the attached tables.
    dbFile* file = nullptr;
    dbSharedMonitor* monitor = nullptr;
    dbSpaceAllocator* allocator = nullptr;
    char* baseAddress = nullptr;
    dbFileHeader* header = nullptr;
    bool opened = false;
    dbAccessType accessType = accessReadWrite;
    dbTableDescriptor* tables = nullptr;  // attached, linked by nextInDatabase
    // Index maintenance and cursor refresh; null: none (storage_hooks.h).
    dbStorageHooks* storageHooks = nullptr;

    // Inverse-reference maintenance leaves these records alone: the one being
    // updated and those being removed (innermost first).
    struct RemovalInProgress {
        oid_t id;
        RemovalInProgress* next;
    };
    oid_t updatedRecordId = 0;
    RemovalInProgress* removalsInProgress = nullptr;
};

// Reports a failed internal condition of the engine as code 13 through db.
#define dbAssert(db, condition)                                                \
    do {                                                                       \
        if (!(condition)) (db)->assertionFailed(__FILE__, #condition, __LINE__); \
    } while (0)

// True while no table descriptor is registered in the process-wide chain. The
// descriptor module provides it; code 11 is printed rather than thrown then.
bool dbNoTableDescriptorRegistered();

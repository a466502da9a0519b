// dbStorage: the engine's storage surface of a database: object access by
// id, id allocation, the index roots, the mapped image (its file, allocator,
// header and shared monitor), the attached tables and the storage hooks.
//
// dbDatabase (database.h) holds it as a private base, so nothing outside
// engine/ reaches it through a database object. The engine's own modules reach
// it through dbStorageOf (engine/storage_access.h, which only engine/*.cpp
// include); engine tests through dbDatabaseTestAccess (tests/support).
//
// Invariants
//  - While the database is closed the image pointers (baseAddress, header,
//    allocator, file, monitor) are null.
//  - Every change of the image runs under the calling thread's exclusive lock
//    (dbDatabase::beginTransaction) and lands in the working root.
//  - The root accessors are inline and read the image directly: index and
//    cursor loops call them on every step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/error.h"
#include "engine/file_header.h"

class dbAnyCursor;
class dbDatabase;
class dbDatabaseThreadContext;
class dbFile;
class dbQuery;
class dbSpaceAllocator;
class dbStorageHooks;
class dbTableDescriptor;
struct dbSharedMonitor;

class dbStorage {
public:
    // Access types: what this process may do with the file, and whether other
    // processes may change it while this one reads.
    enum dbAccessType {
        accessReadOnly = 0,
        accessReadWrite = 1,
        accessConcurrentRead = 2,
        accessConcurrentUpdate = 3,
    };

    // The database this storage belongs to (defined in database.h).
    dbDatabase* database();
    const dbDatabase* database() const;
    // dbDatabase::reportError and assertionFailed (dbAssert), for the
    // storage operations below.
    void reportError(dbErrorCode code, const char* message = nullptr, int argument = 0);
    void assertionFailed(const char* module, const char* condition, int line);

    // ---- object ids and records (object_index.cpp, record_store.cpp) ----
    // Work on the working root (1 - currentRoot) of the mapped image; every
    // change runs under the calling thread's write lock (beginTransaction).

    // The record at an id; AssertionFailed for an id that was never handed
    // out, DeletedObject for a free id or an internal object, or a record that
    // does not lie wholly inside the file.
    dbRecord* getObject(oid_t id);
    // An internal object (index code only): no test of the entry.
    char* getInternalObject(oid_t id);
    // An internal object of the kind as index code reads it: DeletedObject
    // ("Database file was corrupted") unless the id is in use, of that kind and the
    // object lies inside the file.
    char* getInternalObject(oid_t id, uint32_t kind);
    // A writable version of an internal object (allocator.h), checked as
    // getInternalObject checks it first: an id of another kind would have a
    // smaller object copied and then written past.
    char* getWritableInternalObject(oid_t id, uint32_t kind);
    // The record at an id (table rows, chains): DeletedObject for an id out of
    // range, free or of an internal object, or a record header outside the
    // file. Its size is not tested: a writer calls it on space it has just
    // taken (getObject tests it).
    dbRecord* getRow(oid_t id);
    // The bytes of the record at an id whose key an index reads (the field
    // of that type at that offset, of that stored size; elementSize for an
    // array): DeletedObject unless the record lies inside the file and the key, a
    // text with its terminator or an array's elements, inside the record.
    const char* getKeyRecord(oid_t id, int32_t type, int32_t offset, size_t size, size_t elementSize = 0);
    // Reports a damaged file found while reading (DeletedObject, "Database file
    // was corrupted: " + what, with the id); never returns.
    [[noreturn]] void reportDamage(const char* what, oid_t id);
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

    // Before this open's first change (the allocator calls it first, under
    // the exclusive lock): every committed record lies whole inside the
    // file, clear of both index areas, and is marked in use by the bitmap,
    // and every table's record chain holds its row count and every record of
    // the index (file_check.h); else DeletedObject, and nothing changes. The
    // answer of a background check that finished is taken as it stands.
    // Open checks every object but records only to their 12-byte headers: a
    // start that only reads touches no record it does not read. Reads check
    // each record they meet (getObject).
    void checkBeforeFirstChange();
    // The calling thread's context, null when it has not attached.
    dbDatabaseThreadContext* threadContext() const;
    // Selects into cursors (cursor.cpp). The whole table: the cursor walks the
    // table's record chain.
    void selectAll(dbAnyCursor& cursor);

    // ---- operations of the whole database (its locks, thread contexts and
    // cursors take part): they forward to dbDatabase's own (database.h).
    void updateRecord(oid_t id, dbTableDescriptor* table, void* record);
    void removeRecord(dbTableDescriptor* table, oid_t id);
    void refreshCursors(oid_t id, bool removed);
    // The query executor's select (query_execution.cpp).
    void selectByQuery(dbAnyCursor& cursor, dbQuery& query);

    // True when the object must be copied before it is changed: its id
    // existed at the last commit and both indexes still hold the same entry.
    bool isCommittedAndUnchanged(oid_t id) const;
    dbIndexRoot& workingRoot() const { return header->roots[viewRoot >= 0 ? viewRoot : 1 - header->currentRoot]; }
    dbIndexRoot& committedRoot() const { return header->roots[header->currentRoot]; }
    uint32_t* workingIndex() const { return reinterpret_cast<uint32_t*>(baseAddress + workingRoot().indexOffset); }
    // The root the holder of the exclusive lock changes (1 - currentRoot),
    // whatever this process's view: commit, rollback and recovery use it.
    dbIndexRoot& writerRoot() const { return header->roots[1 - header->currentRoot]; }
    uint32_t* writerIndex() const { return reinterpret_cast<uint32_t*>(baseAddress + writerRoot().indexOffset); }
    uint32_t* committedIndex() const { return reinterpret_cast<uint32_t*>(baseAddress + committedRoot().indexOffset); }

    // Inverse-reference maintenance leaves these records alone: the one being
    // updated and those being removed (innermost first).
    struct RemovalInProgress {
        oid_t id;
        RemovalInProgress* next;
    };
    oid_t updatedRecordId = 0;
    RemovalInProgress* removalsInProgress = nullptr;

    // ---- the image and the attached tables (set by open) ----
    dbFile* file = nullptr;
    dbSharedMonitor* monitor = nullptr;
    dbSpaceAllocator* allocator = nullptr;
    char* baseAddress = nullptr;
    dbFileHeader* header = nullptr;
    dbAccessType accessType = accessReadWrite;
    dbTableDescriptor* tables = nullptr;  // attached, linked by nextInDatabase
    // Attached tables by name: bucket = interned name address % tableHashSize,
    // linked by nextInBucket (schema_load.cpp binds them).
    static constexpr size_t tableHashSize = 1009;
    dbTableDescriptor* tableHash[tableHashSize] = {};
    // Index maintenance and cursor refresh; null: none (storage_hooks.h).
    dbStorageHooks* storageHooks = nullptr;
    // Schema loading may drop stored columns the program no longer declares.
    bool allowColumnDrop = false;

    // The root whose index this process's transactions read, and a writer
    // changes. It is bound when a thread takes its lock (bindView) and not
    // taken from the header on each access: a commit switches the header's
    // currentRoot and then rewrites the other root while readers of the
    // state it committed go on reading, so a reader must keep the root it
    // started with to the end of its transaction. -1 (an image without the
    // lock layer, or before the first transaction): the header's working root.
    int32_t viewRoot = -1;
    bool objectsChecked = false;  // checkBeforeFirstChange passed, since this open (its changing thread's)

protected:
    explicit dbStorage(dbAccessType access) : accessType(access) {}
    ~dbStorage() = default;
    dbStorage(const dbStorage&) = delete;
    dbStorage& operator=(const dbStorage&) = delete;
};

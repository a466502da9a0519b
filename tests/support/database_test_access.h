// dbDatabaseTestAccess: the one friend of dbDatabase outside the engine, for
// tests that build an image by hand, damage a file where a record lies, or look
// at what open and the lock layer keep private. Program code never includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/allocator.h"
#include "engine/database.h"

class dbDatabaseTestAccess {
public:
    // The storage surface (engine/storage.h): object access by id, the index
    // roots, the image, the allocator, the attached tables.
    static dbStorage& storage(dbDatabase& db) { return db; }
    static const dbStorage& storage(const dbDatabase& db) { return db; }
    // An image a test maps itself (no open) is marked open, or closed again.
    static void setOpened(dbDatabase& db, bool opened) { db.opened = opened; }
    // Puts another allocator in place of the one open made (and owns it).
    static void replaceAllocator(dbDatabase& db, std::unique_ptr<dbSpaceAllocator> allocator) {
        db.ownedAllocator = std::move(allocator);
        storage(db).allocator = db.ownedAllocator.get();
    }
    // The raw entry of id in the index the calling thread's transaction reads
    // (a shared lock is taken when none is held): a live record's file offset
    // has its low three bits clear.
    static uint32_t indexEntry(dbDatabase& db, oid_t id) {
        db.beginTransaction(0);
        return storage(db).workingIndex()[id];
    }
    static int threadCount(const dbDatabase& db) { return db.threadCount; }
    // The mutex every mapping of the process is made under.
    static std::mutex& mappingMutex(dbDatabase& db) { return db.mappingMutex; }
    static void setParallelScanThreshold(dbDatabase& db, int32_t rows) { db.parallelScanThreshold = rows; }
};

// The storage of a database, for engine tests: testStorage(db).getObject(id).
inline dbStorage& testStorage(dbDatabase& db) { return dbDatabaseTestAccess::storage(db); }
inline dbStorage* testStorage(dbDatabase* db) { return &dbDatabaseTestAccess::storage(*db); }
inline const dbStorage& testStorage(const dbDatabase& db) { return dbDatabaseTestAccess::storage(db); }

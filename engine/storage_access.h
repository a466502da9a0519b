// How the engine's own modules reach a database's storage (storage.h), the
// private base of dbDatabase: dbStorageOf. Only engine/*.cpp include this
// header (scripts/layers.py refuses any other include of it); code outside
// engine/ uses dbDatabase's public interface.
//
// Invariants
//  - dbStorageOf and dbStorage::database only adjust the address by the base's
//    fixed offset: no load, so hot loops may call them freely.
#pragma once

#include "engine/database.h"

// The friend of dbDatabase that hands the engine's modules its storage.
struct dbEngineAccess {
    static dbStorage& storage(dbDatabase& db) { return db; }
    static const dbStorage& storage(const dbDatabase& db) { return db; }
};

inline dbStorage* dbStorageOf(dbDatabase* db) { return &dbEngineAccess::storage(*db); }
inline dbStorage& dbStorageOf(dbDatabase& db) { return dbEngineAccess::storage(db); }
inline const dbStorage* dbStorageOf(const dbDatabase* db) { return &dbEngineAccess::storage(*db); }
inline const dbStorage& dbStorageOf(const dbDatabase& db) { return dbEngineAccess::storage(db); }

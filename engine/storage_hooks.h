// dbStorageHooks: where the record operations (record_store.cpp) reach a
// table's hash, T-tree and R-tree indexes and the calling thread's open
// cursors. The index and cursor modules provide an implementation and the
// database points storageHooks at it; without one, records change and no
// index or cursor hears of it.
//
// Invariants the record operations keep for the hooks
//  - Insert: the record is complete (fields stored, inverse references made)
//    before it enters an index; expectedItems is the table's row count after
//    the insert, for a hash table that grows with it.
//  - Update: a key that changed leaves its index while the record still holds
//    the old value and re-enters after the new value is stored; an unchanged
//    key is not touched.
//  - Remove: the record leaves every index of its table while its bytes are
//    still in place.
//  - A field is one column with its index handles (hashTable, tTree); the
//    record is named by its id.
//
// Callers: only the record operations, under the database's write lock (and,
// for refreshCursors, on the thread whose cursors are meant).
#pragma once

#include <cstddef>

#include "engine/field_types.h"

class dbDatabase;
class dbFieldDescriptor;

class dbStorageHooks {
public:
    virtual ~dbStorageHooks() = default;

    virtual void hashTableInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record, size_t expectedItems) {}
    virtual void hashTableRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {}
    virtual void ttreeInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {}
    virtual void ttreeRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {}
    // Rectangle fields' indexes.
    virtual void rtreeInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {}
    virtual void rtreeRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {}

    // A record the calling thread's cursors may stand on was changed or removed.
    virtual void refreshCursors(dbDatabase& db, oid_t record, bool removed) {}
};

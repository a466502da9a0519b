// The hash and T-tree indexes behind the record operations' hooks
// (storage_hooks.h) and the schema load's index creation and removal
// (schema_load.h).
//
// dbIndexStorageHooks keeps a field's hash table (field.hashTable) and T-tree
// (field.tTree) in step with inserts, updates and removals, and a rectangle
// field's R-tree (also named by field.tTree; rtree.h). Cursor refreshes go on
// to the hooks that were installed before (the cursor module's), so both can
// serve one database. A field whose index has no handle yet (the schema load
// has not made it) is left alone.
//
// dbIndexSchemaHooks makes and drops whole hash tables and T-trees (and,
// through dbRtreeSchemaHooks, R-trees) when the schema load finds a declared
// index missing or a stored one no longer declared; the records of the table
// then enter the new index through the storage hooks.
//
// Callers: the record operations and the schema load, under the write lock.
#pragma once

#include "engine/rtree_schema_hooks.h"
#include "engine/storage_hooks.h"

class dbIndexStorageHooks : public dbStorageHooks {
public:
    // cursors: where refreshCursors goes; null: nowhere.
    explicit dbIndexStorageHooks(dbStorageHooks* cursors = nullptr) : cursors(cursors) {}

    void hashTableInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record, size_t expectedItems) override;
    void hashTableRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) override;
    void ttreeInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record) override;
    void ttreeRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) override;
    void rtreeInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record) override;
    void rtreeRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) override;
    void refreshCursors(dbDatabase& db, oid_t record, bool removed) override;

    dbStorageHooks* cursors;
};

// Points db.storageHooks at hooks, which take over the hooks db had as their
// cursor refresh; hooks must live as long as db uses them.
void dbInstallIndexHooks(dbDatabase& db, dbIndexStorageHooks& hooks);

class dbIndexSchemaHooks : public dbRtreeSchemaHooks {
public:
    oid_t createHashTable(dbDatabase& db, size_t expectedRows) override;
    void dropHashTable(dbDatabase& db, oid_t hashTable) override;
    oid_t createTtree(dbDatabase& db) override;
    void dropTtree(dbDatabase& db, oid_t tTree) override;
};

// Makes the schema load create and drop indexes through one process-wide
// dbIndexSchemaHooks (dbSchemaIndexHooksOf()).
void dbInstallIndexSchemaHooks();

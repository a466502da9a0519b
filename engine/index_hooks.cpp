/*
 * Passes the record operations' index calls on to the hash table, T-tree and R-tree code, and the
 * schema load's create and drop calls to the hash and T-tree code. A record call first looks at
 * the field's handle and does nothing when it is zero. Installed storage hooks stand in front of
 * the former ones, which they reach only to refresh cursors.
 */
#include "engine/index_hooks.h"

#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/hash_index.h"
#include "engine/rtree.h"
#include "engine/storage_access.h"
#include "engine/ttree.h"

// A declared index the schema load has not made yet (no handle) has nothing
// to keep; it is built from the table's records when it is made.

void dbIndexStorageHooks::hashTableInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record,
                                          size_t expectedItems) {
    // The leading :: is needed: the member has the same name and parameters, so a plain call would
    // call itself without end.
    if (field.hashTable != 0) ::hashTableInsert(db, field, record, expectedItems);
}

void dbIndexStorageHooks::hashTableRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    if (field.hashTable != 0) ::hashTableRemove(db, field, record);
}

void dbIndexStorageHooks::ttreeInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    if (field.tTree == 0) return;
    ::ttreeInsert(db, field.tTree, record, field.type, field.storedSize, field.comparator, field.storedOffset);
}

void dbIndexStorageHooks::ttreeRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    if (field.tTree == 0) return;
    ::ttreeRemove(db, field.tTree, record, field.type, field.storedSize, field.comparator, field.storedOffset);
}

void dbIndexStorageHooks::rtreeInsert(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    // The handle comes from tTree here too, so the caller must pick the T-tree or R-tree call by
    // the field's type; nothing below tells the two apart.
    if (field.tTree == 0) return;
    ::rtreeInsert(db, field.tTree, record, field.storedOffset);
}

void dbIndexStorageHooks::rtreeRemove(dbDatabase& db, dbFieldDescriptor& field, oid_t record) {
    if (field.tTree == 0) return;
    ::rtreeRemove(db, field.tTree, record, field.storedOffset);
}

void dbIndexStorageHooks::refreshCursors(dbDatabase& db, oid_t record, bool removed) {
    if (cursors != nullptr) cursors->refreshCursors(db, record, removed);
}

void dbInstallIndexHooks(dbDatabase& db, dbIndexStorageHooks& hooks) {
    // A second install of the front hooks must change nothing: hooks.cursors would become hooks
    // itself, and refreshCursors would recurse without end.
    if (dbStorageOf(db).storageHooks == &hooks) return;
    // Saved before the pointer is overwritten; this also replaces the cursors given to the
    // constructor.
    hooks.cursors = dbStorageOf(db).storageHooks;
    dbStorageOf(db).storageHooks = &hooks;
}

oid_t dbIndexSchemaHooks::createHashTable(dbDatabase& db, size_t expectedRows) {
    return hashTableCreate(db, expectedRows);
}

void dbIndexSchemaHooks::dropHashTable(dbDatabase& db, oid_t hashTable) { hashTableDrop(db, hashTable); }

oid_t dbIndexSchemaHooks::createTtree(dbDatabase& db) { return ttreeCreate(db); }

void dbIndexSchemaHooks::dropTtree(dbDatabase& db, oid_t tTree) { ttreeDrop(db, tTree); }

void dbInstallIndexSchemaHooks() {
    // Lives until the process ends, so the stored pointer stays valid.
    static dbIndexSchemaHooks hooks;
    dbSchemaIndexHooksOf() = &hooks;
}

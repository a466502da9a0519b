/*
 * Makes an index object: takes an id, then space, enters both in the working index and marks that
 * index page dirty.
 */
#include "engine/internal_object.h"

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/monitor.h"
#include "engine/storage_access.h"

oid_t allocateInternalObject(dbDatabase& db, dbObjectKind kind) {
    const oid_t id = dbStorageOf(db).allocateId();
    const offs_t pos = dbStorageOf(db).allocator->allocate(dbInternalObjectSize[kind]);
    // The or needs the low three bits of pos to be zero.
    dbStorageOf(db).workingIndex()[id] = pos | kind;
    dbStorageOf(db).monitor->markIndexPageDirty(id);
    return id;
}

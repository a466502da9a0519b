#include "engine/internal_object.h"

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/monitor.h"

oid_t allocateInternalObject(dbDatabase& db, dbObjectKind kind) {
    const oid_t id = db.allocateId();
    const offs_t pos = db.allocator->allocate(dbInternalObjectSize[kind]);
    db.workingIndex()[id] = pos | kind;
    db.monitor->markIndexPageDirty(id);
    return id;
}

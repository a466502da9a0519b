// Object ids: reading objects by id, handing out and taking back ids through
// the free chain, and growing the working index by doubling.
//
// Invariants
//  - Ids below the working root's idsUsed have an entry; a free one holds
//    dbFreeHandleMarker + the next free id (0 ends the chain), the chain head
//    is the working root's freeIdHead, and the last id freed is handed out
//    first.
//  - Every entry change sets the dirty bit of its index page (id / 1024) in
//    the shared monitor, so commit and rollback copy that page.
//  - The working index grows by doubling into new space; the old working
//    index is freed at once, since the committed state never uses it.
#include <cstring>
#include <string>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/field_types.h"
#include "engine/file.h"
#include "engine/key_bounds.h"
#include "engine/monitor.h"
#include "engine/storage_access.h"
#include "engine/transaction_locks.h"
#include "engine/unaligned.h"

bool dbStorage::isCommittedAndUnchanged(oid_t id) const {
    return id < committedRoot().idsUsed && workingIndex()[id] == committedIndex()[id];
}

bool dbDatabase::holdsRecord(oid_t id) {
    if (!opened || id == 0) return false;
    beginTransaction(dbSharedLock);
    if (id >= workingRoot().idsUsed) return false;
    return (workingIndex()[id] & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0;
}

void dbStorage::reportDamage(const char* what, oid_t id) {
    const std::string message = std::string(dbDamageMessage) + ": " + what;
    reportError(dbErrorCode::DeletedObject, message.c_str(), int32_t(id));
    throw dbException(dbErrorCode::NoError);  // a reporter that returns must not let the read go on
}

dbRecord* dbStorage::getObject(oid_t id) {
    const oid_t currIndexSize = workingRoot().idsUsed;
    dbAssert(this, id < currIndexSize);
    const uint32_t entry = workingIndex()[id];
    if (entry & (dbFreeHandleMarker | dbInternalObjectMarker)) {
        reportError(dbErrorCode::DeletedObject);
    }
    auto* record = reinterpret_cast<dbRecord*>(baseAddress + entry);
    const uint64_t imageSize = file->getSize();
    if (uint64_t(entry) + sizeof(dbRecord) > imageSize || record->size < sizeof(dbRecord) ||
        uint64_t(entry) + record->size > imageSize) {
        reportDamage("record lies beyond the end of the file", id);
    }
    return record;
}

char* dbStorage::getInternalObject(oid_t id) { return baseAddress + (workingIndex()[id] & ~dbInternalObjectMarker); }

char* dbStorage::getInternalObject(oid_t id, uint32_t kind) {
    if (id >= workingRoot().idsUsed) reportDamage("index object id out of range", id);
    const uint32_t entry = workingIndex()[id];
    if ((entry & dbFreeHandleMarker) || (entry & dbInternalObjectMarker) != kind) {
        reportDamage("index object of another kind", id);
    }
    const uint64_t offset = entry & ~dbInternalObjectMarker;
    if (offset + dbInternalObjectSize[kind] > file->getSize()) {
        reportDamage("index object lies beyond the end of the file", id);
    }
    return baseAddress + offset;
}

char* dbStorage::getWritableInternalObject(oid_t id, uint32_t kind) {
    getInternalObject(id, kind);
    return allocator->getWritableObject(id);
}

dbRecord* dbStorage::getRow(oid_t id) {
    if (id >= workingRoot().idsUsed) reportDamage("record id out of range", id);
    const uint32_t entry = workingIndex()[id];
    if (entry & (dbFreeHandleMarker | dbInternalObjectMarker)) {
        reportError(dbErrorCode::DeletedObject);
        dbCheck(false);
    }
    if (uint64_t(entry) + sizeof(dbRecord) > file->getSize()) {
        reportDamage("record lies beyond the end of the file", id);
    }
    return reinterpret_cast<dbRecord*>(baseAddress + entry);
}

const char* dbStorage::getKeyRecord(oid_t id, int32_t type, int32_t offset, size_t size, size_t elementSize) {
    const dbRecord* record = getRow(id);
    const uint64_t recordSize = record->size;
    if (recordSize < sizeof(dbRecord) ||
        uint64_t(reinterpret_cast<const char*>(record) - baseAddress) + recordSize > file->getSize()) {
        reportDamage("record lies beyond the end of the file", id);
    }
    const char* bytes = reinterpret_cast<const char*>(record);
    const bool inside = dbKeyInside(bytes, recordSize, type, offset, size, elementSize);
    if (!inside) reportDamage("index key lies outside its record", id);
    return bytes;
}

dbRecord* dbStorage::writableRow(oid_t id) { return reinterpret_cast<dbRecord*>(allocator->getWritableObject(id)); }

oid_t dbStorage::allocateId(oid_t count) {
    allocator->markModified();
    dbIndexRoot& root = workingRoot();
    if (count == 1 && root.freeIdHead != 0) {
        const oid_t id = root.freeIdHead;
        const uint32_t entry = workingIndex()[id];
        // A damaged chain would hand out an id in use, a bitmap page's or one
        // past the index.
        const oid_t next = entry & ~dbFreeHandleMarker;
        if (id < dbFirstUserId || !(entry & dbFreeHandleMarker) ||
            (next != 0 && (next < dbFirstUserId || next >= root.idsUsed))) {
            reportDamage("free id chain is broken", id);
        }
        root.freeIdHead = next;
        monitor->markIndexPageDirty(id);
        return id;
    }
    const uint64_t needed = uint64_t(root.idsUsed) + count;
    if (needed > root.indexCapacity) {
        uint64_t capacity = uint64_t(root.indexCapacity) * 2;
        while (capacity < uint64_t(root.indexCapacity) + count) capacity *= 2;
        // An index the file has no room for is refused there (full), before
        // anything of the growth is changed.
        const offs_t newOffset = allocator->allocate(size_t(capacity * sizeof(uint32_t)));
        // Read the old index only now: the allocation may have added bitmap
        // pages to it.
        const offs_t oldOffset = root.indexOffset;
        const uint32_t oldCapacity = root.indexCapacity;
        memcpy(baseAddress + newOffset, baseAddress + oldOffset, size_t(root.idsUsed) * sizeof(uint32_t));
        root.indexOffset = newOffset;
        root.indexCapacity = uint32_t(capacity);
        allocator->deallocate(oldOffset, size_t(oldCapacity) * sizeof(uint32_t));
    }
    const oid_t first = root.idsUsed;
    root.idsUsed += count;
    return first;
}

void dbStorage::freeId(oid_t id, oid_t count) {
    dbIndexRoot& root = workingRoot();
    uint32_t* index = workingIndex();
    for (oid_t last = id + count; id < last; id++) {
        monitor->markIndexPageDirty(id);
        index[id] = dbFreeHandleMarker | root.freeIdHead;
        root.freeIdHead = id;
    }
}

void dbStorage::freeInternalObject(oid_t id) {
    const uint32_t entry = workingIndex()[id];
    const uint32_t kind = entry & dbInternalObjectMarker;
    const offs_t pos = entry & ~dbInternalObjectMarker;
    const size_t size = kind == dbRecordObject ? getRow(id)->size : dbInternalObjectSize[kind];
    if (isCommittedAndUnchanged(id)) {
        // The committed state still uses the old place; commit frees it.
        allocator->cloneBitmap(pos, size);
    } else {
        allocator->deallocate(pos, size);
    }
    freeId(id);
}

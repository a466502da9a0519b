// Records of tables: insert, update and remove, keeping each table's chain
// and counters in its Metatable row, the inverse references between records
// and (through dbStorageHooks) the table's indexes and the thread's cursors
// in step.
//
// Invariants
//  - A table's records form one chain from its row's firstRow along `next`
//    to lastRow (and back along `prev`); nRows is its length; count grows by
//    one with each insert and never shrinks.
//  - For a field f with an inverse field g: record s refers to t through f
//    exactly when t refers to s through g. A reference array gains at its end
//    and loses the last occurrence.
//  - A committed and unchanged record is never written, not even the old last
//    record's `next` when a record is appended (it is copied first, like any
//    change): a reader of the committed state, or one that reads it because a
//    dead writer's work is not yet recovered, walks exactly the committed
//    chain. (Rollback and recovery still clear such a link, which files
//    written by earlier versions may hold.)
//  - The record being updated and the records being removed are left alone
//    by inverse-reference maintenance; their own new state is written by the
//    operation under way.
//
// On disk: record headers and fields (field_descriptor.h), the Metatable rows
// (table_row.h) and the working index entries of the records.
//
// Callers: the database's users and cursors, inside a transaction; each
// operation takes the write lock first. An error part-way leaves the partial
// change in the working root for the caller's rollback.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/allocator.h"
#include "engine/array.h"
#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/reference.h"
#include "engine/small_buffer.h"
#include "engine/storage_access.h"
#include "engine/storage_hooks.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/unaligned.h"

namespace {

constexpr size_t referenceSize = sizeof(oid_t);

dbStorageHooks noHooks;

dbStorageHooks& hooksOf(dbDatabase& db) {
    return dbStorageOf(db).storageHooks != nullptr ? *dbStorageOf(db).storageHooks : noHooks;
}

size_t roundUp4(size_t n) { return (n + 3) & ~size_t(3); }

char* bytesOf(dbRecord* record) { return reinterpret_cast<char*>(record); }

struct Pair {
    uint32_t size;  // element count for an array
    uint32_t offset;
};

Pair loadPair(const char* record, const dbFieldDescriptor* fd) {
    return {loadUnaligned<uint32_t>(record + fd->storedOffset), loadUnaligned<uint32_t>(record + fd->storedOffset + 4)};
}

void putPair(char* record, const dbFieldDescriptor* fd, uint32_t size, uint32_t offset) {
    storeUnaligned(record + fd->storedOffset, size);
    storeUnaligned(record + fd->storedOffset + 4, offset);
}

bool isArray(const dbFieldDescriptor* fd) { return fd->type == dbField::tpArray; }

// The ids a reference or reference-array column holds in a stored record.
std::vector<oid_t> storedReferences(const char* record, const dbFieldDescriptor* fd) {
    if (!isArray(fd)) return {loadUnaligned<oid_t>(record + fd->storedOffset)};
    const Pair pair = loadPair(record, fd);
    std::vector<oid_t> ids(pair.size);
    for (uint32_t i = 0; i < pair.size; i++) {
        ids[i] = loadUnaligned<oid_t>(record + pair.offset + i * referenceSize);
    }
    return ids;
}

// The same for the member of an application object.
std::vector<oid_t> appReferences(const void* object, const dbFieldDescriptor* fd) {
    const char* member = static_cast<const char*>(object) + fd->appOffset;
    if (!isArray(fd)) return {reinterpret_cast<const dbAnyReference*>(member)->getOid()};
    const auto* array = reinterpret_cast<const dbAnyArray*>(member);
    const char* elements = static_cast<const char*>(array->base());
    const size_t stride = fd->components->appSize;
    std::vector<oid_t> ids(array->length());
    for (size_t i = 0; i < ids.size(); i++) {
        ids[i] = reinterpret_cast<const dbAnyReference*>(elements + i * stride)->getOid();
    }
    return ids;
}

bool contains(const std::vector<oid_t>& ids, oid_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

dbTable* tableRow(dbDatabase& db, oid_t tableId) { return dbTableRow(dbStorageOf(db).getRow(tableId)); }

size_t rowCount(dbDatabase& db, const dbTableDescriptor* table) { return size_t(tableRow(db, table->tableId)->nRows); }

// One field's indexes: the hash table and the T-tree (R-tree for a rectangle).
void leaveIndexes(dbDatabase& db, dbFieldDescriptor* fd, oid_t id, bool hash, bool tree) {
    dbStorageHooks& hooks = hooksOf(db);
    if (hash && (fd->indexFlags & fieldHashed)) hooks.hashTableRemove(db, *fd, id);
    if (tree && (fd->indexFlags & fieldIndexed)) {
        if (fd->type == dbField::tpRect)
            hooks.rtreeRemove(db, *fd, id);
        else
            hooks.ttreeRemove(db, *fd, id);
    }
}

void enterIndexes(dbDatabase& db, dbFieldDescriptor* fd, oid_t id, bool hash, bool tree, size_t expectedItems) {
    dbStorageHooks& hooks = hooksOf(db);
    if (hash && (fd->indexFlags & fieldHashed)) hooks.hashTableInsert(db, *fd, id, expectedItems);
    if (tree && (fd->indexFlags & fieldIndexed)) {
        if (fd->type == dbField::tpRect)
            hooks.rtreeInsert(db, *fd, id);
        else
            hooks.ttreeInsert(db, *fd, id);
    }
}

template <class Action>
class OnExit {
public:
    explicit OnExit(Action a) : action(a) {}
    ~OnExit() { action(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Action action;
};

bool isLiveRecord(dbDatabase& db, oid_t id) {
    return id < dbStorageOf(db).workingRoot().idsUsed &&
           !(dbStorageOf(db).workingIndex()[id] & (dbFreeHandleMarker | dbInternalObjectMarker));
}

void removeInverseReference(dbDatabase& db, dbFieldDescriptor* f, oid_t s, oid_t t);

// Record t's reference array g gains s at its end.
void appendReference(dbDatabase& db, dbFieldDescriptor* g, oid_t t, oid_t s) {
    dbTableDescriptor* table = g->ownerTable;
    const char* old = bytesOf(dbStorageOf(db).getRow(t));
    const uint32_t oldSize = dbStorageOf(db).getRow(t)->size;
    const Pair pair = loadPair(old, g);
    size_t sizeWithoutArray = size_t(table->fixedSize);
    const size_t largestOther = dbFieldDescriptor::sizeWithoutField(table->columns, g, old, sizeWithoutArray);
    const size_t arrayRoom = referenceSize * (size_t(pair.size) + 1);
    const size_t needed = roundUp4(sizeWithoutArray) + arrayRoom;
    // Growing leaves room for as many elements again.
    const size_t newSize = oldSize < needed ? needed + arrayRoom : oldSize;

    // Resizing may free the old place, so its bytes are kept here first.
    dbSmallBuffer<1024> copy(oldSize);
    memcpy(copy.base(), old, oldSize);
    const uint32_t entryBefore = dbStorageOf(db).workingIndex()[t];
    char* record = bytesOf(dbStorageOf(db).resizeRecord(t, newSize));
    const bool inPlace = dbStorageOf(db).workingIndex()[t] == entryBefore;
    if (inPlace && pair.offset > largestOther && pair.offset + arrayRoom <= newSize) {
        storeUnaligned(record + pair.offset + pair.size * referenceSize, s);
        putPair(record, g, pair.size + 1, pair.offset);
        return;
    }
    size_t position =
        dbFieldDescriptor::copyRecordExceptField(table->columns, g, record, copy.base(), size_t(table->fixedSize));
    position = roundUp4(position);
    putPair(record, g, pair.size + 1, uint32_t(position));
    if (pair.size != 0) memcpy(record + position, copy.base() + pair.offset, pair.size * referenceSize);
    storeUnaligned(record + position + pair.size * referenceSize, s);
}

// Field f of record s now refers to t: t's inverse field g refers back to s.
void addInverseReference(dbDatabase& db, dbFieldDescriptor* f, oid_t s, oid_t t) {
    if (s == t) return;
    dbFieldDescriptor* g = f->inverseField;
    if (!isArray(g)) {
        // t gives up its link to u: u's side of that link goes first.
        const oid_t u = loadUnaligned<oid_t>(bytesOf(dbStorageOf(db).getRow(t)) + g->storedOffset);
        if (u != 0 && u != s) removeInverseReference(db, g, t, u);
        if (!isLiveRecord(db, t)) return;  // a cascade took t itself
    }
    // g's key changes: its indexes see the record leave and come back.
    leaveIndexes(db, g, t, true, true);
    if (isArray(g))
        appendReference(db, g, t, s);
    else
        storeUnaligned(bytesOf(dbStorageOf(db).writableRow(t)) + g->storedOffset, s);
    enterIndexes(db, g, t, true, true, rowCount(db, g->ownerTable));
    dbStorageOf(db).refreshCursors(t, false);
}

bool removalInProgress(const dbDatabase& db, oid_t id) {
    for (const dbStorage::RemovalInProgress* r = dbStorageOf(db).removalsInProgress; r != nullptr; r = r->next) {
        if (r->id == id) return true;
    }
    return false;
}

// Field f of record s no longer refers to t: t's inverse field g lets go of s.
void removeInverseReference(dbDatabase& db, dbFieldDescriptor* f, oid_t s, oid_t t) {
    if (s == t || t == dbStorageOf(db).updatedRecordId || !isLiveRecord(db, t) || removalInProgress(db, t)) {
        return;
    }
    dbFieldDescriptor* g = f->inverseField;
    char* record = bytesOf(dbStorageOf(db).writableRow(t));
    if ((f->indexFlags & fieldCascadeDelete) && (!isArray(g) || loadPair(record, g).size <= 1)) {
        dbStorageOf(db).removeRecord(g->ownerTable, t);
        return;
    }
    leaveIndexes(db, g, t, true, true);
    if (isArray(g)) {
        const Pair pair = loadPair(record, g);
        char* elements = record + pair.offset;
        for (uint32_t i = pair.size; i-- > 0;) {
            if (loadUnaligned<oid_t>(elements + i * referenceSize) == s) {
                memmove(elements + i * referenceSize, elements + (i + 1) * referenceSize,
                        (pair.size - i - 1) * referenceSize);
                putPair(record, g, pair.size - 1, pair.offset);
                break;
            }
        }
    } else if (loadUnaligned<oid_t>(record + g->storedOffset) == s) {
        storeUnaligned(record + g->storedOffset, oid_t(0));
    }
    enterIndexes(db, g, t, true, true, rowCount(db, g->ownerTable));
    dbStorageOf(db).refreshCursors(t, false);
}

}  // namespace

oid_t dbStorage::allocateRow(oid_t tableId, size_t size) {
    const oid_t id = allocateId();
    linkRecord(tableId, id, size);
    return id;
}

void dbStorage::linkRecord(oid_t tableId, oid_t id, size_t size) {
    {
        // Both counters grow by one below. A table cannot hold INT32_MAX
        // records in a 4 GB file, so such a row count is damage; the record
        // counter (the autoincrement value) only grows, and at its limit no
        // record can be added with a value of its own.
        const dbTable& counted = *dbTableRow(getRow(tableId));
        if (counted.nRows < 0 || counted.nRows == INT32_MAX) {
            reportDamage("table counts rows out of range", tableId);
        }
        if (counted.count == INT32_MAX) {
            reportError(dbErrorCode::FileLimitExceeded, "Table's record counter reached its limit", int32_t(tableId));
            throw dbException(dbErrorCode::FileLimitExceeded);
        }
    }
    const offs_t pos = allocator->allocate(size);
    workingIndex()[id] = pos;
    monitor->markIndexPageDirty(id);
    auto* table = dbTableRow(writableRow(tableId));
    dbRecord* record = getRow(id);
    memset(record, 0, size);  // no bytes of a freed object survive in the padding
    record->size = uint32_t(size);
    record->next = 0;
    record->prev = table->lastRow;
    if (table->lastRow == 0) {
        table->firstRow = id;
    } else {
        // A damaged file may name a last row that is no record, or one that
        // runs past the file: refused before anything is written through it.
        const dbRecord* last = getRow(table->lastRow);
        if (last->size < sizeof(dbRecord) ||
            uint64_t(reinterpret_cast<const char*>(last) - baseAddress) + last->size > file->getSize()) {
            reportDamage("record lies beyond the end of the file", table->lastRow);
        }
        writableRow(table->lastRow)->next = id;
        // Fetched again after the allocation the copy made.
        table = dbTableRow(writableRow(tableId));
    }
    table->lastRow = id;
    table->nRows += 1;
    table->count += 1;
}

dbRecord* dbStorage::resizeRecord(oid_t id, size_t size) {
    const offs_t oldPos = workingIndex()[id];
    const dbRecord old = *getRow(id);
    offs_t pos = oldPos;
    if (isCommittedAndUnchanged(id)) {
        // The committed state keeps the old place until commit frees it.
        monitor->markIndexPageDirty(id);
        allocator->cloneBitmap(oldPos, old.size);
        pos = allocator->allocate(size);
    } else if (size != old.size) {
        pos = allocator->allocate(size);
        allocator->deallocate(oldPos, old.size);
        monitor->markIndexPageDirty(id);
    }
    workingIndex()[id] = pos;
    dbRecord* record = getRow(id);
    record->size = uint32_t(size);
    record->next = old.next;
    record->prev = old.prev;
    return record;
}

void dbDatabase::addRecord(dbTableDescriptor* table, dbAnyReference* ref, void* object) {
    dbAssert(this, opened);
    beginTransaction(1);
    allocator->markModified();
    const size_t size = table->recordSize(object);
    const size_t rowsBefore = size_t(tableRow(*this, table->tableId)->nRows);
    const oid_t id = allocateRow(table->tableId, size);
    // The counter the new record raised (its row may have moved meanwhile).
    table->autoIncrementCount = tableRow(*this, table->tableId)->count;
    dbFieldDescriptor::storeRecordFields(table->columns, getRow(id), object, size_t(table->fixedSize),
                                         dbFieldDescriptor::Insert);
    if (ref != nullptr) *ref = dbAnyReference(id);

    for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverseField) {
        for (oid_t t : storedReferences(bytesOf(getRow(id)), f)) {
            if (t != 0) addInverseReference(*this, f, id, t);
        }
    }
    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashedField) {
        enterIndexes(*this, fd, id, true, false, rowsBefore + 1);
    }
    for (dbFieldDescriptor* fd = table->indexedFields; fd != nullptr; fd = fd->nextIndexedField) {
        enterIndexes(*this, fd, id, false, true, 0);
    }
}

void dbDatabase::updateRecord(oid_t id, dbTableDescriptor* table, void* object) {
    dbAssert(this, opened);
    beginTransaction(1);
    getObject(id);  // a freed or foreign id is refused before anything changes
    const size_t size = table->recordSize(object);

    // The marks live in the shared descriptors: none may outlast this update.
    OnExit clearMarks([table] {
        for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashedField) {
            fd->attributes &= ~uint32_t(fieldKeyChanged);
        }
        for (dbFieldDescriptor* fd = table->indexedFields; fd != nullptr; fd = fd->nextIndexedField) {
            fd->attributes &= ~uint32_t(fieldKeyChanged);
        }
    });
    dbFieldDescriptor::markUpdatedFields(table->columns, getRow(id), object);

    {
        const oid_t outerUpdate = updatedRecordId;
        updatedRecordId = id;
        OnExit restore([this, outerUpdate] { updatedRecordId = outerUpdate; });
        for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverseField) {
            const std::vector<oid_t> stored = storedReferences(bytesOf(getRow(id)), f);
            const std::vector<oid_t> fresh = appReferences(object, f);
            if (isArray(f)) {
                for (oid_t t : stored) {
                    if (t != 0 && !contains(fresh, t)) removeInverseReference(*this, f, id, t);
                }
                for (oid_t t : fresh) {
                    if (t != 0 && !contains(stored, t)) addInverseReference(*this, f, id, t);
                }
            } else if (stored[0] != fresh[0]) {
                if (stored[0] != 0) removeInverseReference(*this, f, id, stored[0]);
                if (fresh[0] != 0) addInverseReference(*this, f, id, fresh[0]);
            }
        }
    }

    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashedField) {
        if (fd->attributes & fieldKeyChanged) leaveIndexes(*this, fd, id, true, false);
    }
    for (dbFieldDescriptor* fd = table->indexedFields; fd != nullptr; fd = fd->nextIndexedField) {
        if (fd->attributes & fieldKeyChanged) leaveIndexes(*this, fd, id, false, true);
    }

    // The object's texts may point into the record's present place, which the
    // resize may free: the new bytes are made before the record moves.
    dbSmallBuffer<> scratch(size);
    memset(scratch.base(), 0, size);
    dbFieldDescriptor::storeRecordFields(table->columns, scratch.base(), object, size_t(table->fixedSize),
                                         dbFieldDescriptor::Update);
    dbRecord* record = resizeRecord(id, size);
    memcpy(bytesOf(record) + sizeof(dbRecord), scratch.base() + sizeof(dbRecord), size - sizeof(dbRecord));
    allocator->markModified();

    const size_t rows = rowCount(*this, table);
    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashedField) {
        if (fd->attributes & fieldKeyChanged) enterIndexes(*this, fd, id, true, false, rows);
    }
    for (dbFieldDescriptor* fd = table->indexedFields; fd != nullptr; fd = fd->nextIndexedField) {
        if (fd->attributes & fieldKeyChanged) enterIndexes(*this, fd, id, false, true, rows);
    }
    refreshCursors(id, false);
}

void dbDatabase::removeRecord(dbTableDescriptor* table, oid_t id) {
    dbAssert(this, opened);
    allocator->markModified();
    beginTransaction(1);
    getObject(id);  // removing a freed id would corrupt the chain and the free list
    {
        // Unlinking writes through the neighbours' ids: in a damaged chain
        // they may be no records, or records that do not link back.
        const dbRecord record = *getRow(id);
        const dbTable& row = *dbTableRow(getRow(table->tableId));
        if (row.nRows <= 0 || (record.prev == 0 ? row.firstRow != id : getRow(record.prev)->next != id) ||
            (record.next == 0 ? row.lastRow != id : getRow(record.next)->prev != id)) {
            reportDamage("record chain is broken", id);
        }
    }

    {
        RemovalInProgress removal{id, removalsInProgress};
        removalsInProgress = &removal;
        OnExit pop([this, &removal] { removalsInProgress = removal.next; });
        for (dbFieldDescriptor* f = table->inverseFields; f != nullptr; f = f->nextInverseField) {
            const std::vector<oid_t> targets = storedReferences(bytesOf(getRow(id)), f);
            for (size_t i = targets.size(); i-- > 0;) {
                if (targets[i] != 0) removeInverseReference(*this, f, id, targets[i]);
            }
        }
    }

    for (dbFieldDescriptor* fd = table->hashedFields; fd != nullptr; fd = fd->nextHashedField) {
        leaveIndexes(*this, fd, id, true, false);
    }
    for (dbFieldDescriptor* fd = table->indexedFields; fd != nullptr; fd = fd->nextIndexedField) {
        leaveIndexes(*this, fd, id, false, true);
    }

    const dbRecord record = *getRow(id);
    auto* row = dbTableRow(writableRow(table->tableId));
    row->nRows -= 1;
    if (record.prev == 0)
        row->firstRow = record.next;
    else
        writableRow(record.prev)->next = record.next;
    if (record.next == 0)
        row->lastRow = record.prev;
    else
        writableRow(record.next)->prev = record.prev;

    const offs_t pos = workingIndex()[id];
    if (isCommittedAndUnchanged(id))
        allocator->cloneBitmap(pos, record.size);
    else
        allocator->deallocate(pos, record.size);
    freeId(id);
    refreshCursors(id, true);
}

void dbDatabase::refreshCursors(oid_t id, bool removed) {
    dbRefreshThreadCursors(*this, id, removed);
    hooksOf(*this).refreshCursors(*this, id, removed);
}

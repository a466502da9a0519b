#include "engine/recovery.h"

#include "engine/allocator.h"
#include "engine/crash_points.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/open_journal.h"
#include "engine/storage_access.h"
#include "engine/table_row.h"

void dbRestoreWorkingEntries(const uint32_t* committed, uint32_t* working, oid_t count) {
    for (oid_t i = 0; i < count; i++) {
        if (working[i] != committed[i]) working[i] = committed[i];
        if (i == count / 2) dbCrashPoint("recover.halfway");
    }
}

void dbDatabase::recover() {
    // An extension made by the interrupted transaction stays; space it
    // counted as used beyond the file's end (a growth cut off by the crash)
    // holds nothing: the committed state lies inside the file (open checked
    // that), and the working state is taken back below.
    header->fileSize = uint32_t(file->getSize());
    if (header->used > header->fileSize) header->used = header->fileSize;
    dbIndexRoot& committed = committedRoot();
    dbIndexRoot& working = writerRoot();
    working.idsUsed = committed.idsUsed;
    working.freeIdHead = committed.freeIdHead;
    working.indexOffset = committed.shadowIndexOffset;
    working.indexCapacity = committed.shadowIndexCapacity;
    working.shadowIndexOffset = committed.indexOffset;
    working.shadowIndexCapacity = committed.indexCapacity;
    dbRestoreWorkingEntries(committedIndex(), writerIndex(), committed.idsUsed);
    dbCrashPoint("recover.done");
    forgetChanges();
    repairTableChains();
}

void dbDatabase::forgetChanges() {
    for (int32_t& word : monitor->dirtyPageMap) word = 0;
    allocator->reset();
    allocator->clearModified();
    monitor->modified = 0;
}

namespace {

// The record at id when id names a live record of the working index; null
// otherwise (a chain that leads elsewhere is left as it is).
dbRecord* liveRecord(dbDatabase& db, oid_t id) {
    if (id == 0 || id >= dbStorageOf(db).writerRoot().idsUsed) return nullptr;
    const uint32_t entry = dbStorageOf(db).writerIndex()[id];
    if (entry & (dbFreeHandleMarker | dbInternalObjectMarker)) return nullptr;
    if (uint64_t(entry) + sizeof(dbRecord) > dbStorageOf(db).file->getSize()) return nullptr;
    return reinterpret_cast<dbRecord*>(dbStorageOf(db).baseAddress + entry);
}

void clearLinkAfterLast(dbDatabase& db, const dbTable& table) {
    if (dbRecord* last = liveRecord(db, table.lastRow); last != nullptr && last->next != 0) {
        if (dbOpenJournal* journal = dbStorageOf(db).allocator->journal) {
            journal->keep(uint64_t(reinterpret_cast<char*>(&last->next) - dbStorageOf(db).baseAddress),
                          sizeof last->next);
        }
        last->next = 0;
    }
}

}  // namespace

void dbDatabase::repairTableChains() {
    auto* metatable = reinterpret_cast<dbTable*>(liveRecord(*this, dbMetatableId));
    if (metatable == nullptr) return;  // a file laid out without tables
    clearLinkAfterLast(*this, *metatable);
    // The row chain ends now; the bound guards against a damaged one.
    oid_t id = metatable->firstRow;
    for (int32_t n = 0; id != 0 && n <= metatable->nRows; n++) {
        auto* row = reinterpret_cast<dbTable*>(liveRecord(*this, id));
        if (row == nullptr) break;
        clearLinkAfterLast(*this, *row);
        id = row->next;
    }
}

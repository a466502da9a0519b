#include "engine/cursor.h"

#include <cstring>

#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/prefetch.h"
#include "engine/query.h"
#include "engine/sort.h"
#include "engine/storage_access.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"

namespace {

// The calling thread's context in db; a thread must attach itself before it
// uses a database (open attaches the opening thread).
dbDatabaseThreadContext& threadContextOf(dbDatabase& db) {
    dbDatabaseThreadContext* ctx = dbStorageOf(db).threadContext();
    dbAssert(&db, ctx != nullptr);
    return *ctx;
}

// Puts the record buffer back when removeCurrent ends, also by an exception.
class BufferDetach {
public:
    explicit BufferDetach(void*& buffer) : buffer(buffer), saved(buffer) { buffer = nullptr; }
    ~BufferDetach() { buffer = saved; }
    BufferDetach(const BufferDetach&) = delete;
    BufferDetach& operator=(const BufferDetach&) = delete;

private:
    void*& buffer;
    void* saved;
};

// Rows ahead of the current one whose records (and, twice as far, whose object
// index entries) a forward walk of a selection asks the processor to load. A
// selection in key order reaches its records in no order of their addresses,
// so each fetch would otherwise wait for its own cache and TLB miss.
constexpr uint32_t prefetchRecordRows = 8;
constexpr uint32_t prefetchIndexRows = 2 * prefetchRecordRows;

// The id `ahead` rows after the current one, or 0 past the end; looks at the
// current segment and the next one only (ahead is below a segment's size).
oid_t idAhead(const dbSelection& rows, uint32_t ahead) {
    const dbSelection::segment* s = rows.current;
    uint32_t at = rows.position + ahead;
    if (at >= s->rowCount) {
        at -= s->rowCount;
        s = s->next;
        if (s == nullptr || at >= s->rowCount) return 0;
    }
    return s->ids[at];
}

[[gnu::always_inline]] inline void prefetchAhead(const dbDatabase& db, const dbSelection& rows) {
    const dbStorage& storage = dbStorageOf(db);
    const uint32_t idsUsed = storage.workingRoot().idsUsed;
    const uint32_t* index = storage.workingIndex();
    dbPrefetchEntry(index, idsUsed, idAhead(rows, prefetchIndexRows));
    dbPrefetchRecord(storage.baseAddress, index, idsUsed, idAhead(rows, prefetchRecordRows));
}

}  // namespace

// ---- construction ----

dbAnyCursor::dbAnyCursor(dbTableDescriptor& table, dbCursorType type, void* recordBuffer)
    : database(table.db == DETACHED_TABLE ? nullptr : table.db),
      table(&table),
      cursorType(type),
      defaultCursorType(type),
      recordBuffer(recordBuffer),
      fetchOnMove(recordBuffer != nullptr) {}

dbAnyCursor::dbAnyCursor() = default;

dbAnyCursor::~dbAnyCursor() {
    unlink();
    delete[] visitedBitmap;
}

void dbAnyCursor::setTable(dbTableDescriptor* newTable) {
    table = newTable;
    database = newTable->db == DETACHED_TABLE ? nullptr : newTable->db;
}

dbDatabase& dbAnyCursor::checkedDatabase() {
    dbCheck(database != nullptr);
    return *database;
}

void dbAnyCursor::reportNoCurrentRecord() {
    checkedDatabase().reportError(dbErrorCode::NoCurrentRecord);
    throw dbException(dbErrorCode::NoCurrentRecord);  // a reporter that returned
}

// ---- result and LIMIT window ----

void dbAnyCursor::dropResult() {
    rows.clear();
    eliminateDuplicates = false;
    wholeTable = false;
    currentId = 0;
    removed = false;
}

void dbAnyCursor::reset() {
    dbCheck(table != nullptr);
    if (database == nullptr) {
        dbCheck(table->db != nullptr && table->db != DETACHED_TABLE && table->tableId != 0);
        database = table->db;
    } else if (table->db != database) {
        // A descriptor shared by several databases: use this database's own.
        dbTableDescriptor* own = database->findTable(table);
        dbCheck(own != nullptr);
        table = own;
    }
    dropResult();
    limitStart = 0;
    limitCount = dbDefaultSelectionLimit;
    skipped = 0;
}

void dbAnyCursor::resetAtTransactionEnd() { dropResult(); }

// A cursor is used by one thread only, and only the end of that thread's
// transaction (or the context's deletion) takes it out of the list, so a
// linked cursor of the same database is in the calling thread's list.
void dbAnyCursor::linkToThread() {
    if (isLinked() && linkedDatabase == database) return;
    threadContextOf(checkedDatabase()).addCursor(this);
    linkedDatabase = database;
}

bool dbAnyCursor::addToSelection(oid_t id) {
    if (isLimitReached()) return false;
    // A duplicate is neither kept nor counted against the LIMIT start.
    if (eliminateDuplicates) {
        if (isMarked(id)) return true;
        mark(id);
    }
    if (skipped < limitStart) {
        ++skipped;
        return true;
    }
    rows.add(id);
    return rows.rowCount < maxRows;
}

bool dbAnyCursor::isLimitReached() const { return rows.rowCount >= maxRows || rows.rowCount >= limitCount; }

void dbAnyCursor::checkForDuplicates() {
    if (eliminateDuplicates || !duplicateCheckEnabled || maxRows < 2) return;
    eliminateDuplicates = true;
    const size_t words = (size_t(dbStorageOf(checkedDatabase()).workingRoot().idsUsed) + 31) / 32;
    if (visitedBitmapSize < words) {
        delete[] visitedBitmap;
        visitedBitmap = nullptr;
        visitedBitmap = new uint32_t[words];
        visitedBitmapSize = words;
    }
    memset(visitedBitmap, 0, words * sizeof(uint32_t));
}

void dbAnyCursor::mark(oid_t id) {
    if (visitedBitmap == nullptr) return;
    if (id / 32 >= visitedBitmapSize) {
        // An id handed out after the bitmap was sized: grow it, keeping the marks.
        const size_t words = size_t(id) / 32 + 1;
        auto* grown = new uint32_t[words]();
        memcpy(grown, visitedBitmap, visitedBitmapSize * sizeof(uint32_t));
        delete[] visitedBitmap;
        visitedBitmap = grown;
        visitedBitmapSize = words;
    }
    visitedBitmap[id / 32] |= 1u << (id % 32);
}

bool dbAnyCursor::isMarked(oid_t id) const {
    return visitedBitmap != nullptr && id / 32 < visitedBitmapSize && (visitedBitmap[id / 32] & (1u << (id % 32))) != 0;
}

void dbAnyCursor::setLimits(const dbCompiledQuery& query) {
    limitStart = query.limitStartValue();
    limitCount = query.limitCountValue();
}

void dbAnyCursor::applyLimits() { rows.truncate(limitStart, limitCount); }

void dbAnyCursor::sortSelection(dbSelection& selection, dbDatabase* db, dbOrderByNode* orderBy,
                                const void* parameterBase) {
    dbDatabaseRecords records(*db, dbOrderTableRow(*db, orderBy));
    dbSortSelection(selection, dbSortContext{orderBy, &records, db, parameterBase});
}

// ---- selecting ----

int dbAnyCursor::selectAllWithType(dbCursorType type) {
    cursorType = type;
    reset();
    dbStorageOf(checkedDatabase()).selectAll(*this);
    if (moveFirst() && fetchOnMove) fetch();
    return int(rows.rowCount);
}

void dbAnyCursor::positionOn(oid_t id) {
    if (id == 0) {
        checkedDatabase().reportError(dbErrorCode::NullReference,
                                      "Attempt to set NULL reference as cursor current value");
        return;
    }
    reset();
    database->beginTransaction(cursorType == cursorForUpdate ? 1 : 0);
    // The record's first lines load while the cursor takes its row; the
    // image cannot move once the transaction is open.
    if (fetchOnMove) {
        const dbStorage& storage = dbStorageOf(*database);
        dbPrefetchRecord(storage.baseAddress, storage.workingIndex(), storage.workingRoot().idsUsed, id);
    }
    linkToThread();
    currentId = id;
    // addToSelection on the fresh result reset leaves (no LIMIT start, no
    // duplicate check, the default LIMIT count): only the selection limit
    // can turn the id away.
    static_assert(dbDefaultSelectionLimit != 0);
    if (maxRows != 0) rows.add(id);
    if (fetchOnMove) fetch();
}

// The whole table without a query: the chain's ends and row count from the
// table's Metatable row; nothing is copied.
void dbStorage::selectAll(dbAnyCursor& cursor) {
    dbAssert(this, database()->isOpen());
    database()->beginTransaction(cursor.cursorType == cursorForUpdate ? 1 : 0);
    const dbTable* row = dbTableRow(getRow(cursor.table->tableId));
    cursor.firstId = row->firstRow;
    cursor.lastId = row->lastRow;
    cursor.rows.rowCount = uint32_t(row->nRows);
    cursor.wholeTable = true;
    cursor.linkToThread();
}

// ---- navigation ----

bool dbAnyCursor::moveFirst() { return moveToEnd(true); }

bool dbAnyCursor::moveLast() { return moveToEnd(false); }

bool dbAnyCursor::moveToEnd(bool first) {
    removed = false;
    if (wholeTable) {
        currentId = first ? firstId : lastId;
        chainSteps = 0;
        walkFromFirst = first;
        return currentId != 0;
    }
    dbSelection::segment* s = first ? rows.first : rows.last;
    rows.current = s;
    rows.position = s != nullptr && !first ? s->rowCount - 1 : 0;
    currentId = s != nullptr ? s->ids[rows.position] : 0;
    return currentId != 0;
}

bool dbAnyCursor::moveNext() { return step(true); }

bool dbAnyCursor::movePrev() { return step(false); }

bool dbAnyCursor::step(bool forward) {
    removed = false;
    if (wholeTable) {
        if (currentId == 0) return false;
        dbStorage& db = dbStorageOf(checkedDatabase());
        if (forward) dbPrefetchChainAfter(db.baseAddress, db.workingIndex(), db.workingRoot().idsUsed, currentId);
        const dbRecord* record = db.getObject(currentId);
        const oid_t neighbour = forward ? record->next : record->prev;
        if (neighbour == 0) {
            checkChainEnd(forward);
            return false;
        }
        if (!forward) walkFromFirst = false;
        // A sound chain links both ways. A link that leads anywhere but to a
        // record linking back (an earlier record of the chain or this one,
        // which would hand out rows again, or another chain) is damage, met
        // before the neighbour is handed out.
        const dbRecord* following = db.getObject(neighbour);
        if ((forward ? following->prev : following->next) != currentId) {
            db.reportDamage("broken record chain", neighbour);
        }
        // Records added and removed meanwhile change the row count, never
        // the bound of a chain without a cycle: one record per id. (A cycle
        // passes the check above only where two links were damaged alike.)
        if (++chainSteps >= db.workingRoot().idsUsed) {
            db.reportDamage("record chain with a cycle", neighbour);
        }
        currentId = neighbour;
        return true;
    }
    dbSelection::segment* s = rows.current;
    if (s == nullptr) return false;
    if (forward && rows.position + 1 < s->rowCount) {
        rows.position += 1;
    } else if (!forward && rows.position > 0) {
        rows.position -= 1;
    } else {
        dbSelection::segment* neighbour = forward ? s->next : s->prev;
        if (neighbour == nullptr) return false;
        rows.current = neighbour;
        rows.position = forward ? 0 : neighbour->rowCount - 1;
    }
    currentId = rows.current->ids[rows.position];
    return true;
}

void dbAnyCursor::checkChainEnd(bool forward) {
    dbDatabase& db = checkedDatabase();
    const dbTable* row = dbTableRow(dbStorageOf(db).getRow(table->tableId));
    // Steps only forward from the first record count each record once or
    // more (records removed behind the cursor still count), never fewer.
    const bool fewer = forward && walkFromFirst && uint64_t(chainSteps) + 1 < uint64_t(uint32_t(row->nRows));
    if (fewer || currentId != (forward ? row->lastRow : row->firstRow)) {
        dbStorageOf(db).reportDamage("record chain cut short", currentId);
    }
}

void dbAnyCursor::fetch() {
    dbDatabase& db = checkedDatabase();
    const dbRecord* record = dbStorageOf(db).getObject(currentId);
    if (recordBuffer == nullptr) return;
    // The plan checks the record's size and the places of its texts and
    // arrays before it fills the buffer: a reused id must not be read
    // through another table's layout.
    if (!table->fetchPlan.fetch(recordBuffer, record, record->size, &wideTexts)) {
        db.reportError(dbErrorCode::DeletedObject);
    }
}

void* dbAnyCursor::fetchNext() {
    if (removed) {
        removed = false;
        if (currentId == 0 || lastRemoved) return nullptr;
        if (!fetchOnMove) fetch();
        return recordBuffer;
    }
    if (!moveNext()) return nullptr;
    if (!wholeTable && database != nullptr) prefetchAhead(*database, rows);
    fetch();
    return recordBuffer;
}

// ---- changing ----

void dbAnyCursor::update() {
    dbDatabase& db = checkedDatabase();
    if (cursorType != cursorForUpdate) {
        db.reportError(dbErrorCode::CursorReadOnly);
        return;
    }
    if (currentId == 0) {
        db.reportError(dbErrorCode::NoCurrentRecord);
        return;
    }
    dbStorageOf(db).updateRecord(currentId, table, recordBuffer);
}

void dbAnyCursor::moveInSelectionAfterRemoval() {
    dbSelection::segment* s = rows.current;
    s->rowCount -= 1;
    const uint32_t p = rows.position;
    if (s->rowCount != 0 && p != s->rowCount) {
        memmove(&s->ids[p], &s->ids[p + 1], (s->rowCount - p) * sizeof(oid_t));
        currentId = s->ids[p];
        return;
    }
    dbSelection::segment* following = s->next;
    if (s->rowCount == 0) rows.unlinkSegment(s);
    if (following != nullptr) {
        rows.current = following;
        rows.position = 0;
        currentId = following->ids[0];
        return;
    }
    lastRemoved = true;
    moveToEnd(false);
}

void dbAnyCursor::removeCurrent() {
    dbDatabase& db = checkedDatabase();
    if (currentId == 0) {
        db.reportError(dbErrorCode::NoCurrentRecord, "Attempt to remove unexisted record");
        return;
    }
    if (cursorType != cursorForUpdate) {
        db.reportError(dbErrorCode::CursorReadOnly);
        return;
    }
    lastRemoved = false;
    const oid_t removedId = currentId;
    if (wholeTable) {
        // The chain is read before the record goes.
        const dbRecord* record = dbStorageOf(db).getObject(removedId);
        const oid_t next = record->next, prev = record->prev;
        if (next == 0) {
            lastRemoved = true;
            if (removedId == firstId) {
                currentId = firstId = lastId = 0;
            } else {
                currentId = lastId = prev;
            }
        } else {
            currentId = next;
            if (removedId == firstId) firstId = next;
        }
    } else if (rows.current == nullptr) {
        // Positioned on the id without standing on a row of the chain.
        currentId = 0;
        rows.removeId(removedId);
    } else {
        moveInSelectionAfterRemoval();
    }
    {
        BufferDetach detach(recordBuffer);
        dbStorageOf(db).removeRecord(table, removedId);
    }
    // The refresh drops the id from the thread's selections; this one may not
    // be linked (or the database may have no cursor refresh), so drop it here
    // too.
    rows.removeId(removedId);
    if (currentId == removedId) currentId = 0;  // the id stood in the result twice
    removed = true;
    if (currentId != 0 && fetchOnMove) fetch();
}

// ---- refresh of the thread's cursors ----

void dbRefreshThreadCursors(dbDatabase& db, oid_t id, bool removed) {
    dbDatabaseThreadContext* ctx = dbStorageOf(db).threadContext();
    if (ctx == nullptr) return;  // a thread without a context has no cursors open
    dbL2List& cursors = ctx->cursors;
    for (dbL2List* link = cursors.next; link != &cursors;) {
        dbL2List* next = link->next;
        auto* cursor = static_cast<dbAnyCursor*>(static_cast<dbCursorLink*>(link));
        if (cursor->database == &db) {
            if (removed) {
                cursor->rows.removeId(id);
                if (cursor->currentId == id) cursor->currentId = 0;
                if (cursor->wholeTable && (cursor->firstId == id || cursor->lastId == id)) {
                    // Nothing can be linked before a table's first record, so
                    // the first one's successor is now the table's first; the
                    // walk forward follows the chain to its present end.
                    const dbTable* row = dbTableRow(dbStorageOf(db).getRow(cursor->table->tableId));
                    if (cursor->firstId == id) cursor->firstId = row->firstRow;
                    if (cursor->lastId == id) cursor->lastId = row->lastRow;
                }
            } else if (cursor->currentId == id && cursor->recordBuffer != nullptr) {
                cursor->fetch();
            }
        }
        link = next;
    }
}

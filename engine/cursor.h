// Cursors: the only way the application reads, changes and deletes stored
// records. A dbAnyCursor holds the result of one select over one table — a
// selection of object ids, or the whole table walked through its record chain
// — and a current record that it copies into an application-owned buffer;
// dbCursor<T> is the typed form with the buffer as its own member.
//
// Invariants
//  - While a cursor holds a result it is linked into its thread's list of open
//    cursors (dbDatabaseThreadContext::cursors) of its database; a failed
//    select and the destructor unlink it. Ending the thread's transaction
//    unlinks and resets every cursor of the list: no result, no current
//    record; the buffer keeps the last fetched values. A reset cursor stays in
//    the list (with no result) until then, so a cursor that selects again in
//    the same transaction is linked already.
//  - currentId is 0 exactly when the cursor stands on no record. In a
//    selection result, rows.current/rows.position name the current row while
//    there is one in the chain; after positionOn the one id is in the chain
//    but no segment is current.
//  - A removed record's id leaves every open selection of the thread (this
//    cursor's and the others'; a whole-table result whose first or last
//    record goes takes the table's new ends), so an id that is reused later
//    can never be reached through an old result. fetch refuses a record whose variable
//    parts do not lie inside it (error 14), so no layout reads past a record.
//  - `removed` is set only between removeCurrent and the next move: the cursor
//    already stands on the row after the removed one.
//  - LIMIT window: limitStart rows are skipped (after duplicate elimination),
//    then at most limitCount rows are kept; reset opens a new window.
//
// Records are read and written in the mapped image through the database's
// record operations (database.h) inside the calling thread's transaction: a
// select, selectAll or positionOn through an update cursor takes the
// exclusive lock, any other the shared lock. A cursor is used by the thread
// that created it; nothing in it is locked. Its only virtual operation is the
// reset the thread's context calls when the transaction ends (dbCursorLink).
#pragma once

#include <vector>

#include <cstddef>
#include <cstdint>

#include "engine/database_thread_context.h"
#include "engine/field_types.h"
#include "engine/reference.h"
#include "engine/selection.h"

class dbDatabase;
class dbQuery;
class dbCompiledQuery;
class dbTableDescriptor;
struct dbOrderByNode;

enum dbCursorType : uint8_t {
    cursorReadOnly = 0,
    cursorForUpdate = 1,
};

class dbAnyCursor : public dbCursorLink {
public:
    static constexpr uint32_t dbDefaultSelectionLimit = 2000000000;

    dbAnyCursor(dbTableDescriptor& table, dbCursorType type, void* recordBuffer);
    // No table yet: setTable names it before the first select.
    dbAnyCursor();
    ~dbAnyCursor();
    dbAnyCursor(const dbAnyCursor&) = delete;
    dbAnyCursor& operator=(const dbAnyCursor&) = delete;

    void setTable(dbTableDescriptor* table);

    // ---- selecting; each begins with reset ----
    // Runs the query; returns the number of rows, or 0 after any engine error
    // (a syntax error included), which is written to standard error and
    // leaves the cursor with no rows and no current record.
    int select(dbQuery& query, dbCursorType type, const void* parameterBase = nullptr);
    int select(dbQuery& query);
    // A query made of this one text.
    int selectWhere(const char* text);
    // Every record of the table; errors propagate.
    int selectAllWithType(dbCursorType type);
    int selectAll() { return selectAllWithType(dbCursorType(defaultCursorType)); }
    // Stands on one record: error 8 for the null id. The id is not tested
    // until it is fetched.
    void positionOn(oid_t id);
    void positionOn(const dbAnyReference& ref) { positionOn(ref.getOid()); }

    // ---- navigation; none of these fetch ----
    bool moveFirst();
    bool moveLast();
    bool moveNext();
    bool movePrev();
    // Copies the current record into the record buffer.
    void fetch();
    // The next record in the buffer, or null at the end; after removeCurrent
    // it gives the row the cursor already stands on.
    void* fetchNext();

    // ---- changing through the cursor ----
    void update();
    // Deletes the current record and stands on the following one.
    void removeCurrent();

    oid_t getOid() const { return currentId; }
    bool isEmpty() const { return currentId == 0; }

    // ---- collection rules used by the query executor ----
    // False when no further row is taken; true when the row was taken,
    // skipped under LIMIT or already present.
    bool addToSelection(oid_t id);
    bool isLimitReached() const;
    void checkForDuplicates();
    void mark(oid_t id);
    bool isMarked(oid_t id) const;
    void setLimits(const dbCompiledQuery& query);
    void applyLimits();
    // Empties the result and opens a new LIMIT window; takes the database
    // from the table descriptor the first time.
    void reset();
    // Joins the calling thread's list of open cursors of its database, unless
    // it is in that list already.
    void linkToThread();

    // Sorts a selection of this database's records by ORDER BY keys.
    static void sortSelection(dbSelection& selection, dbDatabase* database, dbOrderByNode* orderBy,
                              const void* parameterBase = nullptr);

    // ---- state (read by the executor and the maker's wrappers) ----
    dbDatabase* database = nullptr;
    dbTableDescriptor* table = nullptr;
    uint8_t cursorType = cursorReadOnly;
    uint8_t defaultCursorType = cursorReadOnly;
    dbSelection rows;
    bool wholeTable = false;
    oid_t firstId = 0;
    oid_t lastId = 0;
    // Steps along the chain since its end was taken: as many as there are
    // ids is a cycle in a damaged file (DeletedObject), never an endless walk.
    uint32_t chainSteps = 0;
    // Every step since then went forward from the first record: chainSteps
    // is then at least the current record's place in the chain.
    bool walkFromFirst = false;
    oid_t currentId = 0;
    void* recordBuffer = nullptr;
    // Copies of the fetched wide texts stored at odd addresses, which the
    // record buffer's members point at (dbFetchPlan::fetch).
    std::vector<char16_t> wideTexts;
    uint32_t maxRows = dbDefaultSelectionLimit;
    uint32_t* visitedBitmap = nullptr;
    size_t visitedBitmapSize = 0;  // in 32-bit words
    bool eliminateDuplicates = false;
    bool duplicateCheckEnabled = true;
    bool fetchOnMove = false;
    bool removed = false;
    bool lastRemoved = false;
    uint32_t limitStart = 0;
    uint32_t limitCount = dbDefaultSelectionLimit;
    uint32_t skipped = 0;
    const void* parameterBase = nullptr;

protected:
    [[noreturn]] void reportNoCurrentRecord();

private:
    void resetAtTransactionEnd() override;
    // No result and no current record; the LIMIT window is left alone.
    void dropResult();
    // moveFirst (first) and moveLast; moveNext (forward) and movePrev.
    bool moveToEnd(bool first);
    bool step(bool forward);
    // A whole-table walk met the end of the chain at the current record: code
    // 14 unless it is the table's end and, for a walk from the first record,
    // the chain held every row the table counts.
    void checkChainEnd(bool forward);
    void moveInSelectionAfterRemoval();
    // The database whose thread context's list the cursor was last linked
    // into; meaningful while isLinked().
    dbDatabase* linkedDatabase = nullptr;
    void abandonSelect();
    dbDatabase& checkedDatabase();
};

template <class T>
class dbCursor : public dbAnyCursor {
public:
    explicit dbCursor(dbCursorType type = cursorReadOnly) : dbAnyCursor(T::dbDescriptor, type, &record) {}

    // The current record; error 15 when there is none.
    T* get() {
        if (currentId == 0) reportNoCurrentRecord();
        return &record;
    }
    T* at(const dbReference<T>& ref) {
        positionOn(ref.getOid());
        return &record;
    }
    T* next() { return static_cast<T*>(fetchNext()); }

protected:
    T record;
};

// Brings the calling thread's open cursors of db in line with a record that
// was changed (fetched again where a cursor stands on it) or removed (its id
// leaves every selection; a cursor standing on it stands on no record).
void dbRefreshThreadCursors(dbDatabase& db, oid_t id, bool removed);

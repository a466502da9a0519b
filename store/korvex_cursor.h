// korvexAnyCursor and korvexCursor<T>: engine cursors that also count the row
// they stand on, so that the item index of a combo box or list maps to a
// record (seek, at) and a record back to its row (find, position).
//
// Invariants
//  - rowPosition is the current row's index in the result, 0 for the first;
//    it is meaningful from the first select on and only while the cursor
//    stands on a row (after a successful select, first, seek, next or prev).
//  - Moves do not fetch; the typed next, at, find and positionOnLive do.
//
// GUI thread only; the locks are the engine cursor's (a select takes the
// shared lock, or the exclusive one for cursorForUpdate).
#pragma once

#include <cstdint>

#include "engine/cursor.h"
#include "engine/error.h"
#include "engine/reference.h"
#include "store/korvex_database.h"

class korvexAnyCursor : public dbAnyCursor {
public:
    korvexAnyCursor(dbTableDescriptor& table, dbCursorType type, void* recordBuffer)
        : dbAnyCursor(table, type, recordBuffer) {}

    // Each returns the number of rows and leaves the cursor on the first row,
    // fetched; rowPosition 0.
    int selectAll();
    int select(dbQuery& query);
    int selectWhere(const char* text);

    // Stands on row n: a whole-table walk steps from the current row, a
    // materialised selection jumps through its segments. False when there is
    // no row n; the current row is then not to be used.
    bool seek(uint32_t n);
    bool next();
    bool prev();
    bool first();
    int32_t position() const { return rowPosition; }

    int32_t rowPosition = 0;

protected:
    // The database the cursor reads: the one it selected in, else its table's.
    dbDatabase* readDatabase() const;
};

template <class T>
class korvexCursor : public korvexAnyCursor {
public:
    explicit korvexCursor(dbCursorType type = cursorReadOnly) : korvexAnyCursor(T::dbDescriptor, type, &record) {}

    // The held record; NoError (no message, argument 0) when the cursor stands
    // on no record.
    T* get() {
        if (currentId == 0) throw dbException(dbErrorCode::NoError);
        return &record;
    }
    T* next() {
        if (!korvexAnyCursor::next()) return nullptr;
        fetch();
        return &record;
    }
    T* at(uint32_t n) {
        if (!seek(n)) return nullptr;
        fetch();
        return &record;
    }
    dbReference<T> currentRef() const { return dbReference<T>(currentId); }
    // Walks from the first row to the one ref names; null (the cursor on the
    // last row) when no row holds it.
    T* find(const dbReference<T>& ref) {
        if (!first()) return nullptr;
        do {
            if (currentId == ref.getOid()) {
                fetch();
                return &record;
            }
        } while (korvexAnyCursor::next());
        return nullptr;
    }
    // Null without moving for the null reference and for an id that holds no
    // record (freed, internal, never handed out); else stands on it.
    T* positionOnLive(const dbReference<T>& ref) {
        dbDatabase* db = readDatabase();
        if (db == nullptr || !db->holdsRecord(ref.getOid())) return nullptr;
        positionOn(ref.getOid());
        rowPosition = 0;
        return &record;
    }

protected:
    T record;
};

// Adds a copy of the record (texts and arrays included) to T's table.
template <class T>
dbReference<T> insertRecord(dbDatabase& db, const T& record) {
    dbReference<T> ref;
    db.addRecord(&T::dbDescriptor, &ref, const_cast<T*>(&record));
    return ref;
}

/*
 * Selects rows and moves among them while keeping rowPosition, the zero-based number of the
 * current row. Each selection resets it to 0, and next and prev change it only after a move
 * succeeds, which seek relies on to know how far to walk.
 */
#include "store/korvex_cursor.h"

#include "engine/selection.h"
#include "engine/table_descriptor.h"

int korvexAnyCursor::selectAll() {
    rowPosition = 0;
    return selectAllWithType(dbCursorType(defaultCursorType));
}

int korvexAnyCursor::select(dbQuery& query) {
    rowPosition = 0;
    return dbAnyCursor::select(query, dbCursorType(defaultCursorType));
}

int korvexAnyCursor::selectWhere(const char* text) {
    rowPosition = 0;
    dbQuery query(text);
    return dbAnyCursor::select(query, dbCursorType(defaultCursorType));
}

bool korvexAnyCursor::seek(uint32_t n) {
    // A whole-table cursor has no list of ids to index, so it steps row by row.
    if (wholeTable) {
        while (uint32_t(rowPosition) < n) {
            if (!next()) return false;
        }
        while (n < uint32_t(rowPosition)) {
            if (!prev()) return false;
        }
        // On an empty table seek(0) runs neither loop, so the id decides.
        return currentId != 0;
    }
    // With segments of 100 and 50 rows, row 120 is position 20 of the second.
    uint32_t left = n;
    for (dbSelection::segment* s = rows.first; s != nullptr; s = s->next) {
        if (left < s->rowCount) {
            rows.current = s;
            rows.position = left;
            currentId = s->ids[left];
            removed = false;
            rowPosition = int32_t(n);
            return true;
        }
        left -= s->rowCount;
    }
    return false;
}

bool korvexAnyCursor::next() {
    if (!moveNext()) return false;
    rowPosition += 1;
    return true;
}

bool korvexAnyCursor::prev() {
    if (!movePrev()) return false;
    rowPosition -= 1;
    return true;
}

bool korvexAnyCursor::first() {
    rowPosition = 0;
    return moveFirst();
}

dbDatabase* korvexAnyCursor::readDatabase() const {
    if (database != nullptr) return database;
    if (table == nullptr || table->db == DETACHED_TABLE) return nullptr;
    return table->db;
}

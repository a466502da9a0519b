// The cursor's select by query. Kept apart from cursor.cpp so that a program
// that never selects by query does not need the query executor.
#include <cstdio>
#include <exception>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/storage_access.h"

// Rows gathered before the error are dropped: the caller is told 0 rows and
// must not find any to walk.
void dbAnyCursor::abandonSelect() {
    unlink();
    dropResult();
    parameterBase = nullptr;
}

int dbAnyCursor::select(dbQuery& query, dbCursorType type, const void* base) {
    cursorType = type;
    reset();
    parameterBase = base;
    try {
        dbStorageOf(database)->selectByQuery(*this, query);
    } catch (const dbException& e) {
        if (!dbIsQueryError(e.code())) {
            // Damage met or storage failing: the caller must hear of it, not
            // take it for an empty result.
            abandonSelect();
            throw;
        }
        char text[512];
        database->formatError(text, sizeof text, e.code(), e.getMessage(), e.argument);
        fprintf(stderr, "%s\n", text);
        abandonSelect();
        return 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        abandonSelect();
        return 0;
    }
    parameterBase = nullptr;
    if (moveFirst() && fetchOnMove) fetch();
    return int(rows.rowCount);
}

int dbAnyCursor::select(dbQuery& query) { return select(query, dbCursorType(defaultCursorType), nullptr); }

int dbAnyCursor::selectWhere(const char* text) {
    dbQuery query(text);
    return select(query);
}

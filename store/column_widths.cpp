/*
 * Reads, adds and updates the column widths kept as ColWidth rows of a grid type. Reading and
 * updating share one query by type; both writers run inside attempt, which hands the caller an
 * Outcome, and commit only after their last row.
 */
#include "store/column_widths.h"

#include "engine/query.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/transaction.h"

namespace {

int selectType(dbCursor<ColWidth>& rows, const int32_t& type) {
    dbQuery query;
    query.addText("type=").addInt4Param(type);
    return rows.select(query);
}

}  // namespace

std::map<int32_t, int32_t> storedColumnWidths(int32_t type) {
    std::map<int32_t, int32_t> widths;
    ReadScope reading;
    dbCursor<ColWidth> rows;
    if (selectType(rows, type) == 0) return widths;
    // Should two rows name the same column, the one read later wins.
    for (ColWidth* row = rows.get(); row != nullptr; row = rows.next()) widths[row->col] = row->width;
    return widths;
}

Outcome addColumnWidths(int32_t type, const std::map<int32_t, int32_t>& widths) {
    return attempt([&] {
        WriteScope writing;
        for (const auto& [col, width] : widths) {
            ColWidth row;
            row.type = type;
            row.col = col;
            row.width = width;
            insertRecord(theDatabase, row);
        }
        // Reached only when every insert went through; an exception leaves the scope uncommitted.
        writing.commit();
        return Outcome();
    });
}

Outcome saveColumnWidths(int32_t type, const std::function<int32_t(int32_t col)>& widthOf) {
    return attempt([&] {
        WriteScope writing;
        dbCursor<ColWidth> rows(cursorForUpdate);
        if (selectType(rows, type) == 0) return Outcome();
        bool changed = false;
        for (ColWidth* row = rows.get(); row != nullptr; row = rows.next()) {
            const int32_t width = widthOf(row->col);
            // A stored 80 with a current 80 is skipped; a current 95 is written and marks the
            // scope for commit.
            if (row->width == width) continue;
            row->width = width;
            rows.update();
            changed = true;
        }
        // Widths as they were write nothing, so they fail nothing either.
        if (changed) writing.commit();
        return Outcome();
    });
}

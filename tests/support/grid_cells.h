// The cells of a list window's grid as its user reads them: rows from 1,
// below the titles of row 0.
#pragma once

#include "widgets/string_grid.h"

#include <QString>
#include <QStringList>

// The cells of column col, from the first row under the titles down.
inline QStringList column(const StringGrid& grid, int col) {
    QStringList cells;
    for (int row = 1; row < grid.rowCount(); ++row) cells << grid.cell(col, row);
    return cells;
}

// The first row whose cell in column col is text; -1 when none is.
inline int rowOf(const StringGrid& grid, int col, const QString& text) {
    for (int row = 1; row < grid.rowCount(); ++row)
        if (grid.cell(col, row) == text) return row;
    return -1;
}

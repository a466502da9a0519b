// Saved column widths of the program's lists (ColWidth rows of one grid
// type: 0 the payee list, 1 the cheque report). Each call reads or writes in
// a scope of its own (store/transaction.h); the writes commit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "store/outcome.h"

// Stored widths by column of one grid type; empty when none is stored.
std::map<int32_t, int32_t> storedColumnWidths(int32_t type);

// Adds one row of the type per entry (column -> width).
Outcome addColumnWidths(int32_t type, const std::map<int32_t, int32_t>& widths);

// Sets each stored row of the type to the current width of its column;
// columns without a row are not saved. Nothing is written (nor committed)
// when every width is as stored.
Outcome saveColumnWidths(int32_t type, const std::function<int32_t(int32_t col)>& widthOf);

// The payee list written to a workbook: the cells as the list shows them,
// titles first, into the first sheet from cell A1 on. Below the titles, a
// cell of an amount column that reads as an amount of money is a number
// (shown with two decimals), every other cell a text.
//
// The file is written whole under a temporary name and renamed over the
// target (an existing file stays as it was when anything fails), and the
// program's own database file is never a target.
#pragma once

#include <set>
#include <string>

#include "platform/workbook.h"
#include "store/outcome.h"

// Done when written; refused for the database file, failed when the file
// could not be written (nothing changed on disk either way).
// databaseFile: the open database's file, or empty.
// amountColumns: the columns of amounts, counted from 0 as in rows.
Outcome exportPayeeRows(const TextRows& rows, const std::set<uint16_t>& amountColumns, const std::string& path,
                        const std::string& databaseFile);

// SheetRows: the first sheet of a workbook file as rows of texts, for
// importing. An .xls workbook (known by its content, whatever its name) is
// read through readXls, a file named *.csv through parseCsv; numbers come
// back as the text a spreadsheet shows for them ("12", not "12.0").
#pragma once

#include "platform/workbook.h"

#include <string>
#include <vector>

// Reads the first sheet of the file at `path` (UTF-8). Returns "" on success,
// else the message to show; `rows` is then untouched.
std::string readSheetRows(const std::string& path, TextRows& rows);

// The rows of one sheet, from row 1 to its last row with a cell.
TextRows sheetTextRows(const Worksheet& sheet);

// "" when every cell of column c holds at most maxChars[c] characters (columns
// past the end of maxChars are not limited), else a message naming the first
// row (counted from 1, as the sheet shows it) that holds a longer one.
std::string checkCellLengths(const TextRows& rows, const std::vector<size_t>& maxChars);

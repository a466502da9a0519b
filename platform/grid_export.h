// What the print preview's export writes from a grid, as plain data: which
// file kind a name asks for, which columns are exported, and the check that
// keeps an export off the program's own database file.
//
// Cells are UTF-16 texts [row][column], row 0 the grid's titles; widths are
// the grid's column widths in pixels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class ExportKind { None, Xls, Csv };

// By the name's last three characters, "xls" or "csv" in any case.
ExportKind exportKindOf(std::u16string_view fileName);

// The exported columns: those wider than 5 pixels, in order.
std::vector<int> exportedColumns(const std::vector<int>& widthsPx);

// True when both paths name one existing file (same device and inode), links
// and other spellings of the path included.
bool sameFile(const std::string& path, const std::string& otherPath);

// Workbook: the cells of a spreadsheet workbook held in memory, as the .xls
// writer (xls_writer.h) takes them and the readers (xls_reader.h, csv_file.h)
// return them.
//
// Invariants
//  - Rows and columns count from 0 (sheet row 1 and column A are 0, 0).
//  - A cell holds a text (UTF-16) or a number; a cell that is not in the map is
//    empty. The writer leaves a cell of empty text out, so it reads back as
//    empty (an empty string in the string table makes some readers give up).
//  - Column widths are in characters of the workbook's default font (the
//    unit a spreadsheet shows and the .xls format stores, in 1/256ths).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using CellValue = std::variant<std::u16string, double>;

struct CellAddress {
    uint32_t row = 0;
    uint16_t column = 0;
    auto operator<=>(const CellAddress&) const = default;
};

struct Worksheet {
    std::u16string name;
    std::map<CellAddress, CellValue> cells;   // in row order, then column order
    std::map<uint16_t, double> columnWidths;  // column -> width in characters
    // Columns of amounts: their numbers show "," separators and two decimals
    // ("#,##0.00"); other numbers show in the General format.
    std::set<uint16_t> amountColumns = {};

    void set(uint32_t row, uint16_t column, CellValue value) { cells[{row, column}] = std::move(value); }
    const CellValue* find(uint32_t row, uint16_t column) const {
        auto it = cells.find({row, column});
        return it == cells.end() ? nullptr : &it->second;
    }
};

struct Workbook {
    std::vector<Worksheet> sheets;
};

// A sheet as rows of texts: rows[r][c] is sheet row r + 1, column c (0 = A).
// A row holds its cells up to its last one; a missing cell is empty.
using TextRows = std::vector<std::vector<std::u16string>>;

// The .xls format's limits, which the writer checks before it writes anything.
constexpr uint32_t xlsMaxRows = 65536;
constexpr uint32_t xlsMaxColumns = 256;
constexpr size_t xlsMaxTextChars = 32767;
constexpr size_t xlsMaxSheetNameChars = 31;

// The text a spreadsheet shows for a number in its general format: up to 15
// significant digits, no ".0" on whole numbers ("12", "1234.5", "0.3").
std::u16string numberText(double value);
// The text of a cell as an importer wants it: texts as they are, numbers
// through numberText.
std::u16string cellText(const CellValue& value);

// Replaces the file at `path` with `bytes` as a whole: the bytes go to a
// temporary file in the same folder, which is then renamed over the old one,
// so a failure leaves any previous file as it was. Returns "" on success, else
// the message to show.
std::string replaceFileBytes(const std::string& path, const std::string& bytes);

/*
 * Turns a spreadsheet or CSV file into rows of texts and checks their lengths. readSheetRows looks
 * at the content first and at the name only when the content is no compound file; rows is assigned
 * from a workbook only after it was read without an error.
 */
#include "platform/sheet_rows.h"

#include "platform/csv_file.h"
#include "platform/xls_reader.h"

#include <fstream>
#include <iterator>

namespace {

bool endsWithCsv(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(std::tolower((unsigned char)c));
    return tail == ".csv";
}

}  // namespace

TextRows sheetTextRows(const Worksheet& sheet) {
    TextRows rows;
    for (const auto& [at, value] : sheet.cells) {
        // Grows to fit each cell, so gaps become empty texts and rows may differ in length: a lone
        // cell at row 2, column 3 gives three rows, the last with four texts.
        if (rows.size() <= at.row) rows.resize(size_t(at.row) + 1);
        auto& row = rows[at.row];
        if (row.size() <= at.column) row.resize(size_t(at.column) + 1);
        row[at.column] = cellText(value);
    }
    return rows;
}

std::string readSheetRows(const std::string& path, TextRows& rows) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "無法開啟檔案.";
    char head[8] = {};
    in.read(head, sizeof head);
    if (looksLikeCompoundFile(std::string_view(head, size_t(in.gcount())))) {
        Workbook book;
        if (auto why = readXls(path, book); !why.empty()) return why;
        rows = sheetTextRows(book.sheets.front());
        return {};
    }
    if (!endsWithCsv(path)) return "不是試算表檔案.";
    // A file shorter than 8 bytes has set the stream's fail state, and seekg would not move until
    // it is cleared.
    in.clear();
    in.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "無法開啟檔案.";
    return parseCsv(bytes, rows);
}

std::string checkCellLengths(const TextRows& rows, const std::vector<size_t>& maxChars) {
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size() && c < maxChars.size(); ++c)
            if (rows[r][c].size() > maxChars[c]) return "第" + std::to_string(r + 1) + "行的文字太長.";
    return {};
}

/*
 * Copies the rows cell for cell into a one-sheet workbook and returns writeXls's message, after
 * first refusing a path that is the open database's own file.
 */
#include "upkeep/payee_export.h"

#include "platform/grid_export.h"
#include "platform/xls_writer.h"

std::string exportPayeeRows(const TextRows& rows, const std::string& path, const std::string& databaseFile) {
    if (!databaseFile.empty() && sameFile(path, databaseFile)) return "不能輸出到資料庫檔案.";
    Workbook book;
    book.sheets.push_back({u"Sheet1", {}, {}});
    Worksheet& sheet = book.sheets[0];
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) sheet.set(uint32_t(r), uint16_t(c), rows[r][c]);
    return writeXls(book, path);
}

/*
 * Copies the rows into a one-sheet workbook in memory, then writes it with a single writeXls call,
 * whose non-empty answer becomes the failure text.
 */
#include "transfer/payee_export.h"

#include "money/money.h"
#include "platform/grid_export.h"
#include "platform/xls_writer.h"

Outcome exportPayeeRows(const TextRows& rows, const std::set<uint16_t>& amountColumns, const std::string& path,
                        const std::string& databaseFile) {
    if (!databaseFile.empty() && sameFile(path, databaseFile)) return Outcome::refused("不能輸出到資料庫檔案.");
    Workbook book;
    book.sheets.push_back({u"Sheet1", {}, {}});
    Worksheet& sheet = book.sheets[0];
    sheet.amountColumns = amountColumns;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Money::Reading amount = Money::read(rows[r][c]);
            // Row 0 holds the titles and stays text even over an amount column. An amount cell
            // that does not read as money is kept as text, not dropped.
            if (r > 0 && amountColumns.count(uint16_t(c)) > 0 && amount.ok())
                sheet.set(uint32_t(r), uint16_t(c), amount.money.stored());
            else
                sheet.set(uint32_t(r), uint16_t(c), rows[r][c]);
        }
    if (std::string why = writeXls(book, path); !why.empty()) return Outcome::failed(std::move(why));
    return {};
}

/*
 * Turns sheet rows into stored payees within one write scope. payeeSheetOf settles where the
 * columns lie, importedRowCount where the rows end, and importPayees walks that range, checking a
 * row completely before inserting it. One Customer serves all rows: the fields common to the file
 * are set once, the row's own are overwritten each time.
 */
#include "transfer/payee_import.h"

#include "engine/ansi_codec.h"
#include "money/money.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "store/transaction.h"

namespace {

constexpr size_t progressStep = 200;
static_assert(payeeTextMaxChars == 32767, "the refusals name the limit");

// Rows may be shorter than the sheet is wide; a cell past the end reads as empty, and in the
// number column that ends the import.
std::u16string cellOf(const std::vector<std::u16string>& row, size_t column) {
    return column < row.size() ? row[column] : std::u16string();
}

std::u16string rowMessage(size_t sheetRow, const char16_t* what) {
    const std::string number = std::to_string(sheetRow);
    // Appended piece by piece: u"第" + a temporary makes g++ 12 at -O2 warn
    // of an overlapping copy (-Wrestrict) that cannot happen.
    std::u16string message(u"第");
    message.append(number.begin(), number.end());
    message += u"行";
    message += what;
    return message;
}

}  // namespace

// All titles must match in order from column 0; further columns to the right are not looked at.
PayeeSheet payeeSheetOf(const TextRows& rows, const std::vector<std::u16string>& shownTitles) {
    if (rows.empty() || shownTitles.size() != std::size(payeeListTitles)) return {};
    for (size_t c = 0; c < shownTitles.size(); ++c)
        if (cellOf(rows[0], c) != shownTitles[c]) return {};
    // Row 1 skips the titles; 1, 2, 3 and 6 are the places of number, name, remark and default
    // amount in payeeListTitles, so a change of that list has to be followed here.
    return {1, 1, 2, 3, 6};
}

// With numbers in rows 1 to 3, none in row 4 and one in row 5 the count is 3. A firstRow past the
// end gives 0.
size_t importedRowCount(const TextRows& rows, const PayeeSheet& sheet) {
    size_t n = 0;
    while (sheet.firstRow + n < rows.size() && !cellOf(rows[sheet.firstRow + n], sheet.number).empty()) ++n;
    return n;
}

PayeeImportResult importPayees(const TextRows& rows, const PayeeImportDefaults& defaults,
                               const ImportProgress& progress, const PayeeSheet& sheet) {
    PayeeImportResult result;
    const size_t total = importedRowCount(rows, sheet);
    korvexBuffer numbers;
    korvexWBuffer texts;
    Customer payee;
    payee.category = defaults.category;
    payee.cheque = defaults.cheque;
    payee.expenseCategory = defaults.expenseCategory;
    payee.description = texts.store(std::u16string_view(defaults.description));
    // The texts of one row live in their own arena, emptied before the next.
    korvexWBuffer rowTexts;
    result.outcome = attempt([&] {
        WriteScope writing;
        for (size_t i = 0; i < total; ++i) {
            const size_t r = sheet.firstRow + i;  // the sheet's row, from 0
            // Set ahead of the stop check, so a stop at i = 200 reports 201 rows read.
            result.rowsRead = i + 1;
            // Asked at i = 0, 200, 400 and so on, so a cancel waits for the next such row.
            // Returning here leaves the scope uncommitted.
            if (progress && i % progressStep == 0 && !progress(i, total)) return Outcome::refused("已取消.");
            const std::vector<std::u16string>& row = rows[r];
            const std::u16string amountText = cellOf(row, sheet.amount);
            // An empty cell is no default amount; decimals past the cents
            // round, as the payee editor rounds them.
            const Money::Reading amount = amountText.empty() ? Money::Reading{} : Money::readRounded(amountText);
            if (!amount.ok()) {
                result.refused.push_back({r + 1, amountText + u"金額錯誤."});
                continue;
            }
            const std::optional<std::string> number = AnsiCodec::fromWideExactly(cellOf(row, sheet.number));
            if (!number) {
                result.refused.push_back({r + 1, rowMessage(r + 1, u"的編號有不能儲存的字.")});
                continue;
            }
            // Measured in bytes after the conversion: double-byte characters reach the limit with
            // fewer characters.
            if (number->size() > payeeNumberMaxBytes) {
                result.refused.push_back({r + 1, rowMessage(r + 1, u"的編號太長.")});
                continue;
            }
            if (cellOf(row, sheet.name).size() > payeeTextMaxChars) {
                result.refused.push_back({r + 1, rowMessage(r + 1, u"的收款人名稱太長, 最多 32767 字.")});
                continue;
            }
            if (cellOf(row, sheet.remark).size() > payeeTextMaxChars) {
                result.refused.push_back({r + 1, rowMessage(r + 1, u"的備註太長, 最多 32767 字.")});
                continue;
            }
            numbers.rewind();
            rowTexts.rewind();
            payee.id = numbers.store(std::string_view(*number));
            payee.name = rowTexts.store(std::u16string_view(cellOf(row, sheet.name)));
            payee.remark = rowTexts.store(std::u16string_view(cellOf(row, sheet.remark)));
            payee.amount = amount.money.stored();
            insertRecord(theDatabase, payee);
            ++result.stored;
        }
        // Reports the end only; the answer is ignored, so a cancel this late no longer stops the
        // commit.
        if (progress) progress(total, total);
        writing.commit();
        return Outcome();
    });
    // The count grew with each insert, and those inserts are undone when the scope ends without a
    // commit.
    if (!result.outcome.done()) result.stored = 0;
    return result;
}

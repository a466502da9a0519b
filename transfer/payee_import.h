// Payees added in bulk from the rows of a workbook's first sheet: column A the
// payee number, B the name, C the remark, D the default amount; every payee
// gets the same category, layout, expense category and description.
//
// Rows are taken from the first one on (a heading row is a payee like any
// other) up to the first row whose column A is empty. A row whose amount does
// not read as a number, whose number the 8-bit code page cannot hold exactly
// or is longer than payeeNumberMaxBytes, or whose name or remark is longer
// than payeeTextMaxChars, is refused and skipped, its message naming the row
// and the field; the other rows are stored. Numbers already in use are
// stored again.
//
// One write scope for the whole file: the rows are inserted and committed
// once. When the engine fails part way, or the import is stopped, everything
// since the call is rolled back and nothing of the file is stored.
//
// GUI thread only: inserts through theDatabase.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/workbook.h"
#include "store/outcome.h"
#include "store/records.h"

// Bytes of the 8-bit payee number an import stores at most.
inline constexpr size_t payeeNumberMaxBytes = 255;
// Characters of a payee's name or remark an import stores at most: what a
// workbook cell holds (the export writes them back) and what the payee
// editor's boxes hold. A longer text is refused, never cut.
inline constexpr size_t payeeTextMaxChars = xlsMaxTextChars;

struct PayeeImportDefaults {
    dbReference<CustomerCategory> category;
    dbReference<ChequeHKSetup> cheque;
    dbReference<ExpenseCategory> expenseCategory;
    std::u16string description;
};

struct RefusedRow {
    size_t sheetRow = 0;     // from 1
    std::u16string message;  // untranslated, as the window shows it
};

struct PayeeImportResult {
    size_t rowsRead = 0;  // rows looked at before the end (or the failure)
    size_t stored = 0;    // payees committed
    std::vector<RefusedRow> refused;
    // Refused: stopped ("已取消."); failed: the engine failed. Either way
    // nothing was stored.
    Outcome outcome;
};

// The payee list's own export: the list's columns 1-7, titles first.
inline constexpr const char16_t* payeeListTitles[] = {u"類別",     u"編號",     u"收款人名稱", u"備註",
                                                      u"支票格式", u"支出類別", u"預設金額"};

// Where a sheet holds its payees: the first payee row and the columns of the
// number, name, remark and amount (from 0). The default is the import's own
// layout, A to D from the first row.
struct PayeeSheet {
    size_t firstRow = 0;
    size_t number = 0, name = 1, remark = 2, amount = 3;
};

// The layout of these rows: the payee list's export when the first row is its
// titles as the list shows them (`shownTitles`, translated), so that an
// exported list imports as the payees it lists; else the import's own.
PayeeSheet payeeSheetOf(const TextRows& rows, const std::vector<std::u16string>& shownTitles);

// Called every few hundred rows with the rows looked at and the rows there
// are; answers false to stop (then nothing is stored, as for a failure).
using ImportProgress = std::function<bool(size_t done, size_t total)>;

// The rows that an import looks at: from the first payee row up to the first
// with an empty number.
size_t importedRowCount(const TextRows& rows, const PayeeSheet& sheet = {});

PayeeImportResult importPayees(const TextRows& rows, const PayeeImportDefaults& defaults,
                               const ImportProgress& progress = {}, const PayeeSheet& sheet = {});

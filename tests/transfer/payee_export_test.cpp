// The payee list written to a workbook: what a spreadsheet reads back.
#include "transfer/payee_export.h"

#include "platform/xls_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xlrd_cells.h"

#include <gtest/gtest.h>

namespace {

TEST(PayeeExport, AmountsAreNumbersWithTwoDecimalsAndTheRestTexts) {
    TempFolder folder;
    const std::string file = folder.file("payees.xls");
    const TextRows rows = {
        {u"類別", u"編號", u"收款人名稱", u"預設金額"},
        {u"供應商", u"10001", u"陳大文", u"1234.50"},
        {u"供應商", u"10002", u"MARY WONG", u"0"},
        {u"供應商", u"10003", u"林記", u"NAN"},  // no amount: kept as the list shows it
    };
    ASSERT_TRUE(exportPayeeRows(rows, {3}, file, "").done());

    // Through libfreexl, the program's own reader.
    Workbook book;
    ASSERT_EQ(readXls(file, book), "");
    const Worksheet& sheet = book.sheets.at(0);
    EXPECT_EQ(*sheet.find(1, 3), CellValue(1234.5));
    EXPECT_EQ(*sheet.find(2, 3), CellValue(0.0));
    EXPECT_EQ(*sheet.find(3, 3), CellValue(u"NAN"));
    EXPECT_EQ(*sheet.find(1, 1), CellValue(u"10001")) << "a payee number stays a text";
    EXPECT_EQ(*sheet.find(0, 3), CellValue(u"預設金額"));
    // Through xlrd, as a spreadsheet reads it.
    const std::vector<XlrdCell> cells = xlrdCells(QString::fromStdString(file));
    const auto amount = xlrdCell(cells, 1, 3);
    ASSERT_TRUE(amount);
    EXPECT_TRUE(amount->number);
    EXPECT_EQ(amount->value, 1234.5);
    EXPECT_EQ(amount->format, "#,##0.00");
    EXPECT_FALSE(xlrdCell(cells, 1, 1)->number);
    EXPECT_FALSE(xlrdCell(cells, 0, 3)->number);
}

}  // namespace

/*
 * Exercises TKorvexExcel, which holds a workbook in memory and writes it to an .xls file on save.
 * Its state has two levels: a connection, which quit ends, and an open workbook, which
 * closeWorkbook ends while the connection stays. Cell writes go to the active sheet and are
 * dropped when no workbook is open. The tests prepare files with writeXls and read results back
 * with readXls or readSheetRows, so they judge what reached the disk as well as the object.
 */
#include "platform/korvex_excel.h"

#include "platform/sheet_rows.h"
#include "platform/xls_reader.h"
#include "platform/xls_writer.h"
#include "tests/support/temp_folder.h"

#include <cmath>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

class KorvexExcel : public ::testing::Test {
protected:
    std::string path(const char* name) const { return folder.file(name); }

    // A workbook of two sheets, "One" holding A1 = "first", "Two" holding B2 = 2.
    std::string twoSheetFile(const char* name) {
        // Worksheet counts from zero and takes the row first, while setCellValue of TKorvexExcel
        // counts from one and takes the column first. Here (1, 1) is B2 on the second sheet.
        Workbook book{{Worksheet{u"One", {}, {}}, Worksheet{u"Two", {}, {}}}};
        book.sheets[0].set(0, 0, u"first");
        book.sheets[1].set(1, 1, 2.0);
        const std::string file = path(name);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value; the message from writeXls is empty on success.
        EXPECT_EQ(writeXls(book, file), "");
        return file;
    }

    static Workbook read(const std::string& file) {
        Workbook book;
        EXPECT_EQ(readXls(file, book), "") << file;
        return book;
    }

    TempFolder folder;
};

TEST_F(KorvexExcel, OpensAnExistingWorkbookOrStartsANewOne) {
    const std::string existing = twoSheetFile("two.xls");
    const std::string damaged = path("damaged.xls");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened below.
    std::ofstream(damaged) << "not a workbook";
    struct Case {
        std::string file;
        size_t sheets;
        std::string nameAfter;
    };
    const Case cases[] = {
        {existing, 2, existing},
        {path("missing.xls"), 1, ""},  // a new workbook, never saved
        {damaged, 1, ""},
        {"", 1, ""},
    };
    // A file that is missing or cannot be read does not make the constructor fail: it leaves a new
    // workbook of one sheet. Its name stays empty, so the damaged file is not taken as the place
    // to save to.
    for (const auto& c : cases) {
        TKorvexExcel excel(c.file);
        EXPECT_TRUE(excel.connected()) << c.file;
        EXPECT_TRUE(excel.workbookOpen()) << c.file;
        EXPECT_EQ(excel.workbook().sheets.size(), c.sheets) << c.file;
        EXPECT_EQ(excel.activeSheet(), 0u) << c.file;
        EXPECT_EQ(excel.fileName(), c.nameAfter) << c.file;
    }
}

TEST_F(KorvexExcel, SelectSheetTakesOnlyNumbersOfExistingSheets) {
    const std::string file = twoSheetFile("two.xls");
    struct Case {
        int n;
        size_t active;
    };
    // The cases share one object, so their order matters: after 2 selects index 1, the refused 0,
    // 3 and -1 must leave it there, and after 1 selects index 0, 1000 must leave that.
    const Case cases[] = {{2, 1}, {0, 1}, {3, 1}, {-1, 1}, {1, 0}, {1000, 0}};
    TKorvexExcel excel(file);
    for (const auto& c : cases) {
        excel.selectSheet(c.n);
        EXPECT_EQ(excel.activeSheet(), c.active) << c.n;
    }
    // Cells go to the active sheet.
    excel.selectSheet(2);
    excel.setCellValue(1, 1, u"on two");
    EXPECT_EQ(excel.save(file), "");
    const Workbook saved = read(file);
    EXPECT_EQ(*saved.sheets[1].find(0, 0), CellValue(u"on two"));
    EXPECT_EQ(*saved.sheets[0].find(0, 0), CellValue(u"first"));
}

TEST_F(KorvexExcel, SaveUnderItsOwnNameRewritesTheFileAndUnderAnotherNameSavesACopy) {
    const std::string original = twoSheetFile("original.xls");
    const std::string copy = path("copy.xls");
    {  // "Save": the opened file is changed, its other cells kept.
        TKorvexExcel excel(original);
        excel.setCellValue(2, 1, 1234.5);
        EXPECT_EQ(excel.save(original), "");
        EXPECT_EQ(excel.fileName(), original);
    }
    Workbook saved = read(original);
    // setCellValue(2, 1) means column 2, row 1, which is B1; find takes row 0, column 1 for the
    // same cell.
    EXPECT_EQ(*saved.sheets[0].find(0, 1), CellValue(1234.5));
    EXPECT_EQ(*saved.sheets[0].find(0, 0), CellValue(u"first"));
    EXPECT_EQ(*saved.sheets[1].find(1, 1), CellValue(2.0));
    {  // "SaveAs": a new file under the new name, which the workbook then goes by.
        TKorvexExcel excel(original);
        excel.setCellValue(1, 1, u"changed");
        EXPECT_EQ(excel.save(copy), "");
        EXPECT_EQ(excel.fileName(), copy);
    }
    // Saving under another name leaves the first file with its old A1, though the object in memory
    // had already changed.
    EXPECT_EQ(*read(original).sheets[0].find(0, 0), CellValue(u"first"));
    EXPECT_EQ(*read(copy).sheets[0].find(0, 0), CellValue(u"changed"));

    // A new workbook has no name to "Save" under; a folder that does not exist
    // cannot be written. Neither writes a file or changes the name.
    TKorvexExcel fresh(path("new.xls"));
    // A non-empty result is the error message, so EXPECT_NE with "" means that the save was
    // refused.
    EXPECT_NE(fresh.save(""), "");
    EXPECT_NE(fresh.save(path("no/such/folder.xls")), "");
    EXPECT_EQ(fresh.fileName(), "");
    EXPECT_FALSE(std::filesystem::exists(path("new.xls")));
}

TEST_F(KorvexExcel, EveryCellOperationWithoutAnOpenWorkbookDoesNothing) {
    const std::string file = twoSheetFile("two.xls");
    const auto before = std::filesystem::last_write_time(file);
    const std::string target = path("target.xls");
    struct Operation {
        const char* name;
        std::function<void(TKorvexExcel&)> run;
    };
    // The last operation closes a second time, which must be harmless after either way of closing.
    const Operation operations[] = {
        {"setCellValue number", [](TKorvexExcel& e) { e.setCellValue(1, 1, 5.0); }},
        {"setCellValue wide", [](TKorvexExcel& e) { e.setCellValue(1, 1, u"x"); }},
        {"setCellValue 8-bit", [](TKorvexExcel& e) { e.setCellValue(1, 1, std::string("x")); }},
        {"setColumnWidth", [](TKorvexExcel& e) { e.setColumnWidth(1, 20); }},
        {"selectSheet", [](TKorvexExcel& e) { e.selectSheet(2); }},
        {"setVisible", [](TKorvexExcel& e) { e.setVisible(false); }},
        {"save", [&](TKorvexExcel& e) { EXPECT_NE(e.save(target), ""); }},
        {"save own name", [&](TKorvexExcel& e) { EXPECT_NE(e.save(file), ""); }},
        {"closeWorkbook", [](TKorvexExcel& e) { e.closeWorkbook(); }},
    };
    const std::pair<const char*, std::function<void(TKorvexExcel&)>> closings[] = {
        {"closeWorkbook", [](TKorvexExcel& e) { e.closeWorkbook(); }},
        {"quit", [](TKorvexExcel& e) { e.quit(); }},
    };
    for (const auto& [how, close] : closings)
        for (const auto& op : operations) {
            // Each of the 2 * 9 pairs gets its own object, so no operation can profit from what an
            // earlier one left behind.
            TKorvexExcel excel(file);
            close(excel);
            op.run(excel);
            EXPECT_FALSE(excel.workbookOpen()) << how << ", " << op.name;
            EXPECT_TRUE(excel.workbook().sheets.empty()) << how << ", " << op.name;
            // Only the way of closing decides whether the connection remains; none of the
            // operations may bring it back or end it.
            EXPECT_EQ(excel.connected(), std::string(how) == "closeWorkbook") << how << ", " << op.name;
        }
    EXPECT_FALSE(std::filesystem::exists(target));
    // An unchanged time shows that "save own name" did not rewrite the file, not even with the
    // same content.
    EXPECT_EQ(std::filesystem::last_write_time(file), before);

    // Opening again needs the connection that quit ends.
    TKorvexExcel closed(file), quitted(file);
    closed.closeWorkbook();
    closed.openWorkbook();
    EXPECT_TRUE(closed.workbookOpen());
    quitted.quit();
    quitted.openWorkbook();
    EXPECT_FALSE(quitted.workbookOpen());
    // The first sheet still holds A1 alone, so nothing from the refused writes reached the file.
    EXPECT_EQ(read(file).sheets[0].cells.size(), 1u);
}

TEST_F(KorvexExcel, CellsOutsideTheSheetAndBadWidthsAreIgnored) {
    TKorvexExcel excel(path("new.xls"));
    // Pairs are column, then row, both from 1. A sheet has 256 columns and 65,536 rows, so 257 and
    // 65537 are the first numbers past its edges.
    const std::pair<int, int> outside[] = {{0, 1}, {1, 0}, {257, 1}, {1, 65537}, {-1, -1}};
    for (const auto& [column, row] : outside) excel.setCellValue(column, row, u"x");
    // NaN is false in every ordered comparison, so a test that only asks whether a width is too
    // small or too large would let it through.
    for (double width : {-1.0, 256.0, std::nan("")}) excel.setColumnWidth(1, width);
    excel.setColumnWidth(0, 10);
    excel.setColumnWidth(257, 10);
    EXPECT_TRUE(excel.workbook().sheets[0].cells.empty());
    EXPECT_TRUE(excel.workbook().sheets[0].columnWidths.empty());
    // The sheet's last cell is still in.
    excel.setCellValue(256, 65536, 1.0);
    EXPECT_EQ(excel.workbook().sheets[0].cells.size(), 1u);
}

// The export's sequence: widths, hidden application, headers, titles on row 5,
// a date column marked as text, save, quit.
TEST_F(KorvexExcel, ExportSequenceWritesAWorkbookThatReadsBack) {
    const std::string file = path("export.xls");
    {
        TKorvexExcel excel(file);
        ASSERT_TRUE(excel.workbookOpen());
        // Both are integer divisions, from pixels or not: 100 / 7 gives 14 and 70 / 7 gives 10.
        excel.setColumnWidth(1, 100 / 7);
        excel.setColumnWidth(2, 70 / 7);
        excel.setVisible(false);
        excel.setCellValue(1, 1, std::string("\xA6\xAC\xB4\xDA\xA4\x48\xA6\x43\xAA\xED"));  // 收款人列表 in Big5
        excel.setCellValue(1, 5, std::string("\xA4\xE9\xB4\xC1"));                          // 日期
        excel.setCellValue(2, 5, u"金額");
        // One leading apostrophe marks the cell as text and is not part of it. Only one is taken
        // off, so "''quoted" below reads back as "'quoted".
        excel.setCellValue(1, 6, std::string("'2024-03-05"));
        excel.setCellValue(2, 6, u"1,234.50");
        excel.setCellValue(1, 7, u"''quoted");
        EXPECT_EQ(excel.save(file), "");
        excel.quit();
        EXPECT_FALSE(excel.connected());
    }
    TextRows rows;
    ASSERT_EQ(readSheetRows(file, rows), "");
    // Rows 2 to 4 were never written but come back as empty rows, so the titles keep their place
    // on row 5. A row ends at its last filled cell, which is why the first has one entry.
    const TextRows expected = {
        {u"收款人列表"}, {}, {}, {}, {u"日期", u"金額"}, {u"2024-03-05", u"1,234.50"}, {u"'quoted"},
    };
    EXPECT_EQ(rows, expected);
}

}  // namespace

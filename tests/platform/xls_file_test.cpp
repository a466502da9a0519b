// The .xls writer and reader against each other and against two independent
// programs: Debian's python3-xlrd reads what we write, python3-xlwt writes
// what we read.
#include "platform/sheet_rows.h"
#include "platform/xls_reader.h"
#include "platform/xls_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xlrd_cells.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::string text8(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString(); }

std::string describe(const CellValue& v) {
    if (const auto* t = std::get_if<std::u16string>(&v)) return "text " + text8(*t);
    return "number " + std::to_string(std::get<double>(v));
}

// Runs a Python program with Debian's interpreter (which sees python3-xlrd and
// python3-xlwt); returns its standard output, failing the test on an error.
QByteArray runPython(const char* program, const QStringList& args) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(program)} + args);
    EXPECT_TRUE(python.waitForFinished(300'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

// Every sheet as xlrd reads it: name, cells (texts and numbers) and widths.
Workbook readWithXlrd(const std::string& path) {
    const char* program = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = []
for sheet in book.sheets():
    cells = []
    wanted = (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER)
    for r in range(sheet.nrows):
        cells += [[r, c, v] for c, (t, v) in enumerate(zip(sheet.row_types(r), sheet.row_values(r))) if t in wanted]
    widths = {str(c): info.width for c, info in sheet.colinfo_map.items()}
    out.append({"name": sheet.name, "cells": cells, "widths": widths})
json.dump(out, sys.stdout)
)";
    const QJsonArray sheets = QJsonDocument::fromJson(runPython(program, {QString::fromStdString(path)})).array();
    Workbook book;
    for (const auto& s : sheets) {
        Worksheet sheet;
        const QString name = s[QStringLiteral("name")].toString();
        sheet.name = std::u16string(reinterpret_cast<const char16_t*>(name.utf16()), size_t(name.size()));
        for (const auto& c : s[QStringLiteral("cells")].toArray()) {
            const QJsonArray cell = c.toArray();
            const QJsonValue v = cell[2];
            const uint32_t row = uint32_t(cell[0].toInt());
            const uint16_t column = uint16_t(cell[1].toInt());
            if (v.isString()) {
                const QString t = v.toString();
                sheet.set(row, column, std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size())));
            } else {
                sheet.set(row, column, v.toDouble());
            }
        }
        const QJsonObject widths = s[QStringLiteral("widths")].toObject();
        for (auto it = widths.begin(); it != widths.end(); ++it)
            sheet.columnWidths[uint16_t(it.key().toInt())] = it.value().toDouble() / 256;
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

void expectSameCells(const Worksheet& expected, const Worksheet& actual, const char* reader) {
    EXPECT_EQ(text8(actual.name), text8(expected.name)) << reader;
    EXPECT_EQ(actual.cells.size(), expected.cells.size()) << reader;
    int shown = 0;
    for (const auto& [at, value] : expected.cells) {
        const CellValue* got = actual.find(at.row, at.column);
        if (got && *got == value) continue;
        ADD_FAILURE() << reader << " row " << at.row << " column " << at.column << ": expected " << describe(value)
                      << ", got " << (got ? describe(*got) : "nothing");
        if (++shown == 10) return;
    }
}

// 70,000 cells: distinct Chinese texts (the string table needs many CONTINUE
// records), a Big5 user-defined character (U+E080), whole and fractional
// numbers, and one text that is split inside its characters over two records.
// (libfreexl 1.0.6 misreads a text split over three or more records, so the
// longest texts are checked through xlrd alone, below; ours refuses them.)
Workbook largeWorkbook() {
    Workbook book;
    book.sheets.push_back({u"付款", {}, {}});
    Worksheet& sheet = book.sheets[0];
    sheet.set(0, 0, u"收款人");
    sheet.set(0, 1, u"\uE080 造字");
    sheet.set(0, 2, 12.0);
    sheet.set(0, 3, 1234.5);
    sheet.set(0, 4, -0.01);
    sheet.set(1, 0, std::u16string(6'000, u'長'));  // 12,000 bytes
    for (uint32_t i = 0; i < 70'000 - 6; ++i) {
        const uint32_t row = 2 + i / 10;
        const uint16_t column = uint16_t(i % 10);
        if (i % 3 == 0)
            sheet.set(row, column, double(i) * 1.25);
        else
            sheet.set(row, column, u"名" + std::u16string(1, char16_t(0x4E00 + i % 20'000)) + numberText(i));
    }
    sheet.columnWidths = {{0, 14}, {1, 30.5}, {9, 8}};
    return book;
}

class XlsFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return folder.file(name); }
    TempFolder folder;
};

// Numbers of an amount column show two decimals; both readers read them as
// numbers, and the other cells as they were.
TEST_F(XlsFile, AmountColumnsHoldNumbersWithTwoDecimals) {
    Workbook written;
    written.sheets.push_back({u"Sheet1", {}, {}});
    Worksheet& sheet = written.sheets[0];
    sheet.amountColumns = {1};
    sheet.set(0, 0, u"收款人名稱");
    sheet.set(0, 1, u"預設金額");
    sheet.set(1, 0, u"陳大文");
    sheet.set(1, 1, 1234.5);
    sheet.set(1, 2, 7.0);     // a number outside the amount columns
    sheet.set(2, 1, u"NAN");  // a text in an amount column stays a text
    const std::string file = path("amounts.xls");
    ASSERT_EQ(writeXls(written, file), "");

    Workbook read;
    ASSERT_EQ(readXls(file, read), "");
    expectSameCells(written.sheets[0], read.sheets[0], "libfreexl");
    const std::vector<XlrdCell> cells = xlrdCells(QString::fromStdString(file));
    ASSERT_EQ(cells.size(), 6u);
    const auto amount = xlrdCell(cells, 1, 1);
    ASSERT_TRUE(amount);
    EXPECT_TRUE(amount->number);
    EXPECT_EQ(amount->value, 1234.5);
    EXPECT_EQ(amount->format, "#,##0.00");
    EXPECT_EQ(xlrdCell(cells, 1, 2)->format, "General");
    EXPECT_FALSE(xlrdCell(cells, 0, 1)->number);
    EXPECT_FALSE(xlrdCell(cells, 2, 1)->number);
}

TEST_F(XlsFile, LargeWorkbookReadsBackCellForCellThroughTwoReaders) {
    const Workbook written = largeWorkbook();
    const std::string file = path("large.xls");
    ASSERT_EQ(writeXls(written, file), "");

    Workbook ours;
    ASSERT_EQ(readXls(file, ours), "");
    ASSERT_EQ(ours.sheets.size(), 1u);
    expectSameCells(written.sheets[0], ours.sheets[0], "libfreexl");

    const Workbook xlrd = readWithXlrd(file);
    ASSERT_EQ(xlrd.sheets.size(), 1u);
    expectSameCells(written.sheets[0], xlrd.sheets[0], "xlrd");
    EXPECT_EQ(xlrd.sheets[0].columnWidths, written.sheets[0].columnWidths);
}

// Small workbooks at the edges: no cells, numbers only (an empty string
// table), empty texts (left out), several sheets, the last cell of a sheet.
TEST_F(XlsFile, EdgeWorkbooksReadBackThroughBothReaders) {
    struct Case {
        const char* what;
        Workbook book;
        Workbook expected;
    };
    auto sheet = [](std::u16string name, std::vector<std::pair<CellAddress, CellValue>> cells) {
        Worksheet s{std::move(name), {}, {}};
        for (auto& [at, value] : cells) s.set(at.row, at.column, std::move(value));
        return s;
    };
    const Case cases[] = {
        {"no cells", {{sheet(u"Sheet1", {})}}, {{sheet(u"Sheet1", {})}}},
        {"numbers only",
         {{sheet(u"S", {{{0, 0}, 5.0}, {{3, 2}, -1e-5}})}},
         {{sheet(u"S", {{{0, 0}, 5.0}, {{3, 2}, -1e-5}})}}},
        {"empty texts", {{sheet(u"S", {{{0, 0}, u""}, {{0, 1}, u"b"}})}}, {{sheet(u"S", {{{0, 1}, u"b"}})}}},
        {"three sheets",
         {{sheet(u"一", {{{0, 0}, u"a"}}), sheet(u"二", {}), sheet(u"三", {{{1, 1}, u"a"}})}},
         {{sheet(u"一", {{{0, 0}, u"a"}}), sheet(u"二", {}), sheet(u"三", {{{1, 1}, u"a"}})}}},
        {"last cell",
         {{sheet(u"S", {{{xlsMaxRows - 1, xlsMaxColumns - 1}, u"end"}})}},
         {{sheet(u"S", {{{xlsMaxRows - 1, xlsMaxColumns - 1}, u"end"}})}}},
    };
    for (const auto& c : cases) {
        const std::string file = path("edge.xls");
        ASSERT_EQ(writeXls(c.book, file), "") << c.what;
        Workbook ours;
        ASSERT_EQ(readXls(file, ours), "") << c.what;
        const Workbook xlrd = readWithXlrd(file);
        ASSERT_EQ(ours.sheets.size(), c.expected.sheets.size()) << c.what;
        ASSERT_EQ(xlrd.sheets.size(), c.expected.sheets.size()) << c.what;
        for (size_t i = 0; i < c.expected.sheets.size(); ++i) {
            expectSameCells(c.expected.sheets[i], ours.sheets[i], c.what);
            expectSameCells(c.expected.sheets[i], xlrd.sheets[i], c.what);
        }
    }
}

TEST_F(XlsFile, LongestTextsSpanManyRecordsAndReadBackThroughXlrd) {
    Workbook written;
    written.sheets.push_back({u"Sheet1", {}, {}});
    std::u16string longest(xlsMaxTextChars, u'字');
    longest[4'000] = u'\uE080';  // near the first split
    longest.back() = u'尾';
    written.sheets[0].set(0, 0, u"前");
    written.sheets[0].set(1, 0, longest);
    written.sheets[0].set(2, 0, u"後");  // read after a text that ends inside a CONTINUE record
    const std::string file = path("long.xls");
    ASSERT_EQ(writeXls(written, file), "");
    const Workbook xlrd = readWithXlrd(file);
    ASSERT_EQ(xlrd.sheets.size(), 1u);
    expectSameCells(written.sheets[0], xlrd.sheets[0], "xlrd");
}

// Texts up to the format's 32,767 characters run over many records of the
// string table (the library alone reads those over three or more wrong):
// each reads back exactly, and so do the texts after it. Written by our
// writer (two bytes a character) and by another program's (one byte a
// character where the text allows it).
TEST_F(XlsFile, EveryTextUpToTheLongestACellHoldsReadsBackExactly) {
    std::u16string mixed;
    for (size_t i = 0; mixed.size() < xlsMaxTextChars; ++i) mixed += i % 3 ? u'字' : (i % 2 ? u'\uE080' : u'L');
    mixed.resize(xlsMaxTextChars);
    struct Case {
        const char* what;
        std::u16string text;
    };
    const Case cases[] = {
        {"8,000 Chinese characters", std::u16string(8'000, u'長')},
        {"8,300 Chinese characters", std::u16string(8'300, u'長')},
        {"8,300 Latin characters", std::u16string(8'300, u'L')},
        {"the longest Chinese text", std::u16string(xlsMaxTextChars, u'字')},
        {"the longest Latin text", std::u16string(xlsMaxTextChars, u'L')},
        {"the longest mixed text", mixed},
    };
    for (const auto& c : cases) {
        Workbook written;
        written.sheets.push_back({u"Sheet1", {}, {}});
        written.sheets[0].set(0, 0, u"前");
        written.sheets[0].set(1, 0, c.text);
        written.sheets[0].set(2, 0, u"後");
        written.sheets[0].set(2, 1, c.text.substr(0, 5'000) + u"尾");
        written.sheets.push_back({u"Sheet2", {}, {}});
        written.sheets[1].set(0, 0, c.text);
        const std::string file = path("long.xls");
        ASSERT_EQ(writeXls(written, file), "") << c.what;
        Workbook ours;
        ASSERT_EQ(readXls(file, ours), "") << c.what;
        ASSERT_EQ(ours.sheets.size(), 2u) << c.what;
        for (size_t i = 0; i < 2; ++i) expectSameCells(written.sheets[i], ours.sheets[i], c.what);
    }
    // Another writer stores Latin texts one byte a character.
    const std::string file = path("xlwt-long.xls");
    runPython(R"(
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("S")
texts = ["L" * 32767, "長" * 32767, "L" * 16000, "長" * 9000, "後"]
for row, text in enumerate(texts):
    sheet.write(row, 0, text)
book.save(sys.argv[1])
)",
              {QString::fromStdString(file)});
    Workbook book;
    ASSERT_EQ(readXls(file, book), "");
    ASSERT_EQ(book.sheets.size(), 1u);
    const std::u16string expected[] = {std::u16string(32'767, u'L'), std::u16string(32'767, u'長'),
                                       std::u16string(16'000, u'L'), std::u16string(9'000, u'長'), u"後"};
    ASSERT_EQ(book.sheets[0].cells.size(), std::size(expected));
    for (uint32_t row = 0; row < std::size(expected); ++row) {
        ASSERT_NE(book.sheets[0].find(row, 0), nullptr) << row;
        EXPECT_EQ(std::get<std::u16string>(*book.sheets[0].find(row, 0)), expected[row]) << row;
    }
}

// A small file whose cells all name one long shared string: the text read is
// bounded, and the file refused once past it.
TEST_F(XlsFile, CellsSharingOneLongTextAreRefusedPastTheTextLimit) {
    const std::string file = path("shared.xls");
    runPython(R"(
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("S")
text = "x" * 8000
for i in range(6000):
    sheet.write(i // 100, i % 100, text)
book.save(sys.argv[1])
)",
              {QString::fromStdString(file)});
    ASSERT_LT(std::filesystem::file_size(file), 200'000u);
    Workbook book;
    EXPECT_EQ(readXls(file, book), "檔案內的文字太多, 不能讀取.");
    EXPECT_TRUE(book.sheets.empty());
}

// Past 109 FAT sectors (about 7 MB) the header cannot list them all and the
// rest are listed in DIFAT sectors.
TEST_F(XlsFile, WorkbookOverSevenMegabytesReadsBack) {
    Workbook written;
    written.sheets.push_back({u"Sheet1", {}, {}});
    const std::u16string filler(100, u'長');  // few cells, many bytes: the test stays quick
    for (uint32_t row = 0; row < 20'000; ++row)
        for (uint16_t column = 0; column < 2; ++column)
            written.sheets[0].set(row, column, numberText(row * 2 + column) + filler);
    const std::string file = path("big.xls");
    ASSERT_EQ(writeXls(written, file), "");
    ASSERT_GT(std::filesystem::file_size(file), 110u * 128 * 512);
    Workbook ours;
    ASSERT_EQ(readXls(file, ours), "");
    ASSERT_EQ(ours.sheets.size(), 1u);
    expectSameCells(written.sheets[0], ours.sheets[0], "libfreexl");
}

// Another program's workbook: cells of every kind it writes, two sheets.
TEST_F(XlsFile, WorkbookWrittenByXlwtReadsCellForCell) {
    const std::string file = path("xlwt.xls");
    runPython(R"(
import datetime, sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("收款人")
rows = [["P001", "陳大文", "\ue080 造字", 12],
        ["P002", "Smith, John", "", 1234.5],
        ["0012", "李\"小\"明", "line\nbreak", -0.25]]
for r, row in enumerate(rows):
    for c, value in enumerate(row):
        if value != "": sheet.write(r, c, value)
sheet.write(3, 0, datetime.date(2024, 3, 5), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
sheet.write(3, 3, 1e15)
book.add_sheet("Second").write(0, 1, "B1")
book.save(sys.argv[1])
)",
              {QString::fromStdString(file)});

    Workbook book;
    ASSERT_EQ(readXls(file, book), "");
    ASSERT_EQ(book.sheets.size(), 2u);
    Worksheet expected{u"收款人", {}, {}};
    const std::pair<CellAddress, CellValue> cells[] = {
        {{0, 0}, u"P001"},       {{0, 1}, u"陳大文"},      {{0, 2}, u"\uE080 造字"}, {{0, 3}, 12.0},
        {{1, 0}, u"P002"},       {{1, 1}, u"Smith, John"}, {{1, 3}, 1234.5},         {{2, 0}, u"0012"},
        {{2, 1}, u"李\"小\"明"}, {{2, 2}, u"line\nbreak"}, {{2, 3}, -0.25},          {{3, 0}, u"2024-03-05"},
        {{3, 3}, 1e15},
    };
    for (const auto& [at, value] : cells) expected.set(at.row, at.column, value);
    expectSameCells(expected, book.sheets[0], "ours");
    Worksheet second{u"Second", {}, {}};
    second.set(0, 1, u"B1");
    expectSameCells(second, book.sheets[1], "ours");

    // The importer's view: the first sheet, numbers as a spreadsheet shows them.
    TextRows rows;
    ASSERT_EQ(readSheetRows(file, rows), "");
    const TextRows expectedRows = {
        {u"P001", u"陳大文", u"\uE080 造字", u"12"},
        {u"P002", u"Smith, John", u"", u"1234.5"},
        {u"0012", u"李\"小\"明", u"line\nbreak", u"-0.25"},
        {u"2024-03-05", u"", u"", u"1e+15"},
    };
    EXPECT_EQ(rows, expectedRows);
}

}  // namespace

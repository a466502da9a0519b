// The cells of an .xls file as Debian's python3-xlrd reads them (another
// reader than the program's own, libfreexl): their kind, value and number
// format, to check what a spreadsheet makes of a file the program wrote.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

struct XlrdCell {
    int row = 0;
    int column = 0;
    bool number = false;  // else a text
    QString text;         // a text cell's text
    double value = 0;     // a number cell's value
    QString format;       // its number format: "General", "#,##0.00", ...
};

inline std::vector<XlrdCell> xlrdCells(const QString& file, int sheet = 0) {
    const char* program = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(int(sys.argv[2]))
cells = []
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype not in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER):
            continue
        number_format = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        cells.append([r, c, cell.ctype == xlrd.XL_CELL_NUMBER, cell.value, number_format])
json.dump(cells, sys.stdout)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(program), file, QString::number(sheet)});
    EXPECT_TRUE(python.waitForFinished(60'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<XlrdCell> cells;
    for (const auto& c : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonArray a = c.toArray();
        XlrdCell cell{a[0].toInt(), a[1].toInt(), a[2].toBool(), {}, 0, a[4].toString()};
        if (cell.number)
            cell.value = a[3].toDouble();
        else
            cell.text = a[3].toString();
        cells.push_back(cell);
    }
    return cells;
}

inline std::optional<XlrdCell> xlrdCell(const std::vector<XlrdCell>& cells, int row, int column) {
    for (const XlrdCell& c : cells)
        if (c.row == row && c.column == column) return c;
    return std::nullopt;
}

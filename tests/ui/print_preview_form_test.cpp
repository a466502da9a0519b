/*
 * Checks the print preview form from the report it builds to its printed pages, and the export of
 * its grid to comma-separated files and workbooks. fillPayeeGrid supplies the rows,
 * setUpAsPayeeList links them to the form, and buildReport or a button handler produces output
 * that is read back and compared with the grid. Dialogs block the handler that opens them, so
 * their answers are queued beforehand, in the order in which the dialogs appear. Many expected
 * widths, places and amounts follow from the numbers in fillPayeeGrid, so a change there means
 * working them out again.
 */
#include "ui/print_preview_form.h"

#include "platform/report_painter.h"
#include "platform/sheet_rows.h"
#include "platform/xls_reader.h"
#include "tests/support/opened_files.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/save_dialog_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "tests/support/xlrd_cells.h"
#include "ui/yes_no_form.h"
#include "widgets/glyph_button.h"
#include "widgets/printers.h"
#include "widgets/report_preview.h"
#include "widgets/string_grid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>

namespace {

// The payee list's grid as it stands on screen: titles, widths (861 pixels in
// all) and the amount right-aligned after column 6.
void fillPayeeGrid(StringGrid& grid, int payees) {
    const char* const titles[] = {"ID", "類別", "編號", "收款人名稱", "備註", "支票格式", "支出類別", "預設金額"};
    const int widths[] = {1, 100, 80, 200, 200, 100, 100, 80};
    // The count must match the arrays above and the cells below, which hold eight entries each.
    grid.setColCount(8);
    for (int c = 0; c < 8; ++c) {
        grid.setCell(c, 0, QString::fromUtf8(titles[c]));
        grid.setColWidth(c, widths[c]);
    }
    for (int i = 1; i <= payees; ++i) {
        // The titles stand in row 0 and the tests count on payee i standing in row i: row 2 is
        // expected to hold 陳大文2.
        const int r = grid.addRow();
        // Payee 12 gets the id 1012, the number P0012 (padded with zeros to four digits), the name
        // 陳大文12 and the amount 1200.50.
        const QString cells[] = {QString::number(1000 + i),
                                 QStringLiteral("供應商"),
                                 QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')),
                                 QStringLiteral("陳大文%1").arg(i),
                                 QStringLiteral("備註%1").arg(i),
                                 QStringLiteral("中國銀行"),
                                 QStringLiteral("文具"),
                                 QStringLiteral("%1.50").arg(i * 100)};
        for (int c = 0; c < 8; ++c) grid.setCell(c, r, cells[c]);
    }
}

// Adds the payee list's set-up and a record of opened files, from which the export tests learn
// whether a finished export was opened.
class PrintPreviewWindow : public WindowTest {
protected:
    // The form as the payee list sets it up for printing.
    void setUpAsPayeeList(TPrintPreviewForm& form, StringGrid& grid) {
        // The form has two links to a grid. buildReport takes the table's rows from reportGrid,
        // while the grid given to bindGrid supplies the column widths and is the one exported. The
        // tests clear or set them separately.
        form.reportGrid = &grid;
        form.setHeaders(QStringLiteral("收款人列表"), QString(), QString());
        // Columns 0 to 6 stay left-aligned, which leaves only the amount, column 7, on the right.
        form.bindGrid(&grid, 6);
    }
    OpenedFiles opened;
};

// Answers the next yes/no question (or message) and records its text.
void answer(QStringList& asked, bool yes) {
    // asked is captured by reference and must live until the dialog has run. A plain message is
    // dismissed by either key, so the tests pass true or false for it.
    ModalSeam::answer([&asked, yes](QDialog& w) {
        // Nothing checks this cast: an answer queued for a question must not meet a save dialog or
        // a preview, which have no msg.
        auto& q = static_cast<TYesNoForm&>(w);
        asked << q.msg->text();
        pressKey(w, yes ? Qt::Key_Y : Qt::Key_Escape);
    });
}

TEST_F(PrintPreviewWindow, ConstructionAndBinding) {
    TPrintPreviewForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("列印報表"));
    EXPECT_EQ(form.lastLeftColumn, -1);
    EXPECT_EQ(form.reportGrid, nullptr);
    EXPECT_EQ(form.printer->count(), QPrinterInfo::availablePrinterNames().size());
    // A machine without printers leaves the list empty, and an empty combo box has the index -1.
    if (form.printer->count() > 0) {
        EXPECT_GE(form.printer->currentIndex(), 0);
    }

    StringGrid grid;
    fillPayeeGrid(grid, 2);
    form.bindGrid(&grid, -1);
    EXPECT_EQ(form.lastLeftColumn, 7) << "-1 binds the last column";
    EXPECT_EQ(grid.colWidth(0), 0) << "the 1-pixel id column is hidden";
    // The first binding set this width to 0, so it is put back, to exactly the limit, before the
    // second one.
    grid.setColWidth(0, 5);
    form.bindGrid(&grid, 6);
    EXPECT_EQ(grid.colWidth(0), 5) << "5 pixels is not narrower than 5";
    EXPECT_EQ(form.lastLeftColumn, 6);
}

TEST_F(PrintPreviewWindow, LandscapePastSevenHundredPixelsOfColumns) {
    struct Case {
        std::vector<int> widths;
        QPageLayout::Orientation expected;
    };
    const Case cases[] = {
        {{1, 100, 80, 200, 200, 100, 100, 80}, QPageLayout::Landscape},  // the payee list: 861
        {{300, 400}, QPageLayout::Portrait},                             // exactly 700
        {{300, 401}, QPageLayout::Landscape},
        {{0, 700}, QPageLayout::Portrait},
    };
    for (const auto& c : cases) {
        StringGrid grid;
        grid.setColCount(int(c.widths.size()));
        for (size_t i = 0; i < c.widths.size(); ++i) grid.setColWidth(int(i), c.widths[i]);
        TPrintPreviewForm form(nullptr);
        // Only reportGrid is set and bindGrid is not called, so the 1-pixel id column keeps its
        // width and counts: 861 in all. The limit itself still gives portrait; 701 is the first
        // width that turns the page.
        form.reportGrid = &grid;
        // The last width is different in each case, so it names the one that failed.
        EXPECT_EQ(form.buildReport().orientation, c.expected) << c.widths.back();
    }
    TPrintPreviewForm noGrid(nullptr);  // a panel report keeps the page's own orientation
    // With reportGrid null there are no columns to add up. Landscape is set here so that a
    // fallback to portrait would show.
    noGrid.frxReport1.orientation = QPageLayout::Landscape;
    EXPECT_EQ(noGrid.buildReport().orientation, QPageLayout::Landscape);
}

TEST_F(PrintPreviewWindow, TableIsTheGridCellForCell) {
    StringGrid grid;
    fillPayeeGrid(grid, 3);
    grid.setColWidth(4, 3);  // 3 pixels: still printed, 3 pixels wide
    TPrintPreviewForm form(nullptr);
    setUpAsPayeeList(form, grid);
    const Report report = form.buildReport();
    ASSERT_TRUE(report.table);
    // The title row and three payees, so that row 2 of the table is payee 2.
    EXPECT_EQ(report.table->rows.size(), 4u);
    EXPECT_EQ(report.table->rows[2][3], QStringLiteral("陳大文2"));
    // Binding took column 0 from 1 pixel to 0, while the 3 pixels of column 4 stand.
    EXPECT_EQ(report.table->widthsPx, (std::vector<double>{0, 100, 80, 200, 3, 100, 100, 80}));
    EXPECT_EQ(report.table->rightAligned, (std::vector<bool>{false, false, false, false, false, false, false, true}))
        << "columns after 6";
    EXPECT_EQ(report.titleLines->front(), QStringLiteral("收款人列表"));

    // Without a bound grid the columns are as wide as their texts.
    form.boundGrid = nullptr;
    // reportGrid is still set, so the table stays and only its widths change: column 3 drops from
    // the grid's 200 pixels to the measured width of its texts. The bounds are loose because that
    // width depends on the font.
    const Report unbound = form.buildReport();
    EXPECT_GT(unbound.table->widthsPx[3], 40);
    EXPECT_LT(unbound.table->widthsPx[3], 120);
}

// The payee list printed through the CUPS queue: texts and places from Qt's
// PDF of the same report, and the queue's page with its ink at the same places.
TEST_F(PrintPreviewWindow, PayeeListPrintsThroughTheQueue) {
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull()) << "run scripts/printer.sh";
    StringGrid grid;
    fillPayeeGrid(grid, 12);
    // A name unlike the generated ones, so finding it on the page points to row 5 and no other.
    grid.setCell(3, 5, QStringLiteral("李小龍"));
    TPrintPreviewForm form(nullptr);
    setUpAsPayeeList(form, grid);
    // Built once and used for both the PDF and the print job, so the two can be compared place by
    // place.
    const Report report = form.buildReport();
    ASSERT_EQ(report.orientation, QPageLayout::Landscape);

    const QString pdf = path(QStringLiteral("payees.pdf"));
    ASSERT_TRUE(writeReportPdf(report, pdf));
    const auto words = pdfWords(pdf);
    // Table places count from the printable area's corner, not the paper's, and the table begins
    // one title band below it.
    const QPointF origin = report.printableRectPx().topLeft();
    const double row = report.tableRowHeightPx();
    const double tableTop = origin.y() + Report::titleBandHeightPx;

    const PdfWord* title = findWord(words, QStringLiteral("收款人列表"));
    ASSERT_NE(title, nullptr);
    // The title is centred on the paper, not on the table, whose columns end at 860.
    EXPECT_NEAR((title->xMinPx + title->xMaxPx) / 2, report.paperSizePx().width() / 2, 1.0) << "centred";
    // Column lefts: 0 | 100 | 180 | 380 | 580 | 680 | 780 | 860 (column 0 is 0 wide).
    const struct {
        const char* text;
        double cellLeft, cellRight;
        int row;
        bool right;
    } cells[] = {
        {"類別", 0, 100, 0, false},      {"編號", 100, 180, 0, false},   {"預設金額", 780, 860, 0, true},
        {"P0001", 100, 180, 1, false},   {"李小龍", 180, 380, 5, false}, {"中國銀行", 580, 680, 1, false},
        {"1200.50", 780, 860, 12, true}, {"100.50", 780, 860, 1, true},
    };
    for (const auto& c : cells) {
        const PdfWord* w = findWord(words, QString::fromUtf8(c.text));
        ASSERT_NE(w, nullptr) << c.text;
        // Texts keep one cell padding from the edge they are aligned to. P0001 starts at 100 plus
        // the padding and 1200.50 ends at 860 minus it, both counted from origin.x().
        if (c.right)
            EXPECT_NEAR(w->xMaxPx, origin.x() + c.cellRight - Report::cellPaddingPx, 1.0) << c.text;
        else
            EXPECT_NEAR(w->xMinPx, origin.x() + c.cellLeft + Report::cellPaddingPx, 1.0) << c.text;
        // Row 0 is the title row, so 1200.50, the amount of payee 12, must lie between 12 and 13
        // row heights below tableTop. This holds because each row of this table is one line high.
        const double top = tableTop + c.row * row;
        EXPECT_GT(w->yMinPx, top) << c.text;
        EXPECT_LT(w->yMaxPx, top + row) << c.text;
    }
    EXPECT_EQ(findWord(words, QStringLiteral("1001")), nullptr) << "the hidden id column does not print";

    // The process id keeps the wait below from picking up the output of an earlier run.
    const QString job = QStringLiteral("payee-list-%1").arg(QCoreApplication::applicationPid());
    QString error;
    ASSERT_TRUE(printReportTo(report, QStringLiteral("VellaroPDF"), job, &error)) << error.toStdString();
    const QString printed = waitForQueuePdf(job);
    ASSERT_FALSE(printed.isEmpty());
    QImage page = renderPdfPage(printed, path(QStringLiteral("queue")));
    // The queue puts a landscape page on A4 paper turned a quarter (its top
    // along the paper's left edge); turned back, it is the page as painted.
    if (page.size() == QSize(794, 1123)) page = page.transformed(QTransform().rotate(90));
    ASSERT_EQ(page.size(), QSize(1123, 794)) << "landscape A4 at 96 dpi";
    // Both files go through the same renderer, so a shift in the ink comes from the queue and not
    // from the drawing.
    const QImage own = renderPdfPage(pdf, path(QStringLiteral("own")));
    // The cell regions start 3 pixels inside their column and 4 below the row's top. For the name,
    // 183 + 190 = 373 stays short of the edge at 380; for the amount, 783 + 74 = 857 stays short
    // of 860. A frame line inside a region would stretch the ink box to that line and hide a
    // shifted text.
    const QRect regions[] = {
        QRect(origin.toPoint(), QSize(1000, int(Report::titleBandHeightPx))),  // the title
        // Inside the cells, clear of their frame lines: 李小龍 and 1200.50.
        QRect(QPoint(int(origin.x()) + 183, int(tableTop + 5 * row) + 4), QSize(190, int(row) - 8)),
        QRect(QPoint(int(origin.x()) + 783, int(tableTop + 12 * row) + 4), QSize(74, int(row) - 8)),
    };
    for (const QRect& r : regions) {
        const QRect a = inkBox(page, r), b = inkBox(own, r);
        // Two empty boxes could agree with each other, so ink on the queue's page is required
        // before the edges are compared.
        ASSERT_FALSE(a.isEmpty()) << r.x() << "," << r.y();
        EXPECT_NEAR(a.left(), b.left(), 1) << r.x() << "," << r.y();
        EXPECT_NEAR(a.top(), b.top(), 1) << r.x() << "," << r.y();
        EXPECT_NEAR(a.right(), b.right(), 1) << r.x() << "," << r.y();
    }
    // Leaves the rendered page beside the test program, where it can be looked at.
    page.save(QCoreApplication::applicationDirPath() + QStringLiteral("/payee_list.png"));
}

TEST_F(PrintPreviewWindow, FiveHundredRowsMakeManyPagesEachWithTheTitleRow) {
    StringGrid grid;
    fillPayeeGrid(grid, 500);
    TPrintPreviewForm form(nullptr);
    setUpAsPayeeList(form, grid);
    const QString pdf = path(QStringLiteral("long.pdf"));
    ASSERT_TRUE(writeReportPdf(form.buildReport(), pdf));
    const int pages = pdfPageCount(pdf);
    // A low bound rather than an exact count, which would depend on the row height.
    EXPECT_GT(pages, 10);
    const auto words = pdfWords(pdf);
    for (int p = 0; p < pages; ++p) {
        // The third argument limits the search to one page, counted from 0. Without it the titles
        // on page 0 would satisfy the check for the other pages.
        EXPECT_NE(findWord(words, QStringLiteral("收款人名稱"), p), nullptr) << "page " << p;
        EXPECT_NE(findWord(words, QStringLiteral("預設金額"), p), nullptr) << "page " << p;
    }
    // The last payee on the last page shows that the page breaks did not cut off the end of the
    // table.
    EXPECT_NE(findWord(words, QStringLiteral("陳大文500"), pages - 1), nullptr);
    EXPECT_NE(findWord(words, QStringLiteral("收款人列表"), 0), nullptr);
    EXPECT_EQ(findWord(words, QStringLiteral("收款人列表"), 1), nullptr) << "the title is on the first page only";
}

TEST_F(PrintPreviewWindow, PrintButtonOpensThePreviewWithTheGridsExport) {
    StringGrid grid;
    fillPayeeGrid(grid, 3);
    TPrintPreviewForm form(nullptr);
    setUpAsPayeeList(form, grid);
    // The checks sit inside the answer because the preview is open only while printButtonClick
    // runs.
    ModalSeam::answer([](QDialog& w) {
        auto& preview = static_cast<ReportPreview&>(w);
        EXPECT_EQ(preview.pageCount(), 1);
        // isVisibleTo asks whether the button would show along with its window, so the result does
        // not depend on the window being on screen.
        EXPECT_TRUE(preview.exportButton->isVisibleTo(&preview));
        EXPECT_TRUE(preview.pdfButton->isVisibleTo(&preview));
        pressKey(w, Qt::Key_Escape);
    });
    form.printButtonClick();

    form.previewExports = false;  // the layout designer's preview
    form.boundGrid = nullptr;
    ModalSeam::answer([](QDialog& w) {
        auto& preview = static_cast<ReportPreview&>(w);
        EXPECT_FALSE(preview.exportButton->isVisibleTo(&preview));
        EXPECT_FALSE(preview.pdfButton->isVisibleTo(&preview));
        // Closed by its own button this time, which must end the dialog just as Esc does;
        // otherwise printButtonClick would not return.
        preview.closeButton->click();
    });
    form.printButtonClick();
}

// ---- the export of the bound grid ----

class GridExport : public PrintPreviewWindow {
protected:
    // The base class goes first, then the cells are changed before the grid is bound. With columns
    // 0 and 5 left out, six columns are exported and the later ones move up: grid column 2 becomes
    // 1, column 4 becomes 3 and column 7 becomes 5. The read-back checks use these new numbers.
    void SetUp() override {
        PrintPreviewWindow::SetUp();
        fillPayeeGrid(grid, 3);
        grid.setCell(2, 0, QStringLiteral("開票日期"));  // a date column
        grid.setCell(2, 1, QStringLiteral("2026/12/17"));
        grid.setCell(4, 2, QStringLiteral("one, two\n\"three\""));
        grid.setCell(7, 3, QStringLiteral("1,234.50"));
        grid.setColWidth(5, 3);  // narrower than 6: left out of the export
        setUpAsPayeeList(form, grid);
        // Replaces the headers set just before, so that the workbook has a second line to check.
        form.setHeaders(QStringLiteral("收款人列表"), QStringLiteral("第二行"), QString());
    }
    // Exports to the file, answering the replace question (when the file
    // exists) and the success question; returns the questions asked.
    QStringList exportTo(const QString& file, bool replace = true, bool openIt = false,
                         const QString& filter = QString()) {
        // Answers are queued in the order the dialogs come: file name, replace question, success
        // question. A refusal ends the export, so then no success answer is queued. Existence is
        // tested on the name as typed; where an extension is added, the tests use names not yet on
        // disk.
        QStringList asked;
        answerSaveDialog(file, filter);
        if (QFileInfo::exists(file)) answer(asked, replace);
        if (replace || !QFileInfo::exists(file)) answer(asked, openIt);
        form.exportButtonClick();
        return asked;
    }
    TextRows readBack(const QString& file) {
        TextRows rows;
        // readSheetRows reports failure as a text, so an empty one means that the file was read.
        EXPECT_EQ(readSheetRows(file.toStdString(), rows), "");
        return rows;
    }
    // Declared before the form, so it is built first and destroyed last: the form keeps pointers
    // to it.
    StringGrid grid;
    TPrintPreviewForm form{nullptr};
};

// Asked only after a successful export. Comparing the whole list of questions with it also shows
// that no replace question or error message came up.
const QString done = QStringLiteral("資料已成功輸出, 開啟嗎?");

TEST_F(GridExport, CsvAndXlsReadBackCellForCell) {
    // firstGridRow is the output row that holds the grid's titles. A workbook puts the header
    // lines above the grid, which then starts at row 4; a comma-separated file has no header lines
    // and starts at row 0.
    struct Case {
        const char* name;
        const char* filter;
        const char* written;
        int firstGridRow;
    };
    // The extension is recognised in either case and the typed name is kept, as LIST.CSV shows. A
    // name without a known extension gets the one of the chosen filter, and .xls when no filter is
    // given.
    const Case cases[] = {
        {"list.csv", nullptr, "list.csv", 0},
        {"LIST.CSV", nullptr, "LIST.CSV", 0},
        {"list.xls", nullptr, "list.xls", 4},
        {"list.txt", "Comma 分隔檔案 (*.csv)", "list.txt.csv", 0},  // neither kind: the filter's extension is added
        {"plain", "Comma 分隔檔案 (*.csv)", "plain.csv", 0},
        {"list2", nullptr, "list2.xls", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromUtf8(c.written));
        EXPECT_EQ(
            exportTo(path(QString::fromUtf8(c.name)), true, true, c.filter ? QString::fromUtf8(c.filter) : QString()),
            QStringList{done});
        ASSERT_TRUE(QFileInfo::exists(file));
        // The success question was answered with yes, so the file must have been opened. Taking
        // the entry out leaves the record clear for the next case.
        EXPECT_EQ(opened.takeLast(), file);
        const TextRows rows = readBack(file);
        // Titles and three payees make four rows: 4 in a comma-separated file, 4 + 4 = 8 in a
        // workbook.
        ASSERT_EQ(rows.size(), size_t(c.firstGridRow + 4));
        if (c.firstGridRow == 4) {
            EXPECT_EQ(rows[0], std::vector<std::u16string>{u"收款人列表"});
            EXPECT_EQ(rows[1], std::vector<std::u16string>{u"第二行"});
            EXPECT_TRUE(rows[3].empty());
        }
        const auto& titles = rows[size_t(c.firstGridRow)];
        EXPECT_EQ(titles,
                  (std::vector<std::u16string>{u"類別", u"開票日期", u"收款人名稱", u"備註", u"支出類別", u"預設金額"}))
            << "columns 0 and 5 left out";
        EXPECT_EQ(rows[size_t(c.firstGridRow + 1)][1], u"2026/12/17") << "the date column is kept as text";
        // The cell holds a comma, a line feed and quotation marks, each of which needs quoting in
        // a comma-separated file. It must come back unchanged from both formats.
        EXPECT_EQ(rows[size_t(c.firstGridRow + 2)][3], u"one, two\n\"three\"");
        // A workbook holds the amount as a number (read back as text, the
        // number's own), a comma-separated file without its thousands
        // separators, its two decimals kept.
        EXPECT_EQ(rows[size_t(c.firstGridRow + 3)][5], c.firstGridRow == 4 ? u"1234.5" : u"1234.50");
    }
}

// The file's own lines: the amount a bare number, a text holding a comma (a
// name, not an amount) quoted and kept whole, comma included.
TEST_F(GridExport, CsvWritesAmountsWithoutThousandsSeparators) {
    grid.setCell(3, 1, QStringLiteral("Acme, Limited"));
    grid.setCell(7, 1, QStringLiteral("12,345,678.90"));
    grid.setCell(7, 2, QStringLiteral("0.00"));
    grid.setCell(4, 2, QStringLiteral("備註2"));  // one line a row
    const QString file = path(QStringLiteral("amounts.csv"));
    EXPECT_EQ(exportTo(file), QStringList{done});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines end in CR LF, so splitting at the line feed leaves a \r at the end of each. The
    // two-line cell was replaced above because its own line feed would split payee 2 and shift the
    // rows after it.
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(",\"Acme, Limited\",")) << lines[1].toStdString();
    // The amount is the last column, so the leading comma and the \r enclose it completely:
    // 12,345,678.90 comes out as 12345678.90, without quotation marks.
    EXPECT_TRUE(lines[1].endsWith(",12345678.90\r")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",0.00\r")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(",1234.50\r")) << lines[3].toStdString();
    // Compared as bytes, so the byte order mark that opens the file is checked too.
    EXPECT_EQ(lines[0], QStringLiteral("\uFEFF類別,開票日期,收款人名稱,備註,支出類別,預設金額\r").toUtf8());
}

TEST_F(GridExport, WorkbookHoldsAmountsAsNumbersAndTextsAsTexts) {
    const QString file = path(QStringLiteral("list.xls"));
    EXPECT_EQ(exportTo(file), QStringList{done});
    // Through libfreexl, the program's own reader.
    Workbook book;
    ASSERT_EQ(readXls(file.toStdString(), book), "");
    const Worksheet& sheet = book.sheets.at(0);
    // Row first, then column. Rows 0 to 3 are header lines and row 4 the titles, so payee 3 is row
    // 7; grid column 7 is column 5 after the two that are left out.
    ASSERT_NE(sheet.find(7, 5), nullptr);
    EXPECT_EQ(*sheet.find(7, 5), CellValue(1234.5));
    EXPECT_EQ(*sheet.find(4, 5), CellValue(u"預設金額"));
    // Through xlrd, as a spreadsheet reads it: a number shown with two decimals.
    const std::vector<XlrdCell> cells = xlrdCells(file);
    const auto amount = xlrdCell(cells, 7, 5);
    ASSERT_TRUE(amount);
    EXPECT_TRUE(amount->number);
    EXPECT_EQ(amount->value, 1234.5);
    // The stored value has no separators; this format brings them back on display, so that 1234.5
    // shows as 1,234.50.
    EXPECT_EQ(amount->format, "#,##0.00");
    EXPECT_FALSE(xlrdCell(cells, 4, 5)->number) << "the title stays a text";
    EXPECT_FALSE(xlrdCell(cells, 5, 1)->number) << "the date column stays a text";
}

TEST_F(GridExport, ReplacingAskedAndARefusalOrFailureKeepsTheOldFile) {
    const QString file = path(QStringLiteral("list.csv"));
    {
        // The inner block closes the file, which flushes it, before the export looks at it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Opens the file anew on each call, so it returns what is on disk at that moment.
    auto contents = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    EXPECT_EQ(exportTo(file, false), QStringList{QStringLiteral("檔案存在, 取代它嗎?")});
    EXPECT_EQ(contents(), "old");

    // A cell too long for a workbook: the write fails, the user is told, the
    // old file stays and no success question follows.
    const QString xls = path(QStringLiteral("list.xls"));
    QFile::copy(file, xls);
    // More than the 32,767 characters an .xls cell can hold, which makes the write fail after the
    // replace question has been answered with yes.
    grid.setCell(3, 1, QString(40000, QLatin1Char('x')));
    QStringList asked;
    answerSaveDialog(xls);
    answer(asked, true);   // replace
    answer(asked, false);  // the message
    form.exportButtonClick();
    // Must stop the test if it fails, as asked[1] is read next. The wording of the message is left
    // open; it only has to differ from the success question.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_NE(asked[1], done);
    QFile old(xls);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    // Covers both exports above, the refused one and the failed one.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(GridExport, TheDatabaseFileAndAMissingGridAreRefused) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    const QFileInfo before(QString::fromStdString(db.file()));
    // The database file under another name (a link) is refused too.
    const QString link = path(QStringLiteral("data.csv"));
    // The link has an ordinary export name ending in .csv, so the refusal has to come from the
    // file it leads to and not from its name.
    ASSERT_TRUE(QFile::link(QString::fromStdString(db.file()), link));
    QStringList asked;
    answerSaveDialog(link);
    answer(asked, true);
    form.exportButtonClick();
    // data.csv exists, yet no replace question is recorded: the database check comes first.
    EXPECT_EQ(asked, QStringList{QStringLiteral("不能輸出到資料庫檔案.")});
    const QFileInfo after(QString::fromStdString(db.file()));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.lastModified(), before.lastModified());

    // No save dialog answer is queued here, because without a bound grid the refusal comes before
    // a file is asked for.
    form.boundGrid = nullptr;
    asked.clear();
    answer(asked, true);
    form.exportButtonClick();
    EXPECT_EQ(asked, QStringList{QStringLiteral("無法使用這功能.")});
}

TEST_F(PrintPreviewWindow, ShownItOpensThePreviewAndEscClosesIt) {
    StringGrid grid;
    fillPayeeGrid(grid, 3);
    TPrintPreviewForm form(nullptr);
    setUpAsPayeeList(form, grid);
    bool previewed = false;
    ModalSeam::answer([&](QDialog& w) {
        // A checked cast, unlike in the other tests, since the kind of dialog is what is being
        // tested.
        previewed = qobject_cast<ReportPreview*>(&w) != nullptr;
        pressKey(w, Qt::Key_Escape);
    });
    form.show();
    // The wait runs the event loop, so the preview may open after show() has returned. The form
    // itself stays visible when the preview closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewed; }, 5000));
    EXPECT_TRUE(form.exportButton->isVisible()) << "a grid is bound";
    form.activateWindow();
    // Keys go to the active window, and the preview had the focus until now.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(PrintPreviewWindow, PageNumberMustBeAboveZero) {
    TPrintPreviewForm form(nullptr);
    QStringList asked;
    struct Case {
        const char* typed;
        bool message;
    };
    // Zero and below bring the message. Text that is not a number passes without one, just like a
    // valid page.
    const Case cases[] = {{"0", true}, {"-3", true}, {"2", false}, {"abc", false}};
    for (const auto& c : cases) {
        form.fromPage->setText(QString::fromUtf8(c.typed));
        // Queued only where a message is due, since an unused answer would be left for a later
        // dialog.
        if (c.message) answer(asked, true);
        QTest::keyClick(form.fromPage, Qt::Key_Return);
        // Return selects the whole text whether or not a message came, so the next typing replaces
        // it.
        EXPECT_EQ(form.fromPage->selectedText(), QString::fromUtf8(c.typed)) << c.typed;
    }
    EXPECT_EQ(asked, (QStringList{QStringLiteral("頁數不能少過零."), QStringLiteral("頁數不能少過零.")}));
}

}  // namespace

/*
 * Drives the form by calling its click handlers directly, without showing the form itself. One
 * test reads the state the constructor leaves, the other follows a report from Button1Click
 * through preview, PDF and print queue. Dialogs are modal, so each ModalSeam::answer is set before
 * the call that opens one, and its lambda records what it sees and then closes the dialog.
 */
#include "ui/preview_form.h"

#include "platform/report_painter.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/window_test.h"
#include "widgets/report_preview.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPrinterInfo>

namespace {

using PreviewFormTest = WindowTest;

TEST_F(PreviewFormTest, BuiltNeverShownWithItsSampleGrid) {
    TPreviewForm form(nullptr);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(1059, 672));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("PreviewForm"));
    EXPECT_EQ(form.AdvStringGrid1->colCount(), 10);
    EXPECT_EQ(form.AdvStringGrid1->rowCount(), 2);
    // Cells are addressed column first, so (9, 1) is the last of the ten columns in the second
    // row.
    EXPECT_EQ(form.AdvStringGrid1->cell(0, 1), QStringLiteral("abc变数 "));
    EXPECT_EQ(form.AdvStringGrid1->cell(9, 1), QStringLiteral("TntMemo1\nabc变数"));
    EXPECT_EQ(form.printer->count(), QPrinterInfo::availablePrinterNames().size());
    EXPECT_TRUE(form.frxReport1.pageObjects.empty());
}

// The two buttons' handlers, run offscreen: the report they make and print.
TEST_F(PreviewFormTest, ShowReportThenPrint) {
    // An assertion, since the second half of the test waits for output from this very queue.
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull()) << "run scripts/printer.sh";
    TPreviewForm form(nullptr);
    int pages = 0;
    ModalSeam::answer([&](QDialog& w) {
        // The cast is unchecked, so the dialog that Button1Click opens must be a ReportPreview.
        pages = static_cast<ReportPreview&>(w).pageCount();
        pressKey(w, Qt::Key_Escape);
    });
    form.Button1Click();
    EXPECT_EQ(pages, 1);
    ASSERT_TRUE(form.preparedReport());
    const Report& report = *form.preparedReport();

    // TntEdit1 and TntMemo1 in place, at their own widths.
    ASSERT_EQ(report.pageObjects.size(), 2u);
    const auto& edit = std::get<ReportText>(report.pageObjects[0]);
    EXPECT_EQ(edit.text, QStringLiteral("abc变数"));
    EXPECT_EQ(edit.rectPx, QRectF(form.TntEdit1->geometry()));
    const auto& memo = std::get<ReportText>(report.pageObjects[1]);
    EXPECT_EQ(memo.rectPx, QRectF(form.TntMemo1->geometry()));

    // The table: the grid cell for cell, column 0 out, column 7 right-aligned.
    ASSERT_TRUE(report.table);
    const ReportTable& t = *report.table;
    ASSERT_EQ(t.rows.size(), 3u);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(t.rows[1][size_t(c)], QStringLiteral("123")) << c;
    EXPECT_EQ(t.rows[2][0], QString());
    EXPECT_EQ(t.rows[2][4], QStringLiteral("TntMemo1\nabc变数"));
    EXPECT_EQ(t.widthsPx[0], 0);
    // This cell holds two lines; measured as one run of text they would come out wider.
    EXPECT_LT(t.widthsPx[4], 80) << "as wide as the longest line";
    EXPECT_GT(t.widthsPx[1], 20);
    for (int c = 0; c < 10; ++c) EXPECT_EQ(t.rightAligned[size_t(c)], c == 7) << c;

    const QString pdf = path(QStringLiteral("prototype.pdf"));
    ASSERT_TRUE(writeReportPdf(report, pdf));
    const auto words = pdfWords(pdf);
    EXPECT_NE(findWord(words, QStringLiteral("abc变数")), nullptr);
    EXPECT_NE(findWord(words, QStringLiteral("123")), nullptr);
    EXPECT_NE(findWord(words, QStringLiteral("1")), nullptr) << "the page number in the footer";

    // Print: on the printer chosen in the list, without a dialog.
    form.printer->setCurrentIndex(form.printer->findText(QStringLiteral("VellaroPDF")));
    // Selecting by index stands in for the user's choice, and this handler call for the click;
    // afterwards reportPrinter holds the name.
    form.printerClick();
    EXPECT_EQ(form.reportPrinter, QStringLiteral("VellaroPDF"));
    // The process id sets this run's job apart from earlier ones, because the printed file is
    // looked up by job name.
    form.jobName = QStringLiteral("prototype-%1").arg(QCoreApplication::applicationPid());
    form.Button2Click();
    const QString printed = waitForQueuePdf(form.jobName);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_EQ(pdfPageCount(printed), 1);

    // A printer that no longer exists: the user is told, nothing prints.
    form.reportPrinter = QStringLiteral("NoSuchPrinter");
    // Stays empty if no dialog opens or if the dialog has no label, so the last check catches
    // both.
    QString told;
    ModalSeam::answer([&](QDialog& w) {
        told = w.findChildren<QLabel*>().isEmpty() ? QString() : QStringLiteral("shown");
        pressKey(w, Qt::Key_F4);
    });
    form.Button2Click();
    EXPECT_EQ(told, QStringLiteral("shown"));
}

}  // namespace

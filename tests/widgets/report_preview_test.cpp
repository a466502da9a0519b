/*
 * Drives the print preview window over one report of 120 rows: moving through its pages, the focus
 * frames, export to PDF and printing. The fixture builds the report anew for each test; what the
 * window shows is compared with report.layout(), which gives the expected page count. Since the
 * window is modal, buttons are pressed inside a queued answer, except in the export and print
 * tests, which click them on a preview that is not shown and prepare answers for the dialogs those
 * buttons open.
 */
#include "widgets/report_preview.h"

#include "platform/report_painter.h"
#include "tests/support/gui_test.h"
#include "tests/support/opened_files.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/save_dialog_answer.h"

#include <QComboBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QPushButton>

namespace {

class ReportPreviewTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ReportTable table;
        // The first column has width 0, so the id is kept in the data but takes no room on the
        // page.
        table.widthsPx = {0, 120, 200, 90};
        table.rightAligned = {false, false, false, true};
        table.rows.push_back(
            {QStringLiteral("id"), QStringLiteral("編號"), QStringLiteral("收款人名稱"), QStringLiteral("金額")});
        // Row 7 becomes 7, P0007, 收款人 7 and 70.50; the last amount, 1200.50, is what the export
        // test looks for to know the final row was written.
        for (int r = 1; r <= 120; ++r)
            table.rows.push_back({QString::number(r), QStringLiteral("P%1").arg(r, 4, 10, QLatin1Char('0')),
                                  QStringLiteral("收款人 %1").arg(r), QStringLiteral("%1.50").arg(r * 10)});
        report.titleLines = QStringList{QStringLiteral("收款人列表")};
        report.table = table;
    }
    Report report;
    OpenedFiles opened;
    QStringList asked;
};

TEST_F(ReportPreviewTest, PagesAreNavigated) {
    ReportPreview preview(report);
    const int pages = int(report.layout().size());
    ASSERT_GE(pages, 3);
    ModalSeam::answer([&](QDialog&) {
        EXPECT_EQ(preview.pageCount(), pages);
        EXPECT_EQ(preview.currentPage(), 1);
        // Each step starts where the one before it ended. With 4 pages the run is 2, 4, 4, 3, 1,
        // 1: next on the last page and previous on the first stay put.
        const struct {
            QPushButton* button;
            int page;
        } steps[] = {
            {preview.nextButton, 2},     {preview.lastButton, pages},
            {preview.nextButton, pages}, {preview.previousButton, pages - 1},
            {preview.firstButton, 1},    {preview.previousButton, 1},
        };
        for (const auto& s : steps) {
            s.button->click();
            EXPECT_EQ(preview.currentPage(), s.page) << s.button->objectName().toStdString();
        }
        EXPECT_EQ(preview.pageLabel->text(), QStringLiteral("總%1頁  第1頁").arg(pages));
        const qreal zoom = preview.view->zoomFactor();
        preview.zoomInButton->click();
        EXPECT_GT(preview.view->zoomFactor(), zoom);
        preview.closeButton->click();
    });
    EXPECT_EQ(runModal(preview), QDialog::Rejected);
}

// The button with the focus is framed from the start, as after a Tab: its
// picture differs from the same button's without the focus.
TEST_F(ReportPreviewTest, TheFocusedButtonIsFramed) {
    ReportPreview preview(report);
    ModalSeam::answer([&](QDialog& w) {
        ASSERT_EQ(w.focusWidget(), preview.printButton);
        const QImage focused = preview.printButton->grab().toImage();
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), preview.pdfButton);
        EXPECT_NE(preview.printButton->grab().toImage(), focused);
        pressKey(w, Qt::Key_Escape);
    });
    EXPECT_EQ(runModal(preview), QDialog::Rejected);
}

// The pages are framed while Tab has given them the focus, and only then.
TEST_F(ReportPreviewTest, ThePagesWithTheFocusAreFramed) {
    ReportPreview preview(report);
    ModalSeam::answer([&](QDialog& w) {
        const auto besideThePages = [&] {
            // One pixel left of the view, half way down: a place where the frame is drawn around
            // the pages.
            return w.grab().toImage().pixelColor(preview.view->mapTo(&w, QPoint(-1, preview.view->height() / 2)));
        };
        // The focus may sit on a child inside the view, so the view is asked whether it holds the
        // focused widget.
        const auto pagesHaveTheFocus = [&] { return preview.view->isAncestorOf(w.focusWidget()); };
        const QColor unframed = besideThePages();
        // The limit of 20 keeps the test from tabbing for ever if the pages never get the focus.
        for (int presses = 0; presses < 20 && !pagesHaveTheFocus(); ++presses) pressKey(w, Qt::Key_Tab);
        ASSERT_TRUE(pagesHaveTheFocus());
        EXPECT_EQ(besideThePages(), QColor(0, 0, 160));
        pressKey(w, Qt::Key_Tab);
        EXPECT_FALSE(pagesHaveTheFocus());
        EXPECT_EQ(besideThePages(), unframed);
        pressKey(w, Qt::Key_Escape);
    });
    EXPECT_EQ(runModal(preview), QDialog::Rejected);
}

TEST_F(ReportPreviewTest, PdfExportWritesEveryPageAndKeepsARefusedFile) {
    PreviewHooks hooks;
    bool replace = false;
    // The lambda refers to replace, so changing it further down changes the answer of the same
    // preview.
    hooks.ask = [&](const QString& q) {
        asked << q;
        return replace;
    };
    ReportPreview preview(report, nullptr, hooks);
    // The preview is not shown here, so isVisible() would be false for any button; isVisibleTo
    // tells whether it would show with the window.
    EXPECT_FALSE(preview.exportButton->isVisibleTo(&preview)) << "no owner export given";

    const QString pdf = path(QStringLiteral("list.pdf"));
    answerSaveDialog(pdf);
    preview.pdfButton->click();
    ASSERT_EQ(opened, QStringList{pdf}) << "the file is opened after export";
    EXPECT_EQ(pdfPageCount(pdf), int(report.layout().size()));
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vellaro")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Vellaro")))) << info.toStdString();
    const auto words = pdfWords(pdf);
    for (int page = 0; page < pdfPageCount(pdf); ++page)
        EXPECT_NE(findWord(words, QStringLiteral("收款人名稱"), page), nullptr) << "title row on page " << page;
    EXPECT_NE(findWord(words, QStringLiteral("1200.50")), nullptr);

    // An existing file: the question decides; no leaves it as it was.
    QFile::resize(pdf, 10);
    answerSaveDialog(pdf);
    preview.pdfButton->click();
    // One question in all: the first export, to a path with no file, asked nothing.
    EXPECT_EQ(asked, QStringList{QStringLiteral("檔案存在, 取代它嗎?")});
    EXPECT_EQ(QFileInfo(pdf).size(), 10);
    replace = true;
    answerSaveDialog(pdf);
    preview.pdfButton->click();
    EXPECT_GT(QFileInfo(pdf).size(), 1000);

    preview.setOwnerExport([] {});
    EXPECT_TRUE(preview.exportButton->isVisibleTo(&preview));
    preview.setExportsShown(false);
    EXPECT_FALSE(preview.exportButton->isVisibleTo(&preview));
    EXPECT_FALSE(preview.pdfButton->isVisibleTo(&preview));
}

TEST_F(ReportPreviewTest, PrintsThroughThePrintDialogOnTheChosenPrinter) {
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull()) << "run scripts/printer.sh";
    ReportPreview preview(report);
    // The process id sets this run's job apart from those of other runs, so the wait finds the
    // right PDF.
    const QString job = QStringLiteral("preview-test-%1").arg(QCoreApplication::applicationPid());
    preview.setDocName(job);
    ModalSeam::answer([](QDialog& w) {
        ASSERT_NE(qobject_cast<QPrintDialog*>(&w), nullptr);
        // The printer box is not looked up by name, so each box is tried; findText gives -1 where
        // the printer is not listed.
        for (QComboBox* box : w.findChildren<QComboBox*>()) {
            const int i = box->findText(QStringLiteral("VellaroPDF"));
            if (i >= 0) box->setCurrentIndex(i);
        }
        w.accept();
    });
    preview.printButton->click();
    const QString printed = waitForQueuePdf(job);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_EQ(pdfPageCount(printed), int(report.layout().size()));

    ModalSeam::answer([](QDialog& w) { w.reject(); });  // cancelled: nothing prints
    preview.printButton->click();
}

}  // namespace

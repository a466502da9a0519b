// The cheque report and the record editor as a user drives them.
#include "register/cheque_hk_record_form.h"
#include "register/cheque_hk_report_form.h"

#include "expenses/expense_list_form.h"
#include "platform/report_painter.h"
#include "store/column_widths.h"
#include "store/report_dates.h"
#include "tests/register/cheque_fixture.h"
#include "tests/support/grid_cells.h"
#include "tests/support/message_answer.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/window_test.h"
#include "ui/print_preview_form.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/printers.h"
#include "widgets/report_preview.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPrinterInfo>

#include <algorithm>
#include <functional>

namespace {

using Answer = std::function<void(QDialog&)>;

// Steps back in units of 86400 seconds from the start of today, then builds the date anew from its
// calendar fields to set the hour: daysAgo(1, 14) is yesterday at 14:00.
dbDateTime daysAgo(int days, int hour = 10) {
    const dbDateTime today = startOfToday();
    const dbDateTime then(today.getStamp() - days * 86400);
    return dbDateTime(then.year(), then.month(), then.day(), hour, 0, 0);
}

// Each test gets a fresh register with both layouts. Forms are built after the cheques are added
// where the test depends on what they read at construction.
class ReportWindows : public WindowTest {
protected:
    // Shows the report as the main window does (query, then modal) and runs
    // the steps inside it.
    void inReport(const std::function<void(TChequeHKReportForm&, QDialog&)>& steps) {
        TChequeHKReportForm form(nullptr);
        form.queryActionExecute();
        // Must be set before showModal, which does not return until the window closes. The steps
        // therefore have to close the window themselves, usually with Escape.
        ModalSeam::answer([&](QDialog& w) { steps(form, w); });
        form.showModal();
    }
    ChequeRegister book;
};

TEST_F(ReportWindows, DefaultRangeEndsAtTheNewestChequesDay) {
    // Forty days is deliberately older than the 31 days at which the default range starts, so the
    // range ends before it begins.
    book.add(daysAgo(40), "OLD", u"陳大文", u"電費", 10);
    TChequeHKReportForm form(nullptr);
    EXPECT_EQ(form.toDate->date(), QDateTime::fromSecsSinceEpoch(daysAgo(40).getStamp()).date());
    EXPECT_EQ(form.toDate->time(), QTime(23, 59, 59));
    EXPECT_EQ(form.fromDate->date(), QDate::currentDate().addDays(-31));
    form.queryActionExecute();
    // Row 0 is the heading, so a count of 1 means an empty list.
    EXPECT_EQ(form.grid->rowCount(), 1) << "the newest cheque is older than the range's start";
    EXPECT_EQ(form.count->text(), QStringLiteral("總數量: 0"));
    EXPECT_EQ(form.amount->text(), QStringLiteral("總金額: 0"));
    // With no cheque listed there is nothing to change, delete, save or print.
    for (QAction* a : {form.updateAction, form.deleteAction, form.saveAction, form.printAction})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // Moves the start to 61 days ago, which takes in the cheque of 40 days ago.
    form.fromDate->setDate(form.fromDate->date().addDays(-30));
    form.queryActionExecute();
    EXPECT_EQ(column(*form.grid, 4), QStringList{QStringLiteral("OLD")});
    EXPECT_TRUE(form.printAction->isEnabled());
}

class ReportWithoutLayouts : public WindowTest {
protected:
    // Categories are still created; just the two layouts are left out.
    ChequeRegister book{false};
};

// The list still offers the entry for all layouts, but the index stays at -1, so code reading the
// selection must cope with having none.
TEST_F(ReportWithoutLayouts, LayoutListHoldsOnlyAllWithNothingSelected) {
    TChequeHKReportForm form(nullptr);
    EXPECT_EQ(form.setup->count(), 1);
    EXPECT_EQ(form.setup->currentIndex(), -1);
    EXPECT_EQ(form.setup->itemText(0), QStringLiteral("所有"));
}

TEST_F(ReportWindows, FiltersByKeysAndListsWithCountAndTotal) {
    // The three amounts add up to 1,234.50. Two payees begin with 陳, and category and layout are
    // paired differently in each cheque, so each filter below leaves a different list.
    book.add(daysAgo(3), "A123", u"陳大文", u"電費", 1000, 0, 0);
    book.add(daysAgo(2), "012", u"李小龍", u"文具", 200, 1, 1);
    book.add(daysAgo(1), "999", u"陳小明", u"雜費", 34.5, 1, 0);
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        EXPECT_EQ(form.count->text(), QStringLiteral("總數量: 3"));
        EXPECT_EQ(form.amount->text(), QStringLiteral("總金額: 1,234.50"));
        // Cells are addressed by column first and then row: column 7 holds the amount, row 1 is
        // the first cheque.
        EXPECT_EQ(form.grid->cell(7, 1), QStringLiteral("1,000.00"));
        EXPECT_EQ(form.grid->topSelectedRow(), 1);

        // Enter acts on the edit that has the focus, so the focus is set before typing.
        form.chequeNo->setFocus();
        QTest::keyClicks(form.chequeNo, QStringLiteral("12"));
        pressKey(w, Qt::Key_Return);
        EXPECT_EQ(column(*form.grid, 4), (QStringList{QStringLiteral("A123"), QStringLiteral("012")}));
        EXPECT_TRUE(form.chequeNo->text().isEmpty()) << "the edit is emptied after Enter";

        form.customerName->setText(QStringLiteral("陳"));
        form.customerName->setFocus();
        pressKey(w, Qt::Key_Return);
        // 999 is back in the list, so the number typed before no longer applies: a key filter
        // lasts for one query.
        EXPECT_EQ(column(*form.grid, 4), (QStringList{QStringLiteral("A123"), QStringLiteral("999")}));
        form.FindBtn->click();  // the payee filter applied to that one query
        // The heading and all three cheques.
        EXPECT_EQ(form.grid->rowCount(), 4);

        // Entry 0 stands for all categories, so the stored ones start at 1 and 雜項, added second,
        // is entry 2.
        form.category->setCurrentIndex(2);  // 雜項: the query runs at once
        EXPECT_EQ(column(*form.grid, 4), (QStringList{QStringLiteral("012"), QStringLiteral("999")}));
        form.setup->setCurrentIndex(1);  // 匯豐
        // The category chosen above still holds. Unlike the typed keys, the two lists keep their
        // conditions from query to query and are applied together.
        EXPECT_EQ(column(*form.grid, 4), QStringList{QStringLiteral("999")});
        form.category->setCurrentIndex(0);  // 所有 removes the condition
        // The layout condition remains when the category is released, which leaves the two cheques
        // with 匯豐.
        EXPECT_EQ(column(*form.grid, 4), (QStringList{QStringLiteral("A123"), QStringLiteral("999")}));
        pressKey(w, Qt::Key_Escape);
    });
}

// The date column is worked out once per local day; rows on either side of
// midnight must still show their own day.
TEST_F(ReportWindows, DateColumnChangesAtLocalMidnight) {
    // Two neighbouring days are used, with cheques at the first and last second of one and the
    // first second of the next; a day's text carried one row too far would show up.
    const dbDateTime day = daysAgo(3);
    const dbDateTime next = daysAgo(2);
    struct Case {
        const char* number;
        dbDateTime at;
    };
    const Case cases[] = {
        {"EARLY", dbDateTime(day.year(), day.month(), day.day(), 0, 0, 0)},
        {"LATE", dbDateTime(day.year(), day.month(), day.day(), 23, 59, 59)},
        {"MIDNIGHT", dbDateTime(next.year(), next.month(), next.day(), 0, 0, 0)},
        {"NOON", dbDateTime(next.year(), next.month(), next.day(), 12, 0, 0)},
        {"BEFORE", dbDateTime(day.getStamp() - 86400)},
    };
    // BEFORE is added last although it is the earliest, so the order of adding differs from the
    // order of the dates.
    for (const Case& c : cases) book.add(c.at, c.number, u"陳大文", u"電費", 10);
    TChequeHKReportForm form(nullptr);
    form.fromDate->setDate(QDate::currentDate().addDays(-10));
    form.queryActionExecute();
    // Five cheques and the heading.
    ASSERT_EQ(form.grid->rowCount(), 6);
    for (int r = 1; r < form.grid->rowCount(); ++r) {
        // Rows are matched to their cases by cheque number, so the check does not rely on the
        // order of the list.
        const std::string number = form.grid->ansiCell(4, r);
        for (const Case& c : cases) {
            if (number != c.number) continue;
            // The expected day comes from Qt's local time conversion of the same stamp, apart from
            // whatever the form works out for its column.
            const QDate shown = QDateTime::fromSecsSinceEpoch(c.at.getStamp()).date();
            EXPECT_EQ(form.grid->cell(1, r), QLocale::system().toString(shown, QLocale::ShortFormat)) << number;
        }
    }
}

TEST_F(ReportWindows, DeletesTheSelectedRowsAfterTheQuestion) {
    // The oldest comes first, so row r shows the number r - 1.
    for (int i = 0; i < 5; ++i) book.add(daysAgo(5 - i), std::to_string(i).c_str(), u"陳大文", u"電費", 1);
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        // The report opens with its first row selected, so the selection is cleared before the
        // rows of this test are chosen.
        form.grid->clearRowSelection();
        for (int row : {1, 3, 5}) form.grid->setRowSelected(row, true);
        // The answer has to be waiting before F4 is pressed, because the key press does not return
        // until the question is closed.
        ModalSeam::answer([](QDialog& q) { pressKey(q, Qt::Key_N); });
        pressKey(w, Qt::Key_F4);
        // Answering No leaves all five cheques under the heading.
        EXPECT_EQ(form.grid->rowCount(), 6);
        for (int row : {1, 3, 5}) form.grid->setRowSelected(row, true);
        ModalSeam::answer([](QDialog& q) { pressKey(q, Qt::Key_Y); });
        pressKey(w, Qt::Key_F4);
        // Rows 1, 3 and 5 held the numbers 0, 2 and 4.
        EXPECT_EQ(column(*form.grid, 4), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        EXPECT_EQ(form.count->text(), QStringLiteral("總數量: 2"));
        pressKey(w, Qt::Key_Escape);
    });
    // Counted in the database, to show that the cheques are gone from the register and not just
    // from the grid.
    EXPECT_EQ(rowCount<ChequeHKRecord>(), 2);
}

TEST_F(ReportWindows, ColumnWidthsAreKeptBetweenReports) {
    {
        TChequeHKReportForm form(nullptr);
        form.grid->setColWidth(2, 150);
        form.grid->setColWidth(6, 0);                      // shown as 1 next time
        ModalSeam::answer([](QDialog& w) { w.close(); });  // the title bar
        form.showModal();
    }
    TChequeHKReportForm again(nullptr);
    EXPECT_EQ(again.grid->colWidth(2), 150);
    // A column dragged to nothing comes back one pixel wide, so it can still be found and widened.
    EXPECT_EQ(again.grid->colWidth(6), 1);
    EXPECT_EQ(again.grid->colWidth(0), 1);
    // Column 3 was not touched and keeps its default width.
    EXPECT_EQ(again.grid->colWidth(3), 100);
}

// An amount on screen is never cut. At the default widths the amount column
// is as wide as the widest amount listed (and what is stored stays the
// default); a narrower width the user drags it to shows "…" for an amount it
// cannot hold, never part of its digits, and is kept for the next report.
TEST_F(ReportWindows, AmountsAreNeverCut) {
    // The amounts range from 12.50 to 999,999,999,999.99, so some fit a narrow column and others
    // need far more than the default width.
    for (const double amount : {12.5, 1234567.89, 999999999999.99, 88.0})
        book.add(daysAgo(1), "1", u"陳大文", u"", amount);
    // Any digit left in a shortened text counts as a cut amount, since part of a number could be
    // read as a smaller one.
    const auto digitsShown = [](const QString& drawn) {
        return std::any_of(drawn.begin(), drawn.end(), [](QChar c) { return c.isDigit(); });
    };
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        ASSERT_EQ(form.grid->rowCount(), 5);
        // cell gives the full text and drawnText what the column has room to show; they are equal
        // just when nothing is cut.
        for (int row = 1; row < 5; ++row) EXPECT_EQ(form.grid->drawnText(7, row), form.grid->cell(7, row));
        // The edge of the amount column dragged to the left with the mouse.
        QHeaderView* header = form.grid->horizontalHeader();
        // The width after the query, already grown to hold the widest amount.
        const int grown = form.grid->colWidth(7);
        // The last pixel of the column's heading, where the mouse takes hold of the border to
        // resize it.
        const int edge = header->sectionViewportPosition(7) + header->sectionSize(7) - 1;
        const int middle = header->height() / 2;
        // To 70 pixels: room for 12.50 and 88.00, not for 1,234,567.89.
        const int to = header->sectionViewportPosition(7) + 70 - 1;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, middle));
        QTest::mouseMove(header->viewport(), QPoint(to, middle));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(to, middle));
        const int narrower = form.grid->colWidth(7);
        // Without this check a drag that missed the border would leave the column wide and make
        // the rest of the steps meaningless.
        ASSERT_LT(narrower, grown) << "the drag did not resize the column";
        pressKey(w, Qt::Key_F7);  // the query keeps the width chosen
        EXPECT_EQ(form.grid->colWidth(7), narrower);
        int whole = 0;
        for (int row = 1; row < 5; ++row) {
            const QString drawn = form.grid->drawnText(7, row);
            // An amount is either shown whole or replaced without any digit; there is no third
            // outcome.
            if (drawn == form.grid->cell(7, row))
                ++whole;
            else
                EXPECT_FALSE(digitsShown(drawn)) << drawn.toStdString();
        }
        EXPECT_EQ(whole, 2) << "12.50 and 88.00 fit";
        // At the default width the column counts as not chosen by the user, so it may grow again
        // in the next report.
        header->resizeSection(7, 80);  // back to the default width
        pressKey(w, Qt::Key_Escape);
    });
    EXPECT_EQ(storedColumnWidths(1).at(7), 80) << "the default is stored, not the width it grew to";
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        // A new report with the default stored: the column has grown again and every amount is
        // whole.
        for (int row = 1; row < 5; ++row) EXPECT_EQ(form.grid->drawnText(7, row), form.grid->cell(7, row));
        // Set just before closing, so 60 is the width that gets stored.
        form.grid->horizontalHeader()->resizeSection(7, 60);
        pressKey(w, Qt::Key_Escape);
    });
    TChequeHKReportForm again(nullptr);
    // The query is what could widen the column, so it has to run before the width is checked.
    again.queryActionExecute();
    EXPECT_EQ(again.grid->colWidth(7), 60) << "a width the user chose stays";
}

// A date is not cut at the default widths either: the system's short date
// may name the month ("29 Nov 2026" in the C locale), wider than the date
// column's default width, which then grows to the widest date listed while
// the default is what is stored.
TEST_F(ReportWindows, DatesAreWholeAtTheDefaultWidths) {
    // Five months with three days each give 15 cheques, with one-digit and two-digit days and
    // month names of different lengths.
    for (const int month : {2, 5, 9, 11, 12})
        for (const int day : {1, 22, 28}) book.add(dbDateTime(2026, month, day, 12, 0, 0), "1", u"陳大文", u"", 1);
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        // The cheques have fixed dates, so the range is set to the whole of 2026 and does not
        // depend on the day the test runs.
        form.fromDate->setDate(QDate(2026, 1, 1));
        form.toDate->setDate(QDate(2026, 12, 31));
        form.grid->setFocus();
        pressKey(w, Qt::Key_F7);
        ASSERT_EQ(form.grid->rowCount(), 16);
        for (int row = 1; row < 16; ++row)
            EXPECT_EQ(form.grid->drawnText(1, row), form.grid->cell(1, row)) << "a cut date";
        pressKey(w, Qt::Key_Escape);
    });
    EXPECT_EQ(storedColumnWidths(1).at(1), 80) << "the default is stored, not the width it grew to";
}

TEST_F(ReportWindows, ChangeThroughTheRecordEditorKeepsTheTimeOfDay) {
    // Uses 14:00 instead of the helper's usual 10:00, so a time reset by the editor would be
    // noticed.
    book.add(daysAgo(1, 14), "A123", u"陳大文", u"電費", 1234.5, 0, 1);
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        // Answers the editor that F3 opens below. The steps run inside that key press, and the
        // grid is checked after it returns.
        ModalSeam::answer([](QDialog& e) {
            auto& editor = static_cast<TChequeHKRecordForm&>(e);
            // The editor shows the amount without the thousands separator that the grid uses.
            EXPECT_EQ(editor.amount->text(), QStringLiteral("1234.50"));
            // The names mislead here: editor.category is the list of layouts, while the expense
            // category is shown in editor.expenseCategory.
            EXPECT_EQ(editor.category->currentText(), QStringLiteral("中銀"));
            EXPECT_EQ(editor.expenseCategory->text(), QStringLiteral("水電"));
            editor.category->setFocus();
            pressKey(e, Qt::Key_Return);  // Enter in the layout list moves on
            EXPECT_EQ(e.focusWidget(), editor.chequeNo);
            // An amount with a separator is refused, and the editor stays open with its message
            // answered by the handler set next.
            editor.amount->setText(QStringLiteral("1,234.50"));
            ModalSeam::answer(expectInfo(QStringLiteral("金額錯誤.")));
            pressKey(e, Qt::Key_F4);
            editor.amount->setText(QStringLiteral("1234.5"));
            editor.description->setText(QStringLiteral("電費三月"));
            // The second F4 has a valid amount, so it saves and closes the editor.
            pressKey(e, Qt::Key_F4);
        });
        pressKey(w, Qt::Key_F3);
        // The grid shows the new description without another query by the user.
        EXPECT_EQ(form.grid->cell(6, 1), QStringLiteral("電費三月"));
        pressKey(w, Qt::Key_Escape);
    });
    korvexCursor<ChequeHKRecord> stored;
    // Read back from the database: still one record, so the change replaced the cheque and did not
    // add a second one.
    ASSERT_EQ(stored.selectAll(), 1);
    EXPECT_EQ(stored.get()->transDate, daysAgo(1, 14)) << "the time of day stays";
    EXPECT_EQ(wideText(stored.get()->description), u"電費三月");
}

TEST_F(ReportWindows, RecordEditorChecksAndPicksAPreset) {
    Expense preset;
    // Points at the second category, so a picker that fell back on the first one would be noticed.
    preset.category = NamedRows<ExpenseCategory>::refAt(1);
    preset.description = u"文具";
    insertRecord(theDatabase, preset);
    theDatabase.commit();
    TChequeHKRecordForm editor(nullptr);
    ModalSeam::answer([&](QDialog& e) {
        // Nothing has been picked yet. The category is asked for first, and the focus moves to the
        // button that opens the presets.
        ModalSeam::answer(expectInfo(QStringLiteral("請選擇支票類別")));
        pressKey(e, Qt::Key_F4);
        EXPECT_EQ(e.focusWidget(), editor.selectExpenseCategory);
        ModalSeam::answer([](QDialog& list) { pressKey(list, Qt::Key_Escape); });  // a cancelled pick
        editor.selectExpenseCategory->click();
        // Leaving the list with Escape must not set a category.
        EXPECT_TRUE(editor.expenseCategoryRef.isNull());
        ModalSeam::answer([](QDialog& list) {
            auto& picker = static_cast<TExpenseListForm&>(list);
            // Row 1 is the single preset, below the heading. The double click is made by calling
            // its handler directly.
            picker.grid->setRowSelected(1, true);
            picker.gridDblClick();
        });
        editor.selectExpenseCategory->click();
        EXPECT_EQ(editor.expenseCategory->text(), QStringLiteral("雜項"));
        // Picking a preset fills in the description along with the category.
        EXPECT_EQ(editor.description->text(), QStringLiteral("文具"));
        // Now the category is set, so the check for a missing layout is the one that stops the
        // save.
        editor.category->setCurrentIndex(-1);
        ModalSeam::answer(expectInfo(QStringLiteral("請選擇支票格式")));
        pressKey(e, Qt::Key_F4);
        editor.category->setCurrentIndex(0);
        pressKey(e, Qt::Key_F4);
    });
    // All the steps above run inside this call; it returns mrOk because the last F4 found
    // everything filled in.
    EXPECT_EQ(editor.showModal(), mrOk);
    EXPECT_EQ(editor.expenseCategoryRef, NamedRows<ExpenseCategory>::refAt(1));
}

// One Tab leaves a date as it leaves every field: a Down meant for the next
// field never changes the date.
TEST_F(ReportWindows, OneTabLeavesEachDatePicker) {
    // Qt's date editors can use Tab to step between day, month and year. If one did so here, the
    // focus would stay and the Down that follows would change the date.
    const auto leaveByTab = [](QDialog& w, QDateTimeEdit* picker) {
        picker->setFocus();
        ASSERT_EQ(w.focusWidget(), picker);
        // Taken before Tab, so a change made by either key is seen.
        const QDate before = picker->date();
        pressKey(w, Qt::Key_Tab);
        EXPECT_NE(w.focusWidget(), picker) << picker->objectName().toStdString();
        pressKey(w, Qt::Key_Down);
        EXPECT_EQ(picker->date(), before) << picker->objectName().toStdString();
    };
    TChequeHKRecordForm editor(nullptr);
    // Escape is needed after the picker has been checked, or showModal would not return.
    ModalSeam::answer([&](QDialog& e) {
        leaveByTab(e, editor.transDate);
        pressKey(e, Qt::Key_Escape);
    });
    editor.showModal();
    inReport([&](TChequeHKReportForm& report, QDialog& w) {
        // Both pickers are tested in one report, each given the focus first, so where Tab went
        // from the first does not matter to the second.
        leaveByTab(w, report.fromDate);
        leaveByTab(w, report.toDate);
        pressKey(w, Qt::Key_Escape);
    });
}

TEST_F(ReportWindows, PrintedReportEndsWithTheCountAndTotalUnderTheList) {
    // Stops at once with a hint when the print queue is not installed, before anything is sent to
    // it.
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull()) << "run scripts/printer.sh";
    book.add(daysAgo(2), "A123", u"陳大文", u"電費", 1000, 0, 0);
    book.add(daysAgo(1), "012", u"李小龍", u"文具", 234.5, 1, 1);
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        EXPECT_EQ(form.count->text(), QStringLiteral("總數量: 2"));
        EXPECT_EQ(form.amount->text(), QStringLiteral("總金額: 1,234.50"));
        // Prepared here but run by the F11 further down, which opens the preview.
        ModalSeam::answer([&](QDialog& p) {
            const Report report = form.findChild<TPrintPreviewForm*>()->buildReport();
            // The process id in the job name lets waitForQueuePdf find the output of this run and
            // not that of another.
            const QString job = QStringLiteral("cheque-report-total-%1").arg(QCoreApplication::applicationPid());
            QString error;
            ASSERT_TRUE(printReportTo(report, QStringLiteral("VellaroPDF"), job, &error)) << error.toStdString();
            // The same report is also written straight to a PDF; word positions are read from that
            // one, and the queue's page is compared with it by its ink.
            const QString own = path(QStringLiteral("report.pdf"));
            ASSERT_TRUE(writeReportPdf(report, own));
            // On Qt's PDF: both lines under the last row, the total's figures
            // right under the amounts' column.
            const auto words = pdfWords(own);
            const PdfWord* lastAmount = findWord(words, QStringLiteral("234.50"));
            const PdfWord* count = findWord(words, QStringLiteral("總數量:"));
            const PdfWord* total = findWord(words, QStringLiteral("1,234.50"));
            // A missing word gives a null pointer, so all three are checked before their positions
            // are used.
            ASSERT_TRUE(lastAmount && count && total);
            // Positions grow downwards, so a greater top edge than the other's bottom edge means
            // the word lies entirely below it.
            EXPECT_GT(count->yMinPx, lastAmount->yMaxPx);
            EXPECT_GT(total->yMinPx, count->yMaxPx);
            // Compares right edges, as figures of different length line up there.
            EXPECT_NEAR(total->xMaxPx, lastAmount->xMaxPx, 4);
            EXPECT_NE(findWord(words, QStringLiteral("總金額:")), nullptr);
            // The queue's page carries ink at the total's place and nothing
            // below it. The list is wider than a portrait page: the queue's
            // A4 paper carries the landscape page turned a quarter.
            const QImage page = renderPdfPage(own, path(QStringLiteral("own96")));
            const QImage queued = renderPdfPage(waitForQueuePdf(job), path(QStringLiteral("queue96")));
            ASSERT_GT(page.width(), page.height());
            ASSERT_EQ(queued.size(), page.size().transposed());
            // A point (x, y) of the landscape page lies at (y, width - 1 - x) on the turned one.
            // With a width of 1000, a box from x 900 to 960 and y 500 to 512 becomes x 500 to 512
            // and y 39 to 99. Left and right change places, so the right edge gives the new top.
            const auto turned = [&](const QRect& r) {
                return QRect(QPoint(r.top(), page.width() - 1 - r.right()),
                             QPoint(r.bottom(), page.width() - 1 - r.left()));
            };
            // Three pixels of room on each side allow for small differences between the two
            // renderings.
            const QRect totalPlace =
                QRectF(QPointF(total->xMinPx, total->yMinPx), QPointF(total->xMaxPx, total->yMaxPx))
                    .toAlignedRect()
                    .adjusted(-3, -3, 3, 3);
            EXPECT_FALSE(inkBox(queued, turned(totalPlace)).isEmpty());
            // Starts just under the widened box of the total and stops 60 pixels above the foot of
            // the page, so ink in that last strip is not counted.
            const QRect below(QPoint(0, totalPlace.bottom() + 4), QPoint(page.width() - 1, page.height() - 60));
            EXPECT_TRUE(inkBox(queued, turned(below)).isEmpty());
            pressKey(p, Qt::Key_Escape);
        });
        // Returns after the preview has closed; the next Escape closes the report itself.
        pressKey(w, Qt::Key_F11);
        pressKey(w, Qt::Key_Escape);
    });
}

TEST_F(ReportWindows, PrintedListHasTheTitleBandAndPrintsThroughTheQueue) {
    ASSERT_FALSE(QPrinterInfo::printerInfo(QStringLiteral("VellaroPDF")).isNull()) << "run scripts/printer.sh";
    book.add(daysAgo(2), "A123", u"陳大文", u"電費", 1000, 0, 0);
    book.add(daysAgo(1), "012", u"李小龍", u"文具", 234.5, 1, 1);
    inReport([&](TChequeHKReportForm& form, QDialog& w) {
        ModalSeam::answer([&](QDialog& p) {
            auto* preview = form.findChild<TPrintPreviewForm*>();
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(preview->header1, QStringLiteral("支票報表"));
            // With neither list touched, the second heading line names both conditions as all.
            EXPECT_EQ(preview->header2, QStringLiteral("支出類別: 所有 --- 支票格式: 所有"));
            // Just the beginning is compared, because the dates that follow depend on the day of
            // the run.
            EXPECT_TRUE(preview->header3.startsWith(QStringLiteral("開票日期由: ")));
            const Report report = preview->buildReport();
            const QString pdf = path(QStringLiteral("report.pdf"));
            ASSERT_TRUE(writeReportPdf(report, pdf));
            const auto words = pdfWords(pdf);
            // Covers the title, both payees, both amounts and a cheque number, so Chinese text as
            // well as figures must be readable in the PDF.
            for (const char* text : {"支票報表", "陳大文", "李小龍", "1,000.00", "234.50", "A123"})
                EXPECT_NE(findWord(words, QString::fromUtf8(text)), nullptr) << text;
            const PdfWord* big = findWord(words, QStringLiteral("1,000.00"));
            const PdfWord* small = findWord(words, QStringLiteral("234.50"));
            ASSERT_TRUE(big && small);
            // The two amounts differ in length, so equal right edges cannot come from left
            // alignment.
            EXPECT_NEAR(big->xMaxPx, small->xMaxPx, 1.0) << "amounts are right-aligned";
            const QString job = QStringLiteral("cheque-report-%1").arg(QCoreApplication::applicationPid());
            QString error;
            ASSERT_TRUE(printReportTo(report, QStringLiteral("VellaroPDF"), job, &error)) << error.toStdString();
            // Waits for the page to come out of the queue; a non-empty result shows that the job
            // was really printed and not just accepted.
            EXPECT_FALSE(waitForQueuePdf(job).isEmpty());
            pressKey(p, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F11);
        pressKey(w, Qt::Key_Escape);
    });
}

}  // namespace

// Every window of the program walked by keys alone, as a bookkeeper who never
// touches the mouse: opened by its key, filled by typing (Chinese committed
// by the input method), moved through with Tab and Enter, buttons pressed
// with Enter or Space, saved with its key and closed with Esc. Nothing here
// clicks or sets a control's value directly; the database is read afterwards
// through the program's cursors.
//
// The road: first start; a password (settings); an expense category and
// preset; two payees, the first refused for a negative default amount, the
// second for a number in use; a layout designed from the cheque window and a
// cheque printed to the "VellaroPDF" queue and a second; in the report, its
// grid walked by keys, a cheque corrected, the other deleted and the report
// previewed; the list previewed; the payees exported, a
// workbook imported and the database backed up; a help page; a payee deleted;
// the program closed and started again through the login. Beside it, the
// list windows over more rows than they show (ListWindowsOverMoreRowsThanTheyShow).
#include "app/customer_list_form.h"

#include "backup/backup_form.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_hk_setup_form.h"
#include "cheques/customer_form.h"
#include "expenses/expense_form.h"
#include "expenses/expense_list_form.h"
#include "platform/csv_file.h"
#include "register/cheque_hk_record_form.h"
#include "register/cheque_hk_report_form.h"
#include "settings/setting_form.h"
#include "store/column_widths.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/records.h"
#include "tests/app/main_window_test.h"
#include "tests/support/grid_frame.h"
#include "tests/support/help_answer.h"
#include "tests/support/test_database.h"
#include "transfer/import_form.h"
#include "ui/input_form.h"
#include "ui/login_form.h"
#include "ui/password_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/report_preview.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using Answer = ModalSeam::Answer;

// Text typed into the control with the focus.
void type(QDialog& w, const QString& text) {
    ASSERT_NE(w.focusWidget(), nullptr);
    typeText(w.focusWidget(), text);
}

// Ctrl+A in the focused box, then the text over it.
void retype(QDialog& w, const QString& text) {
    pressKey(w, Qt::Key_A, Qt::ControlModifier);
    type(w, text);
}

// Tab until the control has the focus, at most once round the window.
void tabTo(QDialog& w, QWidget* control) {
    for (int presses = 0; presses < 80 && w.focusWidget() != control; ++presses) pressKey(w, Qt::Key_Tab);
    ASSERT_EQ(w.focusWidget(), control) << "Tab never reached " << control->objectName().toStdString();
}

// Answers a message or question with keys, noting its text.
Answer answering(QStringList& said, std::vector<Qt::Key> keys) {
    return [&said, keys](QDialog& w) {
        said << static_cast<TYesNoForm&>(w).msg->text();
        for (Qt::Key key : keys) pressKey(w, key);
    };
}

// A file dialog answered by typing the path where the focus starts (the file
// name box) and Enter.
Answer typingPath(const QString& path) {
    return [path](QDialog& w) {
        ASSERT_NE(qobject_cast<QFileDialog*>(&w), nullptr);
        type(w, path);
        pressKey(w, Qt::Key_Return);
    };
}

// The input window answered with a name typed and Enter.
Answer typingName(const QString& name) {
    return [name](QDialog& w) {
        type(w, name);
        pressKey(w, Qt::Key_Return);
    };
}

// The preset picker answered by keys: it opens on the first preset; Down
// moves to the last, the one this road added; Enter picks it.
Answer pickingLastPreset() {
    return [](QDialog& w) {
        auto& list = dynamic_cast<TExpenseListForm&>(w);
        EXPECT_EQ(w.focusWidget(), list.grid);
        for (int row = 1; row + 1 < list.grid->rowCount(); ++row) pressKey(w, Qt::Key_Down);
        pressKey(w, Qt::Key_Return);
    };
}

// The preset window (F3) answered by keys: it shows the description; left
// with Esc, as is any other window in its place (a message, say).
Answer leavingPreset(const QString& description) {
    return [description](QDialog& e) {
        auto* preset = dynamic_cast<TExpenseForm*>(&e);
        EXPECT_NE(preset, nullptr) << "not the preset window: " << e.windowTitle().toStdString();
        if (preset != nullptr) {
            EXPECT_EQ(preset->description->text(), description);
        }
        pressKey(e, Qt::Key_Escape);
    };
}

// A list window's keys go to its grid: it has the focus, framed on its
// visible edges, with a row selected (the first, unless one is expected).
void inItsGrid(QDialog& w, StringGrid& grid, const char* when, int row = 1) {
    EXPECT_EQ(w.focusWidget(), &grid) << when << ": the focus is not on the grid";
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{row}) << when;
    EXPECT_EQ(focusFrameFault(grid), "") << when;
}

// A key pressed in the payee list where its focus is, which is its grid:
// every window opened over the list gives the focus back to the grid.
void pressInList(TCustomerListForm& form, Qt::Key key) {
    EXPECT_EQ(form.focusWidget(), form.grid) << "the list's focus is not on its grid";
    pressKey(form, key);
}

// The payee of the one selected row of the list, as the grid shows it.
std::string selectedPayee(const TCustomerListForm& form) {
    const std::vector<int> rows = form.grid->selectedRows();
    return rows.size() == 1 ? form.grid->cell(3, rows.front()).toStdString()
                            : "(" + std::to_string(rows.size()) + " rows)";
}

// Whether the row is wholly inside the grid's visible rows.
bool inView(const StringGrid& grid, int row) {
    const QRect place = grid.visualRect(grid.model()->index(row - 1, 1));
    return place.top() >= 0 && place.bottom() < grid.viewport()->height();
}

// The selected row; -1 unless exactly one is selected.
int selectedRow(const StringGrid& grid) {
    const std::vector<int> rows = grid.selectedRows();
    return rows.size() == 1 ? rows.front() : -1;
}

// Keys pressed in a list window's grid, its frame checked after each.
void scrollingBy(QDialog& w, StringGrid& grid, std::initializer_list<Qt::Key> keys) {
    for (Qt::Key key : keys) {
        EXPECT_EQ(w.focusWidget(), &grid) << "the focus is not on the grid";
        pressKey(w, key);
        EXPECT_EQ(focusFrameFault(grid), "") << "after " << QKeySequence(key).toString().toStdString();
    }
}

// Right pressed until the grid is scrolled to its right end, each press
// scrolling it further; then Left back to its left end.
void sidewaysThereAndBack(QDialog& w, StringGrid& grid) {
    QScrollBar* across = grid.horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the grid is not wider than its window";
    ASSERT_EQ(across->value(), 0);
    const int row = selectedRow(grid);
    for (int presses = 0; presses < 20 && across->value() < across->maximum(); ++presses) {
        const int before = across->value();
        scrollingBy(w, grid, {Qt::Key_Right});
        ASSERT_GT(across->value(), before) << "Right did not scroll the grid sideways";
    }
    EXPECT_EQ(across->value(), across->maximum());
    const int last = grid.colCount() - 1;
    const QHeaderView* header = grid.horizontalHeader();
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), grid.viewport()->width())
        << "the last column is not in view at the right end";
    EXPECT_EQ(grid.drawnText(last, row), grid.cell(last, row));
    for (int presses = 0; presses < 20 && across->value() > 0; ++presses) scrollingBy(w, grid, {Qt::Key_Left});
    EXPECT_EQ(across->value(), 0);
    EXPECT_EQ(selectedRow(grid), row) << "Left and Right moved the selection";
}

dbDateTime daysAgo(int days, int hour) {
    const QDate day = QDate::currentDate().addDays(-days);
    return dbDateTime(day.year(), day.month(), day.day(), hour, 0, 0);
}

class KeysRoad : public MainWindowTest {};

TEST_F(KeysRoad, EveryWindowByKeysAlone) {
    const QString password = QStringLiteral("keys2026");
    const int queue = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
    ASSERT_GE(queue, 0) << "the VellaroPDF queue is missing (scripts/printer.sh)";
    QStringList said;

    auto form = std::make_unique<TCustomerListForm>(nullptr);
    start(*form);
    ASSERT_TRUE(form->started());

    // ---- settings: a password, an expense category and its preset ----
    ModalSeam::answer([&](QDialog& w) {
        auto& settings = dynamic_cast<TSettingForm&>(w);
        ModalSeam::answer([&](QDialog& p) {
            auto& change = dynamic_cast<TPasswordForm&>(p);
            EXPECT_EQ(p.focusWidget(), change.newPassword);
            type(p, password);
            pressKey(p, Qt::Key_Return);  // to the confirmation
            type(p, password);
            pressKey(p, Qt::Key_Return);  // confirms
        });
        ModalSeam::answer(answering(said, {Qt::Key_Return}));  // 密碼已成功更改.
        tabTo(w, settings.passwordButton);
        pressKey(w, Qt::Key_Return);

        ModalSeam::answer([&](QDialog& l) {
            auto& list = dynamic_cast<TExpenseListForm&>(l);
            inItsGrid(l, *list.grid, "the presets opened");
            ModalSeam::answer(leavingPreset(QStringLiteral("日用支出")));  // the one a new database has
            pressKey(l, Qt::Key_F3);
            inItsGrid(l, *list.grid, "after F3");
            ModalSeam::answer([&](QDialog& e) {
                auto& preset = dynamic_cast<TExpenseForm&>(e);
                ModalSeam::answer(typingName(QStringLiteral("辦公室")));
                tabTo(e, preset.AddBtn);
                pressKey(e, Qt::Key_Space);
                tabTo(e, preset.description);
                type(e, QStringLiteral("文具及印刷"));
                pressKey(e, Qt::Key_F4);
            });
            pressKey(l, Qt::Key_F2);
            EXPECT_EQ(list.grid->rowCount(), 2);  // filtered by its category
            inItsGrid(l, *list.grid, "after F2");
            ShownHelp help;
            ModalSeam::answer(readingHelp(help));
            pressKey(l, Qt::Key_F1);
            EXPECT_EQ(help.windows, 1);
            inItsGrid(l, *list.grid, "after F1");
            pressKey(l, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F7);
        pressKey(w, Qt::Key_Escape);
    });
    const int presetsBefore = rowCount<Expense>();  // a new database has one
    pressInList(*form, Qt::Key_F8);
    EXPECT_EQ(rowCount<Expense>(), presetsBefore + 1);

    // ---- two payees: a negative amount and a number in use refused ----
    ModalSeam::answer([&](QDialog& w) {
        auto& editor = dynamic_cast<TCustomerForm&>(w);
        EXPECT_EQ(w.focusWidget(), editor.category);
        ModalSeam::answer(typingName(QStringLiteral("供應商")));
        tabTo(w, editor.AddBtn);
        pressKey(w, Qt::Key_Return);
        tabTo(w, editor.id);
        EXPECT_EQ(editor.id->text(), QStringLiteral("10001"));
        pressKey(w, Qt::Key_Return);  // Enter moves on to the name
        EXPECT_EQ(w.focusWidget(), editor.name);
        type(w, QStringLiteral("陳大文"));
        tabTo(w, editor.amount);
        retype(w, QStringLiteral("-5"));
        const QColor silver = editor.expenseCategory->palette().color(QPalette::Base);
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), editor.expenseCategory);
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(editor.expenseCategory->palette().color(QPalette::Base), silver);
        EXPECT_EQ(w.focusWidget(), editor.selectExpenseCategory);
        ModalSeam::answer(pickingLastPreset());
        pressKey(w, Qt::Key_Return);
        EXPECT_EQ(editor.expenseCategory->text(), QStringLiteral("辦公室"));
        ModalSeam::answer(answering(said, {Qt::Key_Return}));  // 金額錯誤
        pressKey(w, Qt::Key_F4);
        EXPECT_EQ(w.focusWidget(), editor.amount);
        retype(w, QStringLiteral("1234.5"));
        tabTo(w, editor.remark);
        type(w, QStringLiteral("每月付款"));
        pressKey(w, Qt::Key_Tab);  // leaves the remark
        EXPECT_NE(w.focusWidget(), editor.remark);
        pressKey(w, Qt::Key_F4);
    });
    pressInList(*form, Qt::Key_F2);
    ModalSeam::answer([&](QDialog& w) {
        auto& editor = dynamic_cast<TCustomerForm&>(w);
        tabTo(w, editor.id);
        retype(w, QStringLiteral("10001"));
        pressKey(w, Qt::Key_Return);
        type(w, QStringLiteral("MARY WONG"));
        tabTo(w, editor.selectExpenseCategory);
        ModalSeam::answer(pickingLastPreset());
        pressKey(w, Qt::Key_Space);
        ModalSeam::answer(answering(said, {Qt::Key_Space}));  // 編號已存在.
        ModalSeam::answer([&](QDialog& again) {               // the editor again, on the number
            EXPECT_EQ(again.focusWidget(), editor.id);
            retype(again, QStringLiteral("10002"));
            pressKey(again, Qt::Key_F4);
        });
        pressKey(w, Qt::Key_F4);
    });
    pressInList(*form, Qt::Key_F2);
    EXPECT_EQ(rowCount<Customer>(), 2);
    ASSERT_EQ(form->grid->rowCount(), 3);

    // ---- a layout designed from the cheque window, a cheque printed ----
    ModalSeam::answer([&](QDialog& w) {
        auto& cheque = dynamic_cast<TChequeHKPrintForm&>(w);
        EXPECT_EQ(cheque.payee->text(), QStringLiteral("陳大文"));
        ModalSeam::answer([&](QDialog& d) {
            auto& designer = dynamic_cast<TChequeHKSetupForm&>(d);
            EXPECT_EQ(designer.data->currentText(), QStringLiteral("A/C PAYEE ONLY"));
            EXPECT_EQ(designer.left->text(), QStringLiteral("6.35"));
            tabTo(d, designer.name);
            type(d, QStringLiteral("匯豐銀行"));
            tabTo(d, designer.printer);
            type(d, QStringLiteral("VellaroPDF"));
            EXPECT_EQ(designer.printer->currentIndex(), queue);
            // The font (F5) of the selected item: Qt's font dialog taken as
            // offered with Enter, its colour dialog left with Esc.
            ModalSeam::answer([](QDialog& font) { pressKey(font, Qt::Key_Return); });
            ModalSeam::answer([](QDialog& colour) { pressKey(colour, Qt::Key_Escape); });
            pressKey(d, Qt::Key_F5);
            pressKey(d, Qt::Key_F4);
        });
        tabTo(w, cheque.AddBtn);
        pressKey(w, Qt::Key_Return);
        EXPECT_EQ(cheque.bank->currentText(), QStringLiteral("匯豐銀行"));
        tabTo(w, cheque.chequeAmount);
        retype(w, QStringLiteral("880"));
        pressKey(w, Qt::Key_Return);
        pressKey(w, Qt::Key_F11);
    });
    // The keys choose the payee the cheque is for: End selects the last row,
    // Home the first, Down the one below; F5 opens the row the user sees selected.
    ASSERT_EQ(selectedPayee(*form), "MARY WONG");
    const std::pair<Qt::Key, const char*> moves[] = {
        {Qt::Key_End, "陳大文"},   {Qt::Key_Home, "MARY WONG"}, {Qt::Key_PageDown, "陳大文"},
        {Qt::Key_Up, "MARY WONG"}, {Qt::Key_Down, "陳大文"},
    };
    for (const auto& [key, payee] : moves) {
        pressInList(*form, key);
        EXPECT_EQ(selectedPayee(*form), payee) << QKeySequence(key).toString().toStdString();
    }
    pressInList(*form, Qt::Key_F5);
    EXPECT_EQ(rowCount<ChequeHKSetup>(), 1);
    EXPECT_EQ(rowCount<ChequeHKRecord>(), 1);
    // A second cheque, for the first payee; then back on the last.
    ModalSeam::answer([&](QDialog& w) {
        auto& cheque = dynamic_cast<TChequeHKPrintForm&>(w);
        EXPECT_EQ(cheque.payee->text(), QStringLiteral("MARY WONG"));
        tabTo(w, cheque.chequeAmount);
        retype(w, QStringLiteral("120"));
        pressKey(w, Qt::Key_Return);
        pressKey(w, Qt::Key_F11);
    });
    pressInList(*form, Qt::Key_Home);
    pressInList(*form, Qt::Key_F5);
    pressInList(*form, Qt::Key_End);
    EXPECT_EQ(rowCount<ChequeHKRecord>(), 2);

    // ---- the report by keys in its grid: a cheque corrected, one deleted, the report previewed ----
    QString corrected;  // the cheque number of the one corrected
    ModalSeam::answer([&](QDialog& w) {
        auto& report = dynamic_cast<TChequeHKReportForm&>(w);
        ASSERT_EQ(report.grid->rowCount(), 3);
        // Every key the report takes goes to its grid, from the start and
        // after each window over it.
        const auto inGrid = [&](Qt::Key key) {
            EXPECT_EQ(w.focusWidget(), report.grid) << "the report's focus is not on its grid";
            pressKey(w, key);
        };
        inItsGrid(w, *report.grid, "the report opened");
        const std::pair<Qt::Key, int> moves[] = {
            {Qt::Key_Down, 2}, {Qt::Key_Up, 1},       {Qt::Key_End, 2},
            {Qt::Key_Home, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_PageUp, 1},
        };
        for (const auto& [key, row] : moves) {
            inGrid(key);
            EXPECT_EQ(selectedRow(*report.grid), row) << QKeySequence(key).toString().toStdString();
        }
        // Down and Enter open the record of the row seen selected (left with Esc).
        inGrid(Qt::Key_Down);
        corrected = report.grid->cell(4, 2);
        const auto openedOn = [&](const QString& chequeNo, std::function<void(QDialog&)> then) {
            return [chequeNo, then](QDialog& r) {
                EXPECT_EQ(dynamic_cast<TChequeHKRecordForm&>(r).chequeNo->text(), chequeNo);
                then(r);
            };
        };
        ModalSeam::answer(openedOn(corrected, [](QDialog& r) { pressKey(r, Qt::Key_Escape); }));
        inGrid(Qt::Key_Return);
        ModalSeam::answer(openedOn(corrected, [](QDialog& r) {
            tabTo(r, dynamic_cast<TChequeHKRecordForm&>(r).amount);
            retype(r, QStringLiteral("888"));
            pressKey(r, Qt::Key_F4);
        }));
        inGrid(Qt::Key_F3);
        // F4 deletes the other one, selected by keys.
        inGrid(Qt::Key_Home);
        if (report.grid->cell(4, 1) == corrected) inGrid(Qt::Key_Down);
        ModalSeam::answer(answering(said, {Qt::Key_Tab, Qt::Key_Space}));  // 刪除資料嗎? Yes
        inGrid(Qt::Key_F4);
        EXPECT_EQ(report.grid->rowCount(), 2);
        ModalSeam::answer([](QDialog& preview) {
            tabTo(preview, dynamic_cast<ReportPreview&>(preview).closeButton);
            pressKey(preview, Qt::Key_Space);
        });
        inGrid(Qt::Key_F11);
        inGrid(Qt::Key_Escape);
    });
    pressInList(*form, Qt::Key_F6);
    {
        korvexCursor<ChequeHKRecord> cheques;
        ASSERT_EQ(cheques.selectAll(), 1);
        EXPECT_EQ(cheques.get()->amount, 888);
        EXPECT_EQ(QString::fromLatin1(cheques.get()->chequeNo), corrected);
        theDatabase.commit();
    }

    // ---- the list previewed: every control by Tab, buttons by Enter and Space ----
    const QString listed = path(QStringLiteral("list.xls"));
    ModalSeam::answer([&](QDialog& w) {
        auto& preview = dynamic_cast<ReportPreview&>(w);
        EXPECT_EQ(w.focusWidget(), preview.printButton);
        std::set<QWidget*> reached;
        for (int presses = 0; presses < 20; ++presses) {
            reached.insert(w.focusWidget());
            pressKey(w, Qt::Key_Tab);
        }
        for (QPushButton* button :
             {preview.printButton, preview.pdfButton, preview.exportButton, preview.firstButton, preview.previousButton,
              preview.nextButton, preview.lastButton, preview.zoomInButton, preview.zoomOutButton, preview.closeButton})
            EXPECT_TRUE(reached.count(button)) << "Tab never reached " << button->objectName().toStdString();
        EXPECT_TRUE(std::any_of(reached.begin(), reached.end(), [&](QWidget* at) {
            return at != nullptr && (at == preview.view || preview.view->isAncestorOf(at));
        })) << "Tab never reached the pages";
        // The pages with the focus are framed, like every other control.
        const auto besideThePages = [&] {
            return w.grab().toImage().pixelColor(preview.view->mapTo(&w, QPoint(-1, preview.view->height() / 2)));
        };
        for (int presses = 0; presses < 20 && !preview.view->isAncestorOf(w.focusWidget()); ++presses)
            pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(besideThePages(), QColor(0, 0, 160)) << "the pages have the focus, unframed";
        const qreal zoom = preview.view->zoomFactor();
        tabTo(w, preview.zoomInButton);
        pressKey(w, Qt::Key_Return);
        EXPECT_GT(preview.view->zoomFactor(), zoom);
        tabTo(w, preview.zoomOutButton);
        pressKey(w, Qt::Key_Space);
        EXPECT_DOUBLE_EQ(preview.view->zoomFactor(), zoom);
        ModalSeam::answer(typingPath(listed));
        ModalSeam::answer(answering(said, {Qt::Key_Return}));  // 資料已成功輸出, 開啟嗎? No
        tabTo(w, preview.exportButton);
        pressKey(w, Qt::Key_Space);
        tabTo(w, preview.closeButton);
        pressKey(w, Qt::Key_Return);
    });
    pressInList(*form, Qt::Key_F7);
    EXPECT_GT(QFileInfo(listed).size(), 0);

    // ---- export, import, backup ----
    const QString exported = path(QStringLiteral("payees.xls"));
    const QString more = path(QStringLiteral("more.csv"));
    const QString archive = path(QStringLiteral("keys.kvb"));
    ASSERT_EQ(writeCsv({{u"類別", u"編號", u"收款人名稱"}, {u"", u"20001", u"李小龍"}}, more.toStdString()), "");
    ModalSeam::answer([&](QDialog& w) {
        auto& settings = dynamic_cast<TSettingForm&>(w);
        ModalSeam::answer(typingPath(exported));
        ModalSeam::answer(answering(said, {Qt::Key_Return}));  // 已成功匯出資料, 開啟嗎? No
        tabTo(w, settings.V2Button1);
        pressKey(w, Qt::Key_Return);

        ModalSeam::answer([&](QDialog& i) {
            auto& import = dynamic_cast<TImportForm&>(i);
            tabTo(i, import.selectExpenseCategory);
            ModalSeam::answer(pickingLastPreset());
            pressKey(i, Qt::Key_Return);
            ModalSeam::answer(typingPath(more));
            ModalSeam::answer(answering(said, {Qt::Key_Return}));  // 資料已成功輸入.
            pressKey(i, Qt::Key_F8);
            pressKey(i, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F8);

        ModalSeam::answer([&](QDialog& b) {
            auto& backup = dynamic_cast<TBackupForm&>(b);
            ModalSeam::answer(typingPath(archive));
            ModalSeam::answer(answering(said, {Qt::Key_Return}));  // 備份完成.
            tabTo(b, backup.BackupBtn);
            pressKey(b, Qt::Key_Return);
            pressKey(b, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F9);
        pressKey(w, Qt::Key_Escape);
    });
    pressInList(*form, Qt::Key_F8);
    EXPECT_EQ(selectedPayee(*form), "陳大文") << "the selection stays on its payee";
    EXPECT_TRUE(QFileInfo(exported).size() > 0);
    EXPECT_TRUE(QFileInfo(archive).size() > 0);
    EXPECT_EQ(rowCount<Customer>(), 3);

    // ---- help, a payee deleted, closed ----
    ShownHelp help;
    ModalSeam::answer(readingHelp(help));
    pressInList(*form, Qt::Key_F1);
    EXPECT_EQ(help.windowTitle, QStringLiteral("收款人列表 — 說明"));

    ModalSeam::answer(answering(said, {Qt::Key_Tab, Qt::Key_Space}));  // 刪除收款人嗎? Yes
    pressInList(*form, Qt::Key_F4);
    EXPECT_EQ(rowCount<Customer>(), 2);

    ModalSeam::answer(answering(said, {Qt::Key_Tab, Qt::Key_Return}));  // 關閉系統? Yes
    pressInList(*form, Qt::Key_F12);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(said,
              (QStringList{QStringLiteral("密碼已成功更改."), QStringLiteral("金額錯誤"), QStringLiteral("編號已存在."),
                           QStringLiteral("刪除資料嗎?"), QStringLiteral("資料已成功輸出, 開啟嗎?"),
                           QStringLiteral("已成功匯出資料, 開啟嗎?"), QStringLiteral("資料已成功輸入."),
                           QStringLiteral("備份完成."), QStringLiteral("刪除收款人嗎?"), QStringLiteral("關閉系統?")}));
    form.reset();
    theDatabase.closeIfOpened();

    // ---- started again: the login ----
    ModalSeam::answer([&](QDialog& w) {
        auto& login = dynamic_cast<TLoginForm&>(w);
        EXPECT_EQ(w.focusWidget(), login.password);
        type(w, password);
        pressKey(w, Qt::Key_Return);
    });
    TCustomerListForm again(nullptr);
    start(again);
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.grid->rowCount(), 3);
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    pressInList(again, Qt::Key_F12);
    EXPECT_EQ(ModalSeam::leftOpen(), 0) << "a window the keys did not close";
}

// The three list windows over more rows than they show, by keys alone, on the
// data and column widths an earlier run left: the frame stays on each grid's
// visible edges however the keys scroll it; the report's amounts are whole
// beside its scroll bar at its opening size and default widths; a cheque
// corrected far down the report, its date moved, stays selected and in view;
// Left and Right reach the columns past the window's edge where the columns
// were made wider than the window (the payee list, the report).
TEST_F(KeysRoad, ListWindowsOverMoreRowsThanTheyShow) {
    constexpr int rows = 60;
    prepare([&] {
        korvexBuffer narrow;
        korvexWBuffer wide;
        ChequeHKSetup layout;
        layout.name = "HSBC";
        const dbReference<ChequeHKSetup> hsbc = insertRecord(theDatabase, layout);
        const dbReference<ExpenseCategory> category = NamedRows<ExpenseCategory>::refAt(0);
        for (int i = 1; i <= rows; ++i) {
            const std::u16string n = QString::number(i).toStdU16String();
            Customer payee;
            payee.id = narrow.store(std::to_string(10000 + i));
            payee.name = wide.store(u"收款人 " + n);
            insertRecord(theDatabase, payee);
            Expense preset;
            preset.category = category;
            preset.description = wide.store(u"摘要 " + n);
            insertRecord(theDatabase, preset);
            // Two cheques a day, from 30 days ago to today; the last the largest.
            ChequeHKRecord cheque;
            cheque.transDate = daysAgo(30 - i / 2, 9 + i % 2);
            cheque.chequeNo = narrow.store(std::to_string(500000 + i));
            cheque.customerName = wide.store(u"收款人 " + n);
            cheque.description = wide.store(u"摘要 " + n);
            cheque.amount = i == rows ? 1234567.89 : 1234.5;
            cheque.category = category;
            cheque.setup = hsbc;
            insertRecord(theDatabase, cheque);
        }
        // Names and remarks as wide as a user dragged them: wider than the window.
        ASSERT_TRUE(addColumnWidths(0, {{3, 400}, {4, 400}}).done());
    });
    auto form = std::make_unique<TCustomerListForm>(nullptr);
    start(*form);
    ASSERT_TRUE(form->started());

    // ---- the payee list: down and up, sideways to 預設金額 and back ----
    inItsGrid(*form, *form->grid, "the list started");
    scrollingBy(*form, *form->grid, {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home});
    sidewaysThereAndBack(*form, *form->grid);
    scrollingBy(*form, *form->grid, {Qt::Key_End, Qt::Key_Right, Qt::Key_Up});
    EXPECT_GT(form->grid->horizontalScrollBar()->value(), 0) << "the row followed up, and sideways back";
    EXPECT_TRUE(inView(*form->grid, selectedRow(*form->grid)));
    scrollingBy(*form, *form->grid, {Qt::Key_Left, Qt::Key_Home});

    // ---- the expense presets (F8, F7): down, a preset opened and left, down to the end ----
    ModalSeam::answer([&](QDialog& settings) {
        ModalSeam::answer([&](QDialog& l) {
            auto& list = dynamic_cast<TExpenseListForm&>(l);
            ASSERT_EQ(list.grid->rowCount(), rows + 2);  // with the one of the first start
            inItsGrid(l, *list.grid, "the presets opened");
            scrollingBy(l, *list.grid, {Qt::Key_Down});
            ModalSeam::answer(leavingPreset(QStringLiteral("摘要 1")));
            pressKey(l, Qt::Key_F3);
            inItsGrid(l, *list.grid, "after F3", 2);
            scrollingBy(l, *list.grid, {Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp});
            pressKey(l, Qt::Key_Escape);
        });
        pressKey(settings, Qt::Key_F7);
        pressKey(settings, Qt::Key_Escape);
    });
    pressInList(*form, Qt::Key_F8);

    // ---- the report: amounts whole, down and up, a cheque far down corrected ----
    ModalSeam::answer([&](QDialog& w) {
        auto& report = dynamic_cast<TChequeHKReportForm&>(w);
        StringGrid& grid = *report.grid;
        ASSERT_EQ(grid.rowCount(), rows + 1);
        inItsGrid(w, grid, "the report opened");
        ASSERT_EQ(w.size(), QSize(800, 600));
        EXPECT_TRUE(grid.verticalScrollBar()->isVisible());
        const QHeaderView* header = grid.horizontalHeader();
        EXPECT_LE(header->sectionViewportPosition(7) + header->sectionSize(7), grid.viewport()->width())
            << "金額 past the view's edge";
        EXPECT_EQ(grid.drawnText(7, rows), QStringLiteral("1,234,567.89"));
        EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0) << "the columns fit the window";
        scrollingBy(w, grid, {Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End});
        for (int up = 0; up < 20; ++up) pressKey(w, Qt::Key_Up);
        const int row = selectedRow(grid);
        ASSERT_EQ(row, rows - 20);
        const oid_t corrected = grid.objectId(row);
        // The date five days on or back, within its month: the row moves ten rows.
        const QDate from = QDate::currentDate().addDays(-(30 - row / 2));
        const int days = from.day() > 10 ? -5 : 5;
        ModalSeam::answer([&](QDialog& r) {
            auto& editor = dynamic_cast<TChequeHKRecordForm&>(r);
            EXPECT_EQ(editor.chequeNo->text(), QString::number(500000 + row));
            tabTo(r, editor.transDate);
            for (int presses = 0; presses < 10 && editor.transDate->currentSection() != QDateTimeEdit::DaySection;
                 ++presses)
                pressKey(r, Qt::Key_Right);
            for (int step = 0; step < std::abs(days); ++step) pressKey(r, days < 0 ? Qt::Key_Down : Qt::Key_Up);
            EXPECT_EQ(editor.transDate->date(), from.addDays(days));
            tabTo(r, editor.amount);
            retype(r, QStringLiteral("777"));
            pressKey(r, Qt::Key_F4);
        });
        pressKey(w, Qt::Key_F3);
        const int now = selectedRow(grid);
        ASSERT_GT(now, 0) << "no row selected after the save";
        EXPECT_EQ(grid.objectId(now), corrected) << "the selection left the corrected cheque";
        EXPECT_GE(std::abs(now - row), 9) << "the date did not move the cheque";
        EXPECT_TRUE(inView(grid, now)) << "the corrected cheque is out of view";
        EXPECT_EQ(grid.cell(7, now), QStringLiteral("777.00"));
        inItsGrid(w, grid, "after the save", now);
        pressKey(w, Qt::Key_Escape);
    });
    pressInList(*form, Qt::Key_F6);
    // The report's payee column as a user dragged it wider in an earlier report.
    const std::map<int32_t, int32_t> widths{{1, 80}, {2, 100}, {3, 100}, {4, 80}, {5, 400}, {6, 200}, {7, 80}};
    ASSERT_EQ(storedColumnWidths(1).at(6), 200) << "the description column's default is stored";
    ASSERT_TRUE(saveColumnWidths(1, [&](int32_t col) { return widths.at(col); }).done());
    ModalSeam::answer([&](QDialog& w) {
        auto& report = dynamic_cast<TChequeHKReportForm&>(w);
        inItsGrid(w, *report.grid, "the wider report opened");
        sidewaysThereAndBack(w, *report.grid);
        pressKey(w, Qt::Key_Escape);
    });
    pressInList(*form, Qt::Key_F6);
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    pressInList(*form, Qt::Key_F12);
    EXPECT_EQ(ModalSeam::leftOpen(), 0) << "a window the keys did not close";
}

}  // namespace

// F1 in every window after the program's first start in an empty folder: the
// start-up wrote the help pages, and each window's F1 shows its page, drawn
// in the program's help window.
#include "app/customer_list_form.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/customer_form.h"
#include "expenses/expense_form.h"
#include "expenses/expense_list_form.h"
#include "register/cheque_hk_report_form.h"

#include "tests/app/main_window_test.h"
#include "tests/support/help_answer.h"
#include "widgets/string_grid.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

// Starts the real payee list on a folder without help pages, then presses F1 there and in five
// windows built over it. An answer queued in ModalSeam before each key press reads the modal help
// window into a ShownHelp, which expectShown compares with the expected page, title and heading.
// The payee list stays alive throughout, since it is the parent handed to every other window.
class HelpKeys : public MainWindowTest {
protected:
    QString helpFolder() const { return QString::fromStdString(folder.file("db/help")); }
    // The help window showed exactly this page, drawn: its title and heading.
    void expectShown(const ShownHelp& shown, const QString& page, const QString& title, const QString& heading) {
        EXPECT_EQ(shown.windows, 1);
        // The whole list is compared, so a second file shown fails as surely as a wrong one.
        EXPECT_EQ(shown.files, QStringList{QDir(helpFolder()).filePath(page)});
        EXPECT_EQ(shown.windowTitle, title);
        EXPECT_TRUE(shown.text.contains(heading)) << shown.text.left(200).toStdString();
    }
};

TEST_F(HelpKeys, FirstStartWritesThePagesAndEveryWindowsF1ShowsOne) {
    // Proves that the pages read later were written by this start and not left from before.
    ASSERT_FALSE(QFileInfo::exists(helpFolder()));
    TCustomerListForm main(nullptr);
    main.show();
    // A start that gives up hides the window, which ends the wait early; the next assertion then
    // tells the two outcomes apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.started() || !main.isVisible(); }, 10000));
    ASSERT_TRUE(main.started());
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    ShownHelp shown;
    ModalSeam::answer(readingHelp(shown));
    QTest::keyClick(main.grid, Qt::Key_F1);
    expectShown(shown, QStringLiteral("index.htm"), QStringLiteral("收款人列表 — 說明"), QStringLiteral("收款人列表"));

    struct Window {
        const char* name;
        std::function<std::unique_ptr<TLForm>(QWidget*)> make;
        QString page, title, heading;
    };
    // Both preset windows share expense.htm and its heading, so only the window title tells their
    // rows apart.
    const Window windows[] = {
        {"payee editor", [](QWidget* o) { return std::make_unique<TCustomerForm>(o); }, QStringLiteral("insert.htm"),
         QStringLiteral("收款人資料 — 說明"), QStringLiteral("收款人資料")},
        {"preset list", [](QWidget* o) { return std::make_unique<TExpenseListForm>(o); }, QStringLiteral("expense.htm"),
         QStringLiteral("支出摘要 — 說明"), QStringLiteral("支出摘要列表和支出摘要資料")},
        {"preset editor", [](QWidget* o) { return std::make_unique<TExpenseForm>(o); }, QStringLiteral("expense.htm"),
         QStringLiteral("支出摘要 — 說明"), QStringLiteral("支出摘要列表和支出摘要資料")},
        {"cheque print", [](QWidget* o) { return std::make_unique<TChequeHKPrintForm>(o); },
         QStringLiteral("cheque.htm"), QStringLiteral("列印支票和支票格式 — 說明"), QStringLiteral("列印支票")},
        {"cheque report", [](QWidget* o) { return std::make_unique<TChequeHKReportForm>(o); },
         QStringLiteral("chequeReport.htm"), QStringLiteral("支票報表 — 說明"), QStringLiteral("支票報表")},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        // Fresh for each window, so the expected count of 1 never includes an earlier help window.
        ShownHelp shownHere;
        const std::unique_ptr<TLForm> form = window.make(&main);
        // Runs once showModal has the form open. The help answer must be queued before F1, and
        // close() lets showModal return.
        ModalSeam::answer([&](QDialog& w) {
            ModalSeam::answer(readingHelp(shownHere));
            pressKey(w, Qt::Key_F1);
            w.close();
        });
        form->showModal();
        expectShown(shownHere, window.page, window.title, window.heading);
    }

    // Set before close(), as no answer is queued for a closing question.
    main.closeWithoutAsking = true;
    main.close();
}

}  // namespace

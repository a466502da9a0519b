// F1 in every window after the program's first start in an empty folder: the
// start-up wrote the help pages, and each window asks the desktop (through
// the shell seam) to open its page, which exists.
#include "cheques/cheque_hk_print_form.h"
#include "cheques/customer_form.h"
#include "cheques/customer_list_form.h"
#include "cheques/expense_form.h"
#include "cheques/expense_list_form.h"
#include "records/cheque_hk_report_form.h"

#include "platform/shell_open.h"
#include "platform/string_grid.h"
#include "tests/cheques/main_window_test.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

// Puts a recorder in place of the desktop: each path a window asks to open is appended to the
// list, and the caller is told it succeeded, so no browser starts.
class HelpKeys : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ShellOpenSeam::setHandler([this](const QString& path) {
            opened << path;
            return true;
        });
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it has to go before the fixture does.
        ShellOpenSeam::setHandler({});
        MainWindowTest::TearDown();
    }
    QString helpFolder() const { return QDir(folder.path()).filePath(QStringLiteral("db/help")); }

    QStringList opened;
};

TEST_F(HelpKeys, FirstStartWritesThePagesAndEveryWindowsF1OpensOne) {
    ASSERT_FALSE(QFileInfo::exists(helpFolder()));
    TCustomerListForm main(nullptr);
    main.show();
    // Stops waiting also when the window disappears, so a failed start is reported by the next
    // assertion at once instead of after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.started() || !main.isVisible(); }, 10000));
    ASSERT_TRUE(main.started());
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

    QTest::keyClick(main.grid, Qt::Key_F1);
    ASSERT_EQ(opened, QStringList{QDir(helpFolder()).filePath(QStringLiteral("index.htm"))});
    // The recorder accepts any path, so only this check shows that the start-up really wrote the
    // page.
    EXPECT_TRUE(QFileInfo(opened.front()).isFile());

    struct Window {
        const char* name;
        std::function<std::unique_ptr<TLForm>(QWidget*)> make;
        QString page;
    };
    const Window windows[] = {
        {"payee editor", [](QWidget* o) { return std::make_unique<TCustomerForm>(o); }, QStringLiteral("insert.htm")},
        {"preset list", [](QWidget* o) { return std::make_unique<TExpenseListForm>(o); }, QStringLiteral("expense.htm")},
        {"preset editor", [](QWidget* o) { return std::make_unique<TExpenseForm>(o); }, QStringLiteral("expense.htm")},
        {"cheque print", [](QWidget* o) { return std::make_unique<TChequeHKPrintForm>(o); }, QStringLiteral("cheque.htm")},
        {"cheque report", [](QWidget* o) { return std::make_unique<TChequeHKReportForm>(o); },
         QStringLiteral("chequeReport.htm")},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        // Each window is compared with a list of exactly one path, so the previous window's must
        // be gone.
        opened.clear();
        const std::unique_ptr<TLForm> form = window.make(&main);
        // Set up before showModal, which returns only once the dialog is closed: the answer runs
        // while the dialog is open, presses F1 and then closes it.
        ModalSeam::answer([](QDialog& w) {
            pressKey(w, Qt::Key_F1);
            w.close();
        });
        form->showModal();
        ASSERT_EQ(opened, QStringList{QDir(helpFolder()).filePath(window.page)});
        EXPECT_TRUE(QFileInfo(opened.front()).isFile());
    }

    // Set before close(), so that the main window goes without a question that nothing here would
    // answer.
    main.closeWithoutAsking = true;
    main.close();
}

}  // namespace

// The settings window's keys and buttons open the windows of the upkeep tasks
// owned by it; help opens its page when it exists and says so when it does
// not; the version check with no server set ends without a window.
#include "settings/setting_form.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <QLabel>
#include <cstdlib>

#include "backup/backup_form.h"
#include "engine/ansi_codec.h"
#include "expenses/category_book.h"
#include "expenses/expense_list_form.h"
#include "store/cheque_layout.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "tests/support/help_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "transfer/import_form.h"
#include "ui/help_page.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/wide_controls.h"

namespace {

// Runs the base window set-up first and then checks that the test database opened. A failed
// ASSERT_TRUE in SetUp keeps the test body from running, so the bodies need no check of their own.
class SettingWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
    }
    TestDatabase db;
};

}  // namespace

TEST_F(SettingWindow, KeysOpenTheirWindowsOwnedByTheSettings) {
    struct Case {
        Qt::Key key;
        const char* window;
    };
    const Case cases[] = {
        {Qt::Key_F7, "ExpenseListForm"},
        {Qt::Key_F8, "ImportForm"},
        {Qt::Key_F9, "BackupForm"},
    };
    // Each key gets a settings window of its own, so the check for leftover child windows counts
    // what that key opened.
    for (const Case& c : cases) {
        TSettingForm form(nullptr);
        QString opened;
        bool commands = false;
        QWidget* owner = nullptr;
        // Answers are handed over before the windows they serve open. The outer one gets the
        // settings window and, before pressing the key, puts in the inner one for the window which
        // that key brings up.
        ModalSeam::answer([&](QDialog& w) {
            ModalSeam::answer([&](QDialog& inner) {
                // Name and parent are read here, while the window exists; after showModal it
                // should be gone.
                opened = inner.objectName();
                owner = inner.parentWidget();
                // For F8 and F9 the cast gives null, so commands stays false, as the comparison
                // with F7 below expects.
                if (auto* list = qobject_cast<TExpenseListForm*>(&inner)) commands = !list->selectionMode();
                inner.reject();
            });
            pressKey(w, c.key);
            // Closes the settings window itself once the inner one is rejected, so that showModal
            // can return.
            pressKey(w, Qt::Key_Escape);
        });
        form.showModal();
        EXPECT_EQ(opened, QString::fromLatin1(c.window));
        EXPECT_EQ(owner, &form) << c.window;
        EXPECT_EQ(commands, c.key == Qt::Key_F7) << c.window;  // the presets with their command panel
        // findChildren looks through all levels, so a window that was hidden but still owned by
        // the form would be found here.
        EXPECT_TRUE(form.findChildren<QDialog*>().isEmpty()) << c.window << " not freed";
    }
}

TEST_F(SettingWindow, HelpShowsItsPageOrSaysItIsMissing) {
    TSettingForm form(nullptr);
    QString said;
    ShownHelp shown;
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer([&](QDialog& info) {
            said = static_cast<TYesNoForm&>(info).msg->text();
            info.reject();
        });
        pressKey(w, Qt::Key_F1);  // no page yet
        QDir().mkpath(QFileInfo(helpPagePath(QStringLiteral("setting.htm"))).absolutePath());
        QFile page(helpPagePath(QStringLiteral("setting.htm")));
        // On failure this leaves the lambda alone, not the test; the macro is allowed here because
        // the lambda returns nothing.
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<h1>Settings</h1>");
        // Closing writes out the buffered text, so the second F1 reads a complete page.
        page.close();
        // The same key now leads to the help page instead of the message, so it needs an answer
        // that fills shown.
        ModalSeam::answer(readingHelp(shown));
        pressKey(w, Qt::Key_F1);
        form.versionButton->click();  // no server set: ends without a window
        pressKey(w, Qt::Key_Escape);
    });
    form.showModal();
    EXPECT_EQ(said, QStringLiteral("找不到說明檔."));
    EXPECT_EQ(shown.files, QStringList{helpPagePath(QStringLiteral("setting.htm"))});
    EXPECT_EQ(shown.text, QStringLiteral("Settings"));
}

// VELLARO_SCREENSHOTS=<folder>: the settings and import windows as the README shows them.
TEST_F(SettingWindow, Screenshots) {
    const char* folder = std::getenv("VELLARO_SCREENSHOTS");
    if (folder == nullptr) GTEST_SKIP() << "VELLARO_SCREENSHOTS not set";
    PayeeCategories::add(u"供應商");
    ExpenseCategories::add(u"雜項");
    ChequeHKSetup layout;
    // Kept in a named string so that the pointer from c_str stays valid until insertRecord has
    // run.
    const std::string name = AnsiCodec::fromWide(u"匯豐銀行");
    layout.name = name.c_str();
    insertRecord(theDatabase, layout);
    theDatabase.commit();
    TSettingForm settings(nullptr);
    settings.show();
    // Lets the event loop run for a moment, so the window is laid out and painted before it is
    // grabbed.
    QTest::qWait(50);
    EXPECT_TRUE(settings.grab().save(QString::fromUtf8(folder) + QStringLiteral("/settings_window.png")));
    TImportForm import(nullptr);
    import.expenseCategory->setText(QStringLiteral("雜項"));
    import.description->setText(QStringLiteral("貨款"));
    import.show();
    QTest::qWait(50);
    EXPECT_TRUE(import.grab().save(QString::fromUtf8(folder) + QStringLiteral("/import_window.png")));
}

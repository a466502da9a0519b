// Fixture for tests of the main window (the payee list) as the program runs
// it: the current directory is the test's temporary folder, so the program's
// "db" folder is its own, and the database is closed afterwards as the
// process ending would leave it.
#pragma once

#include <filesystem>

#include "app/customer_list_form.h"
#include "app/program_start.h"
#include "engine/ansi_codec.h"
#include "store/the_database.h"
#include "tests/support/message_answer.h"
#include "tests/support/window_test.h"
#include "widgets/string_grid.h"

#include <QLabel>

class MainWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override {
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
        std::filesystem::current_path(previous);
        WindowTest::TearDown();
    }
    // The texts a first start stores: an expense category and its preset.
    inline static const UpgradeTexts upgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"};
    // Data put into the program's database before the window starts, as an
    // earlier run of the program would have left it.
    template <class Fill>
    void prepare(Fill fill) {
        ASSERT_EQ(openProgramDatabase(std::filesystem::current_path().string()), OpenOutcome::Opened);
        upgradeSchema(upgradeTexts);
        fill();
        theDatabase.commit();
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    // Shows the window and waits until its start-up has run and the
    // whole-file check it starts has its answer, so that damage a test then
    // makes under the program is met by the reads and changes it tries.
    static void start(TCustomerListForm& form) {
        form.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.started() || !form.isVisible(); }, 20000));
        if (form.started()) {
            form.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
            EXPECT_TRUE(QTest::qWaitFor(
                [] { return !theDatabase.isOpen() || theDatabase.fileCheckFinished() || theDatabase.damageMet(); },
                20000));
        }
    }
    // Answers the next message or question with a key, keeping its text.
    static void answerNoting(QString& asked, Qt::Key key) { ModalSeam::answer(noteMessage(asked, key)); }
    // Closes the window answering "關閉系統?" with yes.
    static void closeAnsweringYes(TCustomerListForm& form) {
        QString asked;
        answerNoting(asked, Qt::Key_Y);
        QTest::keyClick(form.grid, Qt::Key_F12);
        EXPECT_EQ(asked, QStringLiteral("關閉系統?"));
        EXPECT_FALSE(form.isVisible());
    }

    std::filesystem::path previous;
};

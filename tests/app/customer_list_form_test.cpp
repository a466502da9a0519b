// The payee list window from start to close, driven by its keys and
// buttons, with its dialogs answered through the modal seam. Each test runs
// in a temporary current directory, so the program's "db" folder is its own.
#include "app/customer_list_form.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "app/program_start.h"
#include "backup/backup_file.h"
#include "backup/backup_form.h"
#include "backup/database_backup.h"
#include "cheques/customer_form.h"
#include "engine/ansi_codec.h"
#include "engine/cursor.h"
#include "platform/csv_file.h"
#include "platform/sheet_rows.h"
#include "register/cheque_hk_report_form.h"
#include "settings/setting_form.h"
#include "store/cheque_layout.h"
#include "store/column_widths.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/password.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/app/main_window_test.h"
#include "tests/support/child_process.h"
#include "tests/support/damage_under_program.h"
#include "tests/support/grid_cells.h"
#include "tests/support/message_answer.h"
#include "tests/support/opened_files.h"
#include "tests/support/save_dialog_answer.h"
#include "transfer/import_form.h"
#include "ui/login_form.h"
#include "ui/password_form.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/report_preview.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

namespace {

std::string fileBytes(const QString& path);

const UpgradeTexts upgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"};

class PayeeListWindow : public MainWindowTest {
protected:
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
    template <class T>
    dbReference<T> addNamed(const char* name) {
        T record;
        record.name = narrow.store(name);
        return insertRecord(theDatabase, record);
    }
    void addPayee(const char* number, const char16_t* name, dbReference<CustomerCategory> category = {},
                  dbReference<ChequeHKSetup> layout = {}) {
        Customer payee;
        payee.id = narrow.store(number);
        payee.name = wide.store(name);
        payee.category = category;
        payee.cheque = layout;
        insertRecord(theDatabase, payee);
    }
    // Payees 10001 陳大文 and 10002 李小龍 (listed first) of the category "Supplier".
    void prepareTwoSuppliers() {
        prepare([&] {
            addNamed<CustomerCategory>("Supplier");
            addPayee("10001", u"陳大文", NamedRows<CustomerCategory>::refAt(0));
            addPayee("10002", u"李小龍", NamedRows<CustomerCategory>::refAt(0));
        });
    }
    // The settings row asks for a backup at every exit (and, by default, daily).
    static void backUpAtEveryExit() {
        BackupSettings settings = readBackupSettings();
        settings.everytime = true;
        ASSERT_TRUE(writeBackupSettings(settings));
    }
    static void writeFile(const char* path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The archives in a folder, by name, in order.
    static QStringList archivesIn(const char* folder) {
        return QDir(QString::fromLatin1(folder)).entryList({QStringLiteral("*.kvb")}, QDir::Files, QDir::Name);
    }
    // Answers a start without its database file: notes what it tells, declines
    // the restore, and answers the question of a new database with a key.
    static void answerMissingDatabase(QString& told, QString& restore, QString& anew, Qt::Key anewKey) {
        ModalSeam::answer(noteMessage(told));
        answerNoting(restore, Qt::Key_N);
        answerNoting(anew, anewKey);
    }
    // Closes the window answering "關閉系統?" with yes; the one message shown
    // after that.
    static QString closeNotingMessage(TCustomerListForm& form) {
        QString asked, told;
        answerNoting(asked, Qt::Key_Y);
        ModalSeam::answer(noteMessage(told));
        QTest::keyClick(form.grid, Qt::Key_F12);
        EXPECT_EQ(asked, QStringLiteral("關閉系統?"));
        EXPECT_FALSE(form.isVisible());
        return told;
    }

    korvexBuffer narrow;
    korvexWBuffer wide;
};

}  // namespace

TEST_F(PayeeListWindow, FirstStartInAnEmptyFolder) {
    TCustomerListForm form(nullptr);
    start(form);  // no password is asked: an unanswered window fails the test
    ASSERT_TRUE(form.started());
    EXPECT_TRUE(std::filesystem::is_regular_file("db/Vellaro.kvx"));
    EXPECT_EQ(form.grid->rowCount(), 1);
    EXPECT_EQ(form.grid->cell(3, 0), QStringLiteral("收款人名稱"));
    ASSERT_EQ(form.expenseCategory->count(), 2);
    EXPECT_EQ(form.expenseCategory->itemText(0), QStringLiteral("所有"));
    EXPECT_EQ(form.expenseCategory->itemText(1), QStringLiteral("支出"));
    EXPECT_EQ(form.category->count(), 1);
    EXPECT_EQ(form.cheque->count(), 1);
    {
        dbCursor<AboutConfig> config;
        ASSERT_EQ(config.selectAll(), 1);
        EXPECT_EQ(config.get()->version, currentSchemaVersion);
    }
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, NoToTheCloseQuestionKeepsTheWindow) {
    TCustomerListForm form(nullptr);
    start(form);
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_N); });
    QTest::keyClick(form.grid, Qt::Key_F12);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.deleteAction->isEnabled());
    closeAnsweringYes(form);
}

// A second copy started while another process has the database open is told
// so and closes without asking; once that process is killed, a start succeeds.
TEST_F(PayeeListWindow, SecondCopyRefusedUntilTheFirstIsKilled) {
    const std::string here = std::filesystem::current_path().string();
    ChildSignal opened, never;
    const pid_t first = startChild([&] {
        if (openProgramDatabase(here) != OpenOutcome::Opened) return 1;
        opened.notify();
        never.await();
        return 0;
    });
    ASSERT_TRUE(opened.await());
    {
        TCustomerListForm form(nullptr);
        QString shown;
        ModalSeam::answer(noteMessage(shown));
        start(form);
        EXPECT_EQ(shown, QStringLiteral("資料庫不能同時開啟."));
        EXPECT_FALSE(form.started());
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(theDatabase.isOpen());
    }
    kill(first, SIGKILL);
    waitChild(first);
    TCustomerListForm form(nullptr);
    start(form);
    EXPECT_TRUE(form.started());
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, LoginWrongThenRight) {
    prepare([] {
        korvexCursor<AboutConfig> config(cursorForUpdate);
        ASSERT_EQ(config.selectAll(), 1);
        static const std::string stored = *hashPassword(u"right");
        config.get()->password = stored.c_str();
        config.update();
    });
    TCustomerListForm form(nullptr);
    QString shown, kept;
    ModalSeam::answer([](QDialog& w) {
        QTest::keyClicks(static_cast<TLoginForm&>(w).password, QStringLiteral("wrong"));
        pressKey(w, Qt::Key_Return);
    });
    ModalSeam::answer(noteMessage(shown));
    ModalSeam::answer([&](QDialog& w) {
        auto& login = static_cast<TLoginForm&>(w);
        kept = login.password->text();
        login.password->clear();
        QTest::keyClicks(login.password, QStringLiteral("right"));
        pressKey(w, Qt::Key_Return);
    });
    start(form);
    EXPECT_EQ(shown, QStringLiteral("密碼錯誤"));
    EXPECT_EQ(kept, QStringLiteral("wrong"));
    EXPECT_TRUE(form.started());
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, CancelledLoginEndsWithoutTheCloseQuestion) {
    prepare([] {
        korvexCursor<AboutConfig> config(cursorForUpdate);
        ASSERT_EQ(config.selectAll(), 1);
        config.get()->password = "abc";  // a plain value of an earlier version
        config.update();
    });
    TCustomerListForm form(nullptr);
    ModalSeam::answer([](QDialog& w) { w.close(); });
    start(form);  // "關閉系統?" would be an unanswered window
    EXPECT_FALSE(form.started());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.closeWithoutAsking);
}

// Damage in a file the start-up's upgrades are due to change (a layout record
// whose text lies outside it): every table is read before the first change,
// so nothing is written into the file; the user is told as for a file the
// open refuses and offered the restore; declined, the program closes without
// asking, the file as it was found.
TEST_F(PayeeListWindow, DamageFoundBeforeTheUpgradesIsToldAsADamagedFileAndWritesNothing) {
    static const char mark[] = "DAMAGED-LAYOUT-NAME";
    prepare([] {
        korvexCursor<AboutConfig> config(cursorForUpdate);
        ASSERT_EQ(config.selectAll(), 1);
        config.get()->version = 3;
        config.update();
        ChequeHKSetup layout;
        layout.name = mark;
        layout.cross = "OLD";
        insertRecord(theDatabase, layout);
    });
    {
        // The name is the record's first variable part, packed right after the
        // fixed part; its size in the pair at offset 12 is made far too large.
        std::fstream file("db/Vellaro.kvx", std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find(mark);
        ASSERT_NE(at, std::string::npos);
        const size_t record = at - ChequeHKSetup::dbDescriptor.fixedSize;
        const uint32_t size = 0x00FFFFFF;
        file.seekp(std::streamoff(record + 12));
        file.write(reinterpret_cast<const char*>(&size), sizeof size);
    }
    const std::string found = fileBytes(QStringLiteral("db/Vellaro.kvx"));
    TCustomerListForm form(nullptr);
    QString shown, offer;
    ModalSeam::answer(noteMessage(shown));
    answerNoting(offer, Qt::Key_N);
    start(form);
    EXPECT_EQ(shown, QStringLiteral("資料庫檔案已損壞, 不能開啟."));
    EXPECT_EQ(offer, QStringLiteral("要從備份檔修復資料庫嗎? 損壞的檔案會保留在資料夾內."));
    EXPECT_FALSE(theDatabase.isOpen());
    EXPECT_FALSE(form.started());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.closeWithoutAsking);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
}

// Damage that the list meets after the login (a payee's record chain cut,
// which hides the payees after it): the user is told the file is damaged and
// how to restore it, not shown a short or empty list as if complete; the
// window stays for the backup window's restore. No automatic backup of the
// damaged file takes a good archive's slot, daily or at exit, and the user
// is told why once.
TEST_F(PayeeListWindow, DamageMetWhileListingIsToldAndTheWindowStaysForARestore) {
    prepare([&] {
        addPayee("PAYEE-A", u"陳大文");
        addPayee("PAYEE-B", u"李小龍");
        addPayee("PAYEE-C", u"黃飛鴻");
        backUpAtEveryExit();
    });
    writeFile("db/Vellaro0.kvb", "good archive");
    {
        // The number is the record's first variable part, packed right
        // after the fixed part; the record's next link is its second word.
        std::fstream file("db/Vellaro.kvx", std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find("PAYEE-B");
        ASSERT_NE(at, std::string::npos);
        const uint32_t none = 0;
        file.seekp(std::streamoff(at - Customer::dbDescriptor.fixedSize + 4));
        file.write(reinterpret_cast<const char*>(&none), sizeof none);
    }
    // The start writes nothing into the file before its lists were read: a
    // copy kept at a restore is the file as it was found.
    const std::string found = fileBytes(QStringLiteral("db/Vellaro.kvx"));
    TCustomerListForm form(nullptr);
    QString shown, heldBack;
    ModalSeam::answer(noteMessage(shown));
    ModalSeam::answer(noteMessage(heldBack));
    start(form);
    EXPECT_EQ(shown, QStringLiteral("資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原."));
    EXPECT_EQ(heldBack, QStringLiteral("資料庫檔案已損壞, 所以沒有自動備份, 現有的備份檔沒有更改."));
    EXPECT_TRUE(form.started());
    EXPECT_EQ(form.grid->rowCount(), 1);  // no payee shown as if the list were whole
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
    closeAnsweringYes(form);  // the exit backup held back too, without a second word
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro0.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});
}

// Damage met in the list after a sound start (the file damaged under the
// program): the exit backup, due to write the next slot, is held back and the
// user told why; the archive in that slot stays as it was.
TEST_F(PayeeListWindow, DamageMetAfterTheStartHoldsTheExitBackupBack) {
    prepare([&] {
        addPayee("10001", u"陳大文");
        addPayee("10002", u"李小龍");
        backUpAtEveryExit();
    });
    TCustomerListForm form(nullptr);
    start(form);
    ASSERT_TRUE(form.started());
    ASSERT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});  // the day's backup
    writeFile("db/Vellaro1.kvb", "good archive");
    cutRecordChainAfterFirst<Customer>();
    QString shown;
    ModalSeam::answer(noteMessage(shown));
    form.id->setFocus();
    QTest::keyClick(form.id, Qt::Key_Return);  // lists again
    EXPECT_EQ(shown, QStringLiteral("資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原."));
    EXPECT_EQ(closeNotingMessage(form), QStringLiteral("資料庫檔案已損壞, 所以沒有自動備份, 現有的備份檔沒有更改."));
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro1.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), (QStringList{QStringLiteral("Vellaro0.kvb"), QStringLiteral("Vellaro1.kvb")}));
}

// A payee chain cut so that its table's row count and last row agree reads
// short without a word: the whole-file check made while the list is shown
// finds the payees on no chain, and the user is told as for damage met while
// listing; the exit backup is held back, and the file stays as it was found.
TEST_F(PayeeListWindow, ChainsCutToAgreeAreToldOnceTheCheckWhileShownFindsThem) {
    prepare([&] {
        addPayee("10001", u"陳大文");
        addPayee("10002", u"李小龍");
        addPayee("10003", u"黃飛鴻");
        BackupSettings settings = readBackupSettings();
        settings.everytime = true;
        settings.lastBackupDate = dbDateTime::current();  // the day's backup is made: the start copies nothing
        ASSERT_TRUE(writeBackupSettings(settings));
        // The list's widths stored (type 0): the start changes nothing.
        ASSERT_TRUE(addColumnWidths(0, {{1, 80}, {2, 80}}).done());
        cutRecordChainToAgree<Customer>();
    });
    writeFile("db/Vellaro0.kvb", "good archive");
    const std::string found = fileBytes(QStringLiteral("db/Vellaro.kvx"));
    TCustomerListForm form(nullptr);
    QString shown;
    ModalSeam::answer(noteMessage(shown));
    start(form);
    ASSERT_TRUE(form.started());
    EXPECT_EQ(form.grid->rowCount(), 2);  // the title and the one payee the chain still reaches
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shown, QStringLiteral("資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原."));
    EXPECT_EQ(closeNotingMessage(form), QStringLiteral("資料庫檔案已損壞, 所以沒有自動備份, 現有的備份檔沒有更改."));
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro0.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});
}

// The data folder removed while the window is open: each save (F2) is
// refused with a message and the payee is not listed as saved; a later save
// is refused too, never taken into the lost file, and so is the close's.
TEST_F(PayeeListWindow, SavesAfterTheDataFolderWasRemovedAreRefusedWithAMessage) {
    prepare([&] {
        addNamed<CustomerCategory>("Supplier");
        addPayee("10001", u"陳大文", NamedRows<CustomerCategory>::refAt(0));
    });
    TCustomerListForm form(nullptr);
    start(form);
    std::filesystem::remove_all("db");
    for (const char* number : {"10002", "10003"}) {
        QString told;
        ModalSeam::answer([&](QDialog& w) {
            auto* editor = qobject_cast<TCustomerForm*>(&w);
            ASSERT_NE(editor, nullptr);
            editor->id->setText(QString::fromLatin1(number));
            editor->name->setText(QStringLiteral("李小龍"));
            editor->expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
            ModalSeam::answer(noteMessage(told));
            pressKey(w, Qt::Key_F4);
        });
        QTest::keyClick(form.grid, Qt::Key_F2);
        EXPECT_EQ(told, QStringLiteral("資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原."))
            << number;
        EXPECT_EQ(column(*form.grid, 2), QStringList{QStringLiteral("10001")}) << number;
    }
    // The close's own save (the column widths) is refused and told alike.
    EXPECT_EQ(closeNotingMessage(form),
              QStringLiteral("資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原."));
}

// An older copy of the database file copied over it while the window is open
// (the same file written over, as a copy program does): the save after it is
// refused in the program's words and so is the close's; nothing more is
// written into the file, which stays the copy as it was written; and the exit
// backup, due to write a slot that holds an archive, is held back and the
// user told why.
TEST_F(PayeeListWindow, SavesAfterAnOlderCopyWasWrittenOverTheFileAreRefusedAndReplaceNoArchive) {
    prepare([&] {
        addNamed<CustomerCategory>("Supplier");
        addPayee("10001", u"陳大文", NamedRows<CustomerCategory>::refAt(0));
        backUpAtEveryExit();
    });
    TCustomerListForm form(nullptr);
    start(form);
    ASSERT_TRUE(form.started());
    ASSERT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});  // the day's backup
    const std::string older = fileBytes(QStringLiteral("db/Vellaro.kvx"));
    // Adds a payee through the editor (F2, F4); beforeSave runs while the
    // editor is open, and told, when given, notes the message the save shows.
    auto addThroughTheEditor = [&](const char* number, const std::function<void()>& beforeSave, QString* told) {
        ModalSeam::answer([&, number, told](QDialog& w) {
            auto* editor = qobject_cast<TCustomerForm*>(&w);
            ASSERT_NE(editor, nullptr);
            editor->id->setText(QString::fromLatin1(number));
            editor->name->setText(QStringLiteral("李小龍"));
            editor->expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
            beforeSave();
            if (told != nullptr) ModalSeam::answer(noteMessage(*told));
            pressKey(w, Qt::Key_F4);
        });
        QTest::keyClick(form.grid, Qt::Key_F2);
    };
    addThroughTheEditor(
        "10002", [] {}, nullptr);  // saved: the file moves on past the copy
    ASSERT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));
    ASSERT_NE(fileBytes(QStringLiteral("db/Vellaro.kvx")), older);
    writeFile("db/Vellaro1.kvb", "good archive");
    QString told;
    addThroughTheEditor(
        "10003", [&] { writeFile("db/Vellaro.kvx", older); },  // truncated and written: the same file
        &told);
    EXPECT_EQ(told, QStringLiteral("資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原."));
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older);
    // A later add is refused as it begins, before the editor opens.
    ModalSeam::answer(
        expectInfo(QStringLiteral("資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原.")));
    QTest::keyClick(form.grid, Qt::Key_F2);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older);
    // The close's own save (the column widths) is refused and told alike;
    // the exit backup is held back, and said to be.
    QString asked, refused, heldBack;
    answerNoting(asked, Qt::Key_Y);
    ModalSeam::answer(noteMessage(refused));
    ModalSeam::answer(noteMessage(heldBack));
    QTest::keyClick(form.grid, Qt::Key_F12);
    EXPECT_EQ(asked, QStringLiteral("關閉系統?"));
    EXPECT_EQ(refused, QStringLiteral("資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原."));
    EXPECT_EQ(heldBack, QStringLiteral("資料庫檔案已被移走或取代, 所以沒有自動備份, 現有的備份檔沒有更改."));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ModalSeam::unanswered(), 0);
    EXPECT_EQ(ModalSeam::pending(), 0);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro1.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), (QStringList{QStringLiteral("Vellaro0.kvb"), QStringLiteral("Vellaro1.kvb")}));
}

// The real program (the vellaro executable of this build) is killed with
// SIGKILL at several instants from its start on: while it opens and upgrades
// the database, fills the list, and while it stands idle. The next start
// lists every payee committed before.
TEST_F(PayeeListWindow, StartAfterKillShowsEveryCommittedPayee) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string program = (std::filesystem::path(self).parent_path().parent_path() / "vellaro").string();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " not built";
    prepare([&] {
        for (const char* n : {"10001", "10002", "10003", "10004", "10005"}) addPayee(n, u"陳大文");
    });
    for (int delayMs : {0, 30, 100, 250, 600, 1500, 3000}) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(useconds_t(delayMs) * 1000);
        kill(child, SIGKILL);
        ASSERT_EQ(waitChild(child), 128 + SIGKILL) << delayMs;
        TCustomerListForm form(nullptr);
        start(form);
        ASSERT_TRUE(form.started()) << delayMs;
        EXPECT_EQ(column(*form.grid, 2), (QStringList{"10005", "10004", "10003", "10002", "10001"})) << delayMs;
        closeAnsweringYes(form);
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
}

TEST_F(PayeeListWindow, OrderAndNumberSearch) {
    prepare([&] {
        for (const char* n : {"10001", "9", "10100", "2100", "500"}) addPayee(n, u"陳大文");
    });
    TCustomerListForm form(nullptr);
    start(form);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"9", "500", "2100", "10100", "10001"}));
    EXPECT_EQ(column(*form.grid, 3).value(0), QStringLiteral("陳大文"));
    EXPECT_TRUE(form.grid->rowSelected(1));

    form.id->setFocus();
    QTest::keyClicks(form.id, QStringLiteral("100"));
    QTest::keyClick(form.id, Qt::Key_Return);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"2100", "10100", "10001"}));
    EXPECT_EQ(form.id->text(), QString());  // emptied after the search
    form.FindBtn->click();
    EXPECT_EQ(form.grid->rowCount(), 6);

    QString shown;
    ModalSeam::answer(noteMessage(shown));
    QTest::keyClicks(form.id, QStringLiteral("1'"));
    form.FindBtn->click();
    EXPECT_EQ(shown, QStringLiteral("尋找不能輸入'字."));
    EXPECT_EQ(form.grid->rowCount(), 6);  // the list as it was
    form.id->clear();
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, CategoryAndLayoutFiltersPassOverNullReferences) {
    prepare([&] {
        const auto shops = addNamed<CustomerCategory>("Shops");
        const auto staff = addNamed<CustomerCategory>("Staff");
        ChequeHKSetup layout;
        layout.name = "HSBC";
        layout.cross = "XXXXXX";
        const auto hsbc = insertRecord(theDatabase, layout);
        addPayee("1", u"a", shops, hsbc);
        addPayee("2", u"b", staff, {});
        addPayee("3", u"c", {}, hsbc);
        addPayee("4", u"d", shops, {});
    });
    TCustomerListForm form(nullptr);
    start(form);
    EXPECT_EQ(column(*form.grid, 5), (QStringList{"", "HSBC", "", "HSBC"}));
    form.category->setCurrentIndex(2);  // Staff, the second category
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"2"}));
    form.category->setCurrentIndex(0);
    form.cheque->setCurrentIndex(1);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"3", "1"}));
    form.category->setCurrentIndex(1);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"1"}));
    form.cheque->setCurrentIndex(0);
    form.category->setCurrentIndex(0);
    EXPECT_EQ(form.grid->rowCount(), 5);
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, SelectAllThenF4DeletesOnlyTheListedPayees) {
    prepare([&] {
        const auto shops = addNamed<CustomerCategory>("Shops");
        addPayee("1", u"a", shops);
        addPayee("2", u"b");
        addPayee("3", u"c", shops);
    });
    TCustomerListForm form(nullptr);
    start(form);
    form.category->setCurrentIndex(1);
    ASSERT_EQ(form.grid->rowCount(), 3);
    QTest::keyClick(form.grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form.grid->selectedRowCount(), 2);
    QString asked;
    answerNoting(asked, Qt::Key_Y);
    QTest::keyClick(form.grid, Qt::Key_F4);
    EXPECT_EQ(asked, QStringLiteral("刪除收款人嗎?"));
    EXPECT_EQ(form.grid->rowCount(), 1);
    form.category->setCurrentIndex(0);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"2"}));

    // With nothing listed, F4 says so.
    form.id->setText(QStringLiteral("none"));
    form.FindBtn->click();
    QString shown;
    ModalSeam::answer(noteMessage(shown));
    QTest::keyClick(form.grid, Qt::Key_F4);
    EXPECT_EQ(shown, QStringLiteral("沒有選擇資料."));
    form.id->clear();
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, F7PrintsTheListedPayeesThroughThePreview) {
    prepare([&] {
        addPayee("1", u"陳大文");
        addPayee("2", u"李小龍");
    });
    TCustomerListForm form(nullptr);
    start(form);
    ModalSeam::answer([](QDialog& w) {
        auto& preview = static_cast<ReportPreview&>(w);
        const Report& report = preview.report();
        EXPECT_EQ(report.titleLines->front(), QStringLiteral("收款人列表"));
        EXPECT_EQ(report.orientation, QPageLayout::Landscape) << "the payee columns are wider than 700 pixels";
        ASSERT_TRUE(report.table);
        EXPECT_EQ(report.table->rows.size(), 3u);
        EXPECT_EQ(report.table->widthsPx[0], 0) << "the id column stays out";
        EXPECT_TRUE(report.table->rightAligned[7]);
        EXPECT_FALSE(report.table->rightAligned[6]);
        EXPECT_TRUE(preview.exportButton->isVisibleTo(&preview));
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F7);
    EXPECT_EQ(ModalSeam::pending(), 0);
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, ColumnWidthsSavedAtExitAndRestoredAtStart) {
    {
        TCustomerListForm form(nullptr);
        start(form);
        EXPECT_EQ(form.grid->colWidth(3), 200);
        form.grid->setColWidth(3, 260);
        form.grid->setColWidth(7, 0);
        closeAnsweringYes(form);
    }
    theDatabase.close();  // as the process ending and a new one starting
    theDatabase.setDataFolder("");
    TCustomerListForm form(nullptr);
    start(form);
    EXPECT_EQ(form.grid->colWidth(3), 260);
    EXPECT_EQ(form.grid->colWidth(7), 1);  // a stored width of 0 or less shows as 1
    EXPECT_EQ(form.grid->colWidth(2), 80);
    closeAnsweringYes(form);
}

// ---- the windows the list opens ----

TEST_F(PayeeListWindow, F2AddsThroughTheEditorAndRefusesANumberInUse) {
    prepare([&] {
        addNamed<CustomerCategory>("Supplier");
        addPayee("10001", u"陳大文", NamedRows<CustomerCategory>::refAt(0));
    });
    TCustomerListForm form(nullptr);
    start(form);
    QString refused;
    ModalSeam::answer([&](QDialog& w) {
        auto* editor = qobject_cast<TCustomerForm*>(&w);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->id->text(), QStringLiteral("10002"));  // the last payee's number plus one
        editor->id->setText(QStringLiteral("10001"));
        editor->name->setText(QStringLiteral("李小龍"));
        editor->expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
        ModalSeam::answer(noteMessage(refused));
        ModalSeam::answer([editor](QDialog& again) {  // the editor shown again after the refusal
            ASSERT_EQ(&again, editor);
            EXPECT_EQ(again.focusWidget(), editor->id);  // on the number that was refused
            EXPECT_EQ(editor->name->text(), QStringLiteral("李小龍"));
            editor->id->setText(QStringLiteral("10002"));
            pressKey(again, Qt::Key_F4);
        });
        pressKey(w, Qt::Key_F4);
    });
    QTest::keyClick(form.grid, Qt::Key_F2);
    EXPECT_EQ(refused, QStringLiteral("編號已存在."));
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));
    EXPECT_EQ(column(*form.grid, 3).first(), QStringLiteral("李小龍"));
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, F3RefusesANumberAnotherPayeeHasWithTheFocusOnIt) {
    prepareTwoSuppliers();
    TCustomerListForm form(nullptr);
    start(form);
    QString refused;
    ModalSeam::answer([&](QDialog& w) {
        auto& editor = static_cast<TCustomerForm&>(w);
        editor.name->setFocus();
        editor.id->setText(QStringLiteral("10001"));
        editor.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
        ModalSeam::answer(noteMessage(refused));
        ModalSeam::answer([&](QDialog& again) {
            EXPECT_EQ(again.focusWidget(), editor.id);
            editor.id->setText(QStringLiteral("10003"));
            pressKey(again, Qt::Key_F4);
        });
        pressKey(w, Qt::Key_F4);
    });
    QTest::keyClick(form.grid, Qt::Key_F3);  // the first row: 10002
    EXPECT_EQ(refused, QStringLiteral("編號已存在"));
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10003"), QStringLiteral("10001")}));
    closeAnsweringYes(form);
}

// A change refused at its save leaves nothing half written that a later
// commit (the close saves the column widths) could save.
TEST_F(PayeeListWindow, AChangeRefusedAtItsSaveLeavesThePayeeAsItWas) {
    prepareTwoSuppliers();
    TCustomerListForm form(nullptr);
    start(form);
    QString refused;
    ModalSeam::answer([&](QDialog& w) {
        auto& editor = static_cast<TCustomerForm&>(w);
        editor.id->setText(QStringLiteral("10001"));
        editor.name->setText(QStringLiteral("改了"));
        editor.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
        ModalSeam::answer(noteMessage(refused));
        ModalSeam::answer([](QDialog& again) { pressKey(again, Qt::Key_Escape); });
        pressKey(w, Qt::Key_F4);
    });
    QTest::keyClick(form.grid, Qt::Key_F3);  // the first row: 10002
    EXPECT_EQ(refused, QStringLiteral("編號已存在"));
    closeAnsweringYes(form);
    dbCursor<Customer> payees;
    ASSERT_EQ(payees.selectAll(), 2);
    std::set<std::u16string> names;
    do names.insert(wideText(payees.get()->name));
    while (payees.next() != nullptr);
    EXPECT_EQ(names, (std::set<std::u16string>{u"陳大文", u"李小龍"}));
}

// The deletion is saved as it is made, even when the list cannot be shown
// again afterwards (a number search holding "'" is refused).
TEST_F(PayeeListWindow, F4SavesTheDeletionWhenTheListThatFollowsIsRefused) {
    prepare([&] {
        addPayee("1", u"a");
        addPayee("2", u"b");
    });
    TCustomerListForm form(nullptr);
    start(form);
    ASSERT_EQ(form.grid->rowCount(), 3);
    form.id->setText(QStringLiteral("'"));
    QString asked, shown;
    answerNoting(asked, Qt::Key_Y);
    ModalSeam::answer(noteMessage(shown));
    QTest::keyClick(form.grid, Qt::Key_F4);  // the first row: 2
    EXPECT_EQ(asked, QStringLiteral("刪除收款人嗎?"));
    EXPECT_EQ(shown, QStringLiteral("尋找不能輸入'字."));
    theDatabase.rollback();  // what was not committed goes
    dbCursor<Customer> payees;
    ASSERT_EQ(payees.selectAll(), 1);
    EXPECT_STREQ(payees.get()->id, "1");
    theDatabase.commit();
    form.id->clear();
    closeAnsweringYes(form);
}

TEST_F(PayeeListWindow, F3ChangesTheSelectedPayeeAndF6OpensTheReport) {
    prepare([&] {
        addNamed<CustomerCategory>("Supplier");
        addPayee("10001", u"陳大文", NamedRows<CustomerCategory>::refAt(0));
    });
    TCustomerListForm form(nullptr);
    start(form);
    ModalSeam::answer([&](QDialog& w) {
        auto& editor = static_cast<TCustomerForm&>(w);
        EXPECT_EQ(editor.name->text(), QStringLiteral("陳大文"));
        editor.name->setText(QStringLiteral("陳大文有限公司"));
        editor.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
        pressKey(w, Qt::Key_F4);
    });
    QTest::keyClick(form.grid, Qt::Key_F3);
    EXPECT_EQ(column(*form.grid, 3), QStringList{QStringLiteral("陳大文有限公司")});

    bool reportShown = false;
    ModalSeam::answer([&](QDialog& w) {
        reportShown = qobject_cast<TChequeHKReportForm*>(&w) != nullptr;
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F6);
    EXPECT_TRUE(reportShown);
    closeAnsweringYes(form);
}

// The start-up backs up once a day into the data folder's next slot; the exit
// backs up when asked to, into the slot after it.
TEST_F(PayeeListWindow, StartUpAndExitBackups) {
    {
        TCustomerListForm form(nullptr);
        start(form);
        EXPECT_TRUE(std::filesystem::is_regular_file("db/Vellaro0.kvb"));
        BackupSettings settings = readBackupSettings();
        EXPECT_EQ(settings.totalBackup, 3);
        settings.everytime = true;
        ASSERT_TRUE(writeBackupSettings(settings));
        closeAnsweringYes(form);
        EXPECT_TRUE(std::filesystem::is_regular_file("db/Vellaro1.kvb"));
    }
    theDatabase.close();
    theDatabase.setDataFolder("");
    TCustomerListForm form(nullptr);
    start(form);  // the same day: no second start-up backup
    EXPECT_FALSE(std::filesystem::exists("db/Vellaro2.kvb"));
    closeAnsweringYes(form);
    EXPECT_TRUE(std::filesystem::is_regular_file("db/Vellaro2.kvb"));
}

// The database file gone (moved aside, deleted) and the user choosing a new,
// empty database: the start lays it out, and that run's automatic backups
// never take the place of an archive of the old one. Slots without an
// archive still get one.
TEST_F(PayeeListWindow, BackupsOfANewDatabaseReplaceNoArchive) {
    prepare([&] { addPayee("10001", u"陳大文"); });
    {
        TCustomerListForm form(nullptr);
        start(form);
        BackupSettings settings = readBackupSettings();
        settings.everytime = true;
        ASSERT_TRUE(writeBackupSettings(settings));
        closeAnsweringYes(form);  // Vellaro0.kvb by day, Vellaro1.kvb at exit
    }
    theDatabase.close();
    theDatabase.setDataFolder("");
    const std::string kept[] = {fileBytes(QStringLiteral("db/Vellaro0.kvb")),
                                fileBytes(QStringLiteral("db/Vellaro1.kvb"))};
    ASSERT_FALSE(kept[0].empty());
    std::filesystem::rename("db/Vellaro.kvx", "db/moved.kvx");
    TCustomerListForm form(nullptr);
    QString told, restore, anew;
    answerMissingDatabase(told, restore, anew, Qt::Key_Y);
    start(form);
    ASSERT_TRUE(form.started());
    EXPECT_TRUE(anew.startsWith(QStringLiteral("要用新的空白資料庫開始嗎?"))) << anew.toStdString();
    EXPECT_EQ(form.grid->rowCount(), 1);  // the new database
    BackupSettings settings = readBackupSettings();
    settings.everytime = true;
    settings.totalBackup = 2;
    ASSERT_TRUE(writeBackupSettings(settings));
    closeAnsweringYes(form);  // the new row's rotation: slot 0 by day, 1 at exit
    EXPECT_EQ(fileBytes(QStringLiteral("db/Vellaro0.kvb")), kept[0]);
    EXPECT_EQ(fileBytes(QStringLiteral("db/Vellaro1.kvb")), kept[1]);
}

// The database file gone while its archives stay (a mistaken delete): each
// start says so, names the newest archive and offers the restore; declining
// it and a new database, the user closes the program with nothing written, so
// day after day every archive survives. The restore then brings the payees
// back from the newest archive.
TEST_F(PayeeListWindow, MissingDatabaseCostsNoArchiveUntilTheUserStartsAnew) {
    prepare([&] { addPayee("10001", u"陳大文"); });
    auto startOn = [](int day) { TBackupForm::clock = [day] { return dbDateTime(2026, 12, day, 8, 0); }; };
    for (int day = 1; day <= 3; ++day) {  // Vellaro0.kvb, Vellaro1.kvb, Vellaro2.kvb
        startOn(day);
        TCustomerListForm form(nullptr);
        start(form);
        closeAnsweringYes(form);
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    ASSERT_EQ(archivesIn("db"), (QStringList{QStringLiteral("Vellaro0.kvb"), QStringLiteral("Vellaro1.kvb"),
                                             QStringLiteral("Vellaro2.kvb")}));
    // Slot 1 written last, as after a lowered slot count.
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int slot = 0; slot < 3; ++slot)
        std::filesystem::last_write_time("db/Vellaro" + std::to_string(slot) + ".kvb",
                                         now - std::chrono::hours(slot == 1 ? 1 : 10 + slot));
    writeFile("db/Vellaro9.kvb", "no archive, written last");  // never named as the newest archive
    std::map<QString, std::string> archives;
    for (const QString& name : archivesIn("db")) archives[name] = fileBytes(QStringLiteral("db/") + name);
    std::filesystem::remove("db/Vellaro.kvx");

    for (int day = 4; day <= 6; ++day) {
        SCOPED_TRACE(day);
        startOn(day);
        TCustomerListForm form(nullptr);
        QString told, restore, anew;
        answerMissingDatabase(told, restore, anew, Qt::Key_N);
        start(form);
        EXPECT_FALSE(form.started());
        EXPECT_FALSE(form.isVisible());
        const QStringList lines = told.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << told.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("資料庫檔案不存在, 但資料夾內有它的備份檔. 最新的備份檔是:"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Vellaro1.kvb ("))) << lines[1].toStdString();
        EXPECT_EQ(restore, QStringLiteral("要從備份檔修復資料庫嗎?"));
        EXPECT_TRUE(anew.startsWith(QStringLiteral("要用新的空白資料庫開始嗎?"))) << anew.toStdString();
        EXPECT_FALSE(std::filesystem::exists("db/Vellaro.kvx"));
        for (const auto& [name, bytes] : archives) EXPECT_TRUE(fileBytes(QStringLiteral("db/") + name) == bytes);
        EXPECT_EQ(archivesIn("db").size(), 4);
        theDatabase.setDataFolder("");
    }

    startOn(7);
    TCustomerListForm form(nullptr);
    QString done;
    ModalSeam::answer(noteMessage(done));
    ModalSeam::answer(pressing(Qt::Key_Y));
    answerSaveDialog(QDir::current().absoluteFilePath(QStringLiteral("db/Vellaro1.kvb")));
    ModalSeam::answer(noteMessage(done));
    start(form);
    TBackupForm::clock = [] { return dbDateTime::current(); };
    ASSERT_TRUE(form.started());
    EXPECT_EQ(done, QStringLiteral("修復完成."));
    EXPECT_EQ(column(*form.grid, 2), QStringList{QStringLiteral("10001")});
    closeAnsweringYes(form);
}

// What killed backups and restores left in the data folder goes at the next
// start whatever that start meets: a damaged file whose restore is declined,
// a missing one whose archives are kept, a cancelled login. A damaged file's
// kept copy stays.
TEST_F(PayeeListWindow, LeftoversOfKilledBackupsGoWhateverTheStartMeets) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended);
    const std::string leftovers[] = {
        "db/.vellaro-backup." + dead + ".aB3dE6",
        "db/.vellaro-database." + dead + ".aB3dE6",
        "db/.vellaro-database." + dead + ".aB3dE6.lock",
        "db/.vellaro-restore." + dead + ".aB3dE6",
    };
    const char* kept = "db/Vellaro-damaged-20261201-080000.kvx";
    QString told[3];
    struct Case {
        const char* what;
        std::function<void()> accident;
        std::function<void()> answers;
    };
    const Case cases[] = {
        {"a damaged file, the restore declined",
         [] { std::filesystem::resize_file("db/Vellaro.kvx", std::filesystem::file_size("db/Vellaro.kvx") / 2); },
         [] {
             ModalSeam::answer(pressing(Qt::Key_Escape));  // the reason
             ModalSeam::answer(pressing(Qt::Key_N));       // no restore
         }},
        {"a missing file, its archive kept", [] { std::filesystem::remove("db/Vellaro.kvx"); },
         [&] { answerMissingDatabase(told[0], told[1], told[2], Qt::Key_N); }},
        {"the login cancelled",
         [] {
             ASSERT_EQ(openProgramDatabase(std::filesystem::current_path().string()), OpenOutcome::Opened);
             {
                 korvexCursor<AboutConfig> config(cursorForUpdate);
                 ASSERT_EQ(config.selectAll(), 1);
                 config.get()->password = "abc";
                 config.update();
             }
             theDatabase.commit();
             theDatabase.close();
             theDatabase.setDataFolder("");
         },
         [] { ModalSeam::answer([](QDialog& w) { w.close(); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("db");
        prepare([&] { addPayee("10001", u"陳大文"); });
        writeFile("db/Vellaro0.kvb", "");
        {
            TBackupFile archive;
            setUpDatabaseArchive(archive);
            ASSERT_TRUE(archive.Backup({"db/Vellaro.kvx"}, "db/Vellaro0.kvb"));
        }
        c.accident();
        for (const std::string& name : leftovers) writeFile(name.c_str(), "left over");
        writeFile(kept, "kept damaged file");
        TCustomerListForm form(nullptr);
        c.answers();
        start(form);
        EXPECT_FALSE(form.started());
        for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(name)) << name;
        EXPECT_TRUE(std::filesystem::exists(kept));
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
}

// The database file damaged (cut to half): the start says so and offers a
// restore from an archive there and then; declined, it closes and leaves the
// file as it was, laying out no new database; accepted, the damaged file is
// kept under a name that says so, the restored one opens, and the archive
// stays as it was.
TEST_F(PayeeListWindow, DamagedDatabaseIsRestoredAtTheStart) {
    prepare([&] { addPayee("10001", u"陳大文"); });
    {
        TCustomerListForm form(nullptr);
        start(form);  // the day's backup: db/Vellaro0.kvb
        closeAnsweringYes(form);
    }
    theDatabase.close();
    theDatabase.setDataFolder("");
    const std::string archive = fileBytes(QStringLiteral("db/Vellaro0.kvb"));
    ASSERT_FALSE(archive.empty());
    const auto size = std::filesystem::file_size("db/Vellaro.kvx");
    std::filesystem::resize_file("db/Vellaro.kvx", size / 2);
    const std::string damaged = fileBytes(QStringLiteral("db/Vellaro.kvx"));
    auto files = [] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("db")) names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = files();

    QString reason, offer, done;
    {
        TCustomerListForm form(nullptr);
        ModalSeam::answer(noteMessage(reason));
        answerNoting(offer, Qt::Key_N);
        start(form);
        EXPECT_FALSE(form.started());
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_EQ(reason, QStringLiteral("資料庫檔案已損壞, 不能開啟."));
    EXPECT_EQ(offer, QStringLiteral("要從備份檔修復資料庫嗎? 損壞的檔案會保留在資料夾內."));
    EXPECT_EQ(fileBytes(QStringLiteral("db/Vellaro.kvx")), damaged);
    EXPECT_EQ(files(), before);

    TCustomerListForm form(nullptr);
    ModalSeam::answer(noteMessage(reason));
    answerNoting(offer, Qt::Key_Y);
    answerSaveDialog(QDir::current().absoluteFilePath(QStringLiteral("db/Vellaro0.kvb")));
    ModalSeam::answer(noteMessage(done));
    start(form);
    ASSERT_TRUE(form.started());
    EXPECT_EQ(column(*form.grid, 2), QStringList{QStringLiteral("10001")});
    const QStringList lines = done.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("修復完成. 損壞的資料庫檔案另存為:"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Vellaro-damaged-"))) << lines[1].toStdString();
    EXPECT_EQ(fileBytes(QStringLiteral("db/") + lines[1]), damaged);
    EXPECT_EQ(fileBytes(QStringLiteral("db/Vellaro0.kvb")), archive);
    closeAnsweringYes(form);
}

// An archive damaged on its disk, chosen at the start's offer to restore a
// damaged database: the user is told in the program's words why it does not
// restore (the archive's own text after them), the database file stays as it
// was, and the offer comes again.
TEST_F(PayeeListWindow, ADamagedArchiveChosenAtTheStartIsToldInTheProgramsWords) {
    prepare([&] {
        for (int i = 0; i < 200; ++i) addPayee(("P" + std::to_string(10000 + i)).c_str(), u"陳大文");
    });
    {
        TBackupFile archive;
        setUpDatabaseArchive(archive);
        ASSERT_TRUE(archive.Backup({"db/Vellaro.kvx"}, "db/good.kvb"));
    }
    std::filesystem::resize_file("db/Vellaro.kvx", std::filesystem::file_size("db/Vellaro.kvx") / 2);
    const std::string damaged = fileBytes(QStringLiteral("db/Vellaro.kvx"));
    const std::string good = fileBytes(QStringLiteral("db/good.kvb"));
    struct Case {
        const char* what;
        std::string archive;
    };
    std::string altered = good;
    for (size_t at = good.size() / 2; at < good.size() / 2 + 200; ++at) altered[at] = char(altered[at] ^ 0x5A);
    const Case cases[] = {
        {"halved", good.substr(0, good.size() / 2)},
        {"altered", altered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("db/chosen.kvb", c.archive);
        QString reason, why, failed, again;
        TCustomerListForm form(nullptr);
        ModalSeam::answer(noteMessage(reason));
        ModalSeam::answer(pressing(Qt::Key_Y));
        answerSaveDialog(QDir::current().absoluteFilePath(QStringLiteral("db/chosen.kvb")));
        ModalSeam::answer(noteMessage(why));
        ModalSeam::answer(noteMessage(failed));
        answerNoting(again, Qt::Key_N);
        start(form);
        EXPECT_FALSE(form.started());
        const QStringList lines = why.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 2) << why.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("備份檔"))) << why.toStdString();
        EXPECT_EQ(failed, QStringLiteral("修復失敗."));
        EXPECT_EQ(again, QStringLiteral("要從備份檔修復資料庫嗎? 損壞的檔案會保留在資料夾內."));
        EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == damaged);
        theDatabase.setDataFolder("");
    }
}

namespace {

std::string fileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The password set, changed and removed through F8's settings window; each
// next start asks for the password that was stored last, or for none.
TEST_F(PayeeListWindow, SettingsPasswordIsAskedAtTheNextStart) {
    struct Step {
        const char16_t* login;  // typed at start; null: no login window may appear
        bool cancel;            // the password window closed with Esc first
        const char16_t* old;    // null: the old-password entry must be hidden
        const char16_t* next;   // the new password, typed twice
    };
    const Step steps[] = {
        {nullptr, true, nullptr, u"secret1"},
        {u"secret1", false, u"secret1", u""},
        {nullptr, false, nullptr, u"abc"},
        {u"abc", false, u"abc", u"abc"},
    };
    for (const Step& step : steps) {
        const std::u16string label = step.next;
        if (step.login)
            ModalSeam::answer([&](QDialog& w) {
                QTest::keyClicks(static_cast<TLoginForm&>(w).password, QString::fromStdU16String(step.login));
                pressKey(w, Qt::Key_Return);
            });
        TCustomerListForm form(nullptr);
        start(form);
        ASSERT_TRUE(form.started());
        const std::string before = storedPassword();
        QString shown;
        ModalSeam::answer([&](QDialog& settings) {
            auto& menu = static_cast<TSettingForm&>(settings);
            if (step.cancel) {
                ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Escape); });
                menu.passwordButton->click();
                EXPECT_EQ(storedPassword(), before);
            }
            ModalSeam::answer([&](QDialog& w) {
                auto& window = static_cast<TPasswordForm&>(w);
                EXPECT_EQ(window.oldPassword->isHidden(), step.old == nullptr);
                if (step.old) QTest::keyClicks(window.oldPassword, QString::fromStdU16String(step.old));
                QTest::keyClicks(window.newPassword, QString::fromStdU16String(step.next));
                QTest::keyClicks(window.verifyPassword, QString::fromStdU16String(step.next));
                window.okButton->click();
            });
            ModalSeam::answer(noteMessage(shown));
            menu.passwordButton->click();
            pressKey(settings, Qt::Key_Escape);
        });
        QTest::keyClick(form.grid, Qt::Key_F8);
        EXPECT_EQ(shown, QStringLiteral("密碼已成功更改."));
        const std::string stored = storedPassword();
        if (label.empty()) {
            EXPECT_EQ(stored, "");
        } else {
            EXPECT_EQ(stored.substr(0, 1), std::string(1, passwordHashMark));  // hashed, never the text
            EXPECT_TRUE(passwordMatches(stored, label));
        }
        closeAnsweringYes(form);
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
}

// The export writes the rows the list shows (after its filter) from the titles
// on, without the object ids; an existing file is replaced only after a yes;
// the database file is refused; an export just after an import in the same
// window holds the payees imported; after the settings window the list refills.
TEST_F(PayeeListWindow, SettingsExportWritesTheShownRowsAndTheListRefills) {
    prepare([&] {
        addNamed<CustomerCategory>("Supplier");
        addNamed<ChequeHKSetup>("HSBC");
        addPayee("1", u"陳大文");
        addPayee("2", u"李小龍");
        addPayee("3", u"陳小明");
    });
    OpenedFiles opened;
    const QString file = path(QStringLiteral("payees.xls"));
    const QString csv = path(QStringLiteral("more.csv"));
    const QString afterImport = path(QStringLiteral("after-import.xls"));
    ASSERT_EQ(writeCsv({{u"4", u"陳二"}, {u"5", u"黃五"}}, csv.toStdString()), "");
    TCustomerListForm form(nullptr);
    start(form);
    form.name->setText(QStringLiteral("陳"));
    form.FindBtn->click();
    ASSERT_EQ(form.grid->rowCount(), 3);
    TextRows shown;
    for (int r = 0; r < form.grid->rowCount(); ++r) {
        shown.emplace_back();
        for (int c = 1; c < form.grid->colCount(); ++c) shown.back().push_back(form.grid->wideCell(c, r));
        while (!shown.back().empty() && shown.back().back().empty()) shown.back().pop_back();
    }
    std::vector<QString> asked;
    auto answering = [&](Qt::Key key) {
        return [&asked, key](QDialog& w) {
            asked.push_back(static_cast<TYesNoForm&>(w).msg->text());
            pressKey(w, key);
        };
    };
    ModalSeam::answer([&](QDialog& settings) {
        auto& menu = static_cast<TSettingForm&>(settings);
        answerSaveDialog(file);
        ModalSeam::answer(answering(Qt::Key_Y));  // open it?
        menu.V2Button1->click();
        EXPECT_EQ(opened, QStringList{file});
        const std::string written = fileBytes(file);

        answerSaveDialog(file);
        ModalSeam::answer(answering(Qt::Key_N));  // replace it? no
        menu.V2Button1->click();
        EXPECT_EQ(fileBytes(file), written);

        answerSaveDialog(QString::fromUtf8(theDatabase.filePath()));
        ModalSeam::answer(answering(Qt::Key_Escape));
        menu.V2Button1->click();

        // An import from here adds a payee the list shows afterwards.
        ModalSeam::answer([&](QDialog& w) {
            auto& import = static_cast<TImportForm&>(w);
            import.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
            answerSaveDialog(csv);
            ModalSeam::answer(answering(Qt::Key_Escape));
            pressKey(w, Qt::Key_F8);
            pressKey(w, Qt::Key_Escape);
        });
        pressKey(settings, Qt::Key_F8);
        // Exported now, the list holds it (under the list's filter).
        answerSaveDialog(afterImport);
        ModalSeam::answer(answering(Qt::Key_N));  // open it? no
        menu.V2Button1->click();
        pressKey(settings, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    EXPECT_EQ(asked,
              (std::vector<QString>{QStringLiteral("已成功匯出資料, 開啟嗎?"), QStringLiteral("檔案存在, 取代它嗎?"),
                                    QStringLiteral("不能輸出到資料庫檔案."), QStringLiteral("資料已成功輸入."),
                                    QStringLiteral("已成功匯出資料, 開啟嗎?")}));
    TextRows rows;
    ASSERT_EQ(readSheetRows(file.toStdString(), rows), "");
    EXPECT_EQ(rows, shown);
    ASSERT_EQ(readSheetRows(afterImport.toStdString(), rows), "");
    std::vector<std::u16string> names;
    for (const auto& row : rows) names.push_back(row.size() > 2 ? row[2] : std::u16string());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"收款人名稱", u"陳二", u"陳小明", u"陳大文"}));
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"4", "3", "1"}));  // refilled, newest number first
    closeAnsweringYes(form);
}

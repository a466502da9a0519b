// The payee list window from start to close, driven by its keys and
// buttons, with its dialogs answered through the modal seam. Each test runs
// in a temporary current directory, so the program's "db" folder is its own.
#include "app/customer_list_form.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstddef>
#include <cstring>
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
#include "cheques/cheque_hk_print_form.h"
#include "cheques/customer_form.h"
#include "engine/ansi_codec.h"
#include "engine/cursor.h"
#include "engine/file_header.h"
#include "platform/csv_file.h"
#include "platform/sheet_rows.h"
#include "register/cheque_hk_report_form.h"
#include "settings/setting_form.h"
#include "store/cheque_layout.h"
#include "store/column_widths.h"
#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/password.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/app/main_window_test.h"
#include "tests/support/allocation_limit.h"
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

// What the user is told when an automatic backup is held back for damage: it
// says how to restore too, as the damage message does.
QString damagedHeldBack() {
    return QStringLiteral(
        "資料庫檔案已損壞, 所以沒有自動備份, 現有的備份檔沒有更改. 請到設定的備份視窗按執行修復, 從備份檔還原.");
}

class PayeeListWindow : public MainWindowTest {
protected:
    // The same as a run of the program leaves it: ended without closing the
    // database, so the file stays marked dirty (the next open recovers it).
    template <class Fill>
    void prepareLeftByARun(Fill fill) {
        const std::string here = std::filesystem::current_path().string();
        const pid_t run = startChild([&] {
            if (openProgramDatabase(here) != OpenOutcome::Opened) return 1;
            upgradeSchema(upgradeTexts);
            fill();
            theDatabase.commit();
            return 0;
        });
        ASSERT_EQ(waitChild(run), 0);
    }
    // Three payees whose chain is cut to agree with its count, the list's
    // widths stored (so the start changes nothing) and "good archive" as
    // db/Vellaro0.kvb; with the day's backup due, or made already and one
    // asked for at every exit. The database file's bytes.
    std::string prepareThreePayeesCutToAgree(bool dailyBackupDue) {
        prepare([&] {
            addPayee("10001", u"陳大文");
            addPayee("10002", u"李小龍");
            addPayee("10003", u"黃飛鴻");
            BackupSettings settings = readBackupSettings();  // the row: a daily backup, due
            if (!dailyBackupDue) {
                settings.everytime = true;
                settings.lastBackupDate = dbDateTime::current();
                ASSERT_TRUE(writeBackupSettings(settings));
            }
            ASSERT_TRUE(addColumnWidths(0, {{1, 80}, {2, 80}}).done());
            cutRecordChainToAgree<Customer>();
        });
        writeFile("db/Vellaro0.kvb", "good archive");
        return fileBytes(QStringLiteral("db/Vellaro.kvx"));
    }
    // The archive Vellaro0.kvb of the database file as it is now, beside it.
    static void archiveBeside() {
        TBackupFile archive;
        setUpDatabaseArchive(archive);
        ASSERT_TRUE(archive.Backup({"db/Vellaro.kvx"}, "db/Vellaro0.kvb"));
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
    // The day's backups start on the day given.
    static void startOn(int day) {
        TBackupForm::clock = [day] { return dbDateTime(2026, 12, day, 8, 0); };
    }
    // A start and a close on each day from first to last, each making the
    // day's backup.
    static void runOnDays(int first, int last) {
        for (int day = first; day <= last; ++day) {
            startOn(day);
            TCustomerListForm form(nullptr);
            start(form);
            closeAnsweringYes(form);
            theDatabase.close();
            theDatabase.setDataFolder("");
        }
    }
    // The archives of a folder by name, with their bytes.
    static std::map<QString, std::string> archivesWithBytes(const std::string& folder) {
        std::map<QString, std::string> archives;
        for (const QString& name : archivesIn(folder.c_str()))
            archives[name] = fileBytes(QString::fromStdString(folder + "/") + name);
        return archives;
    }
    // A start on the day without the database file, the restore and a new
    // database declined: the program closes and nothing is written (no
    // database file; the folder's archives as kept, byte for byte). What the
    // start told.
    static QString declinedMissingStartOn(int day, const std::string& folder,
                                          const std::map<QString, std::string>& kept) {
        startOn(day);
        TCustomerListForm form(nullptr);
        QString told, restore, anew;
        answerMissingDatabase(told, restore, anew, Qt::Key_N);
        start(form);
        EXPECT_FALSE(form.started());
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(restore, QStringLiteral("要從備份檔修復資料庫嗎?"));
        EXPECT_TRUE(anew.startsWith(QStringLiteral("要用新的空白資料庫開始嗎?"))) << anew.toStdString();
        EXPECT_FALSE(std::filesystem::exists("db/Vellaro.kvx"));
        EXPECT_EQ(archivesWithBytes(folder), kept);
        theDatabase.setDataFolder("");
        return told;
    }
    // A start on the day without the database file, restored from archive
    // at the start's offer: the payee 10001 is listed again.
    static void restoredStartOn(int day, const QString& archive) {
        startOn(day);
        TCustomerListForm form(nullptr);
        QString done;
        ModalSeam::answer(noteMessage(done));
        ModalSeam::answer(pressing(Qt::Key_Y));
        answerSaveDialog(archive);
        ModalSeam::answer(noteMessage(done));
        start(form);
        TBackupForm::clock = [] { return dbDateTime::current(); };
        ASSERT_TRUE(form.started());
        EXPECT_EQ(done, QStringLiteral("修復完成."));
        EXPECT_EQ(column(*form.grid, 2), QStringList{QStringLiteral("10001")});
        closeAnsweringYes(form);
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

    // What the program says when the database file is lost (removed or
    // moved away, or another file in its place) and it cannot do act.
    static QString lostFileText(LostFile what, LostFileAct act) {
        return QString::fromUtf8(::lostFileMessage(what, act));
    }
    // Closes the window answering "關閉系統?" with yes, once its database file
    // was replaced: the close saves nothing into it, and the exit backup is
    // held back and said to be, once; every window shown was answered.
    static void closeWithTheExitBackupHeldBack(TCustomerListForm& form) {
        QString asked, heldBack;
        answerNoting(asked, Qt::Key_Y);
        ModalSeam::answer(noteMessage(heldBack));
        QTest::keyClick(form.grid, Qt::Key_F12);
        EXPECT_EQ(asked, QStringLiteral("關閉系統?"));
        EXPECT_EQ(heldBack, lostFileText(LostFile::replaced, LostFileAct::automaticBackup));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ModalSeam::unanswered(), 0);
        EXPECT_EQ(ModalSeam::pending(), 0);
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

// A second copy started while another process has the database open, in
// the program's access type or in any other (one that cannot share the file
// refuses the open itself), is told so and closes without asking; once that
// process is killed, a start succeeds.
TEST_F(PayeeListWindow, SecondCopyRefusedUntilTheFirstIsKilled) {
    const std::string here = std::filesystem::current_path().string();
    prepare([] {});
    for (const auto access : {dbDatabase::accessReadWrite, dbDatabase::accessReadOnly, dbDatabase::accessConcurrentRead,
                              dbDatabase::accessConcurrentUpdate}) {
        SCOPED_TRACE("the first process's access type " + std::to_string(int(access)));
        ChildSignal opened, never;
        const pid_t first = startChild([&] {
            // The program itself, or another user of its file.
            dbDatabase other(access);
            const bool open = access == dbDatabase::accessReadWrite
                                  ? openProgramDatabase(here) == OpenOutcome::Opened
                                  : other.open(programDatabaseName, (here + "/db/Vellaro.kvx").c_str());
            if (!open) return 1;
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
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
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
// is told once: by the day's backup held back, whose words say how to
// restore too, or, with that backup made already, by the damage's own words.
TEST_F(PayeeListWindow, DamageMetWhileListingIsToldOnceAndTheWindowStaysForARestore) {
    struct Case {
        bool dailyBackupDue;
        QString told;
    };
    const Case cases[] = {
        {true, damagedHeldBack()},
        {false, QString::fromUtf8(damagedDatabaseMessage())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dailyBackupDue);
        std::filesystem::remove_all("db");
        prepare([&] {
            addPayee("PAYEE-A", u"陳大文");
            addPayee("PAYEE-B", u"李小龍");
            addPayee("PAYEE-C", u"黃飛鴻");
            backUpAtEveryExit();
            if (!c.dailyBackupDue) {
                BackupSettings settings = readBackupSettings();
                settings.lastBackupDate = dbDateTime::current();
                ASSERT_TRUE(writeBackupSettings(settings));
            }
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
        QString shown;
        ModalSeam::answer(noteMessage(shown));
        start(form);
        EXPECT_EQ(shown, c.told);
        EXPECT_EQ(ModalSeam::unanswered(), 0) << "told twice";
        EXPECT_TRUE(form.started());
        EXPECT_EQ(form.grid->rowCount(), 1);  // no payee shown as if the list were whole
        EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
        if (c.dailyBackupDue) {
            closeAnsweringYes(form);  // the exit backup held back too, without a second word
        } else {
            QString asked, heldBack;
            answerNoting(asked, Qt::Key_Y);
            ModalSeam::answer(noteMessage(heldBack));
            QTest::keyClick(form.grid, Qt::Key_F12);
            EXPECT_EQ(heldBack, damagedHeldBack());
        }
        EXPECT_EQ(ModalSeam::unanswered(), 0);
        EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
        EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro0.kvb")) == "good archive");
        EXPECT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
        ModalSeam::reset();
    }
}

// A file as a run of the program leaves it (marked dirty) and then found
// damaged, by the start's reading before its upgrades or by the list: the
// copy a restore keeps is the file as the start found it, byte for byte; the
// close before the restore writes nothing into it, the dirty mark included.
TEST_F(PayeeListWindow, AKeptDamagedCopyIsTheFileAsTheStartFoundItByteForByte) {
    struct Road {
        const char* what;
        int32_t storedVersion;                               // below the current one, the upgrades are due
        std::function<QString(TCustomerListForm&)> restore;  // the message that names the kept copy
    };
    const Road roads[] = {
        {"found before the upgrades, restored at the start", 3,
         [](TCustomerListForm& form) {
             QString reason, done;
             ModalSeam::answer(noteMessage(reason));
             ModalSeam::answer(pressing(Qt::Key_Y));
             answerSaveDialog(QDir::current().absoluteFilePath(QStringLiteral("db/good.kvb")));
             ModalSeam::answer(noteMessage(done));
             start(form);
             EXPECT_EQ(reason, QStringLiteral("資料庫檔案已損壞, 不能開啟."));
             EXPECT_TRUE(form.started());
             return done;
         }},
        {"met while listing, restored in the backup window", currentSchemaVersion,
         [](TCustomerListForm& form) {
             QString shown, kept;
             ModalSeam::answer(noteMessage(shown));
             start(form);
             EXPECT_EQ(shown, QString::fromUtf8(damagedDatabaseMessage()));
             std::vector<int> ended;
             TBackupForm::endProcess = [&](int code) { ended.push_back(code); };
             {
                 TBackupForm backup(&form);
                 answerSaveDialog(QDir::current().absoluteFilePath(QStringLiteral("db/good.kvb")));
                 ModalSeam::answer(pressing(Qt::Key_Y));  // replace the database?
                 ModalSeam::answer(noteMessage(kept));
                 ModalSeam::answer(expectInfo(QStringLiteral("修復完成. 請重新執行程式.")));
                 backup.restoreClick();
             }
             TBackupForm::endProcess = {};
             EXPECT_EQ(ended, std::vector<int>{0});
             return kept;
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        std::filesystem::remove_all("db");
        prepareLeftByARun([&] {
            for (const char* number : {"PAYEE-A", "PAYEE-B", "PAYEE-C"}) addPayee(number, u"陳大文");
            {
                korvexCursor<AboutConfig> config(cursorForUpdate);
                if (config.selectAll() != 1) _exit(2);
                config.get()->version = road.storedVersion;
                config.update();
            }
            theDatabase.commit();
            TBackupFile archive;
            setUpDatabaseArchive(archive);
            if (!archive.Backup({"db/Vellaro.kvx"}, "db/good.kvb")) _exit(3);
            cutRecordChainAfterFirst<Customer>();
        });
        const std::string found = fileBytes(QStringLiteral("db/Vellaro.kvx"));
        ASSERT_EQ(found.at(offsetof(dbFileHeader, dirty)), 1);
        TCustomerListForm form(nullptr);
        const QStringList lines = road.restore(form).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Vellaro-damaged-"))) << lines[1].toStdString();
        EXPECT_TRUE(fileBytes(QStringLiteral("db/") + lines[1]) == found) << "the kept copy is not the file as found";
        if (theDatabase.isOpen()) closeAnsweringYes(form);  // a restore in the window ends the program
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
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
    EXPECT_EQ(closeNotingMessage(form), damagedHeldBack());
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro1.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), (QStringList{QStringLiteral("Vellaro0.kvb"), QStringLiteral("Vellaro1.kvb")}));
}

// A payee chain cut so that its table's row count and last row agree reads
// short without a word: the whole-file check made while the list is shown
// finds the payees on no chain, and the user is told as for damage met while
// listing; the exit backup is held back, and the file stays as it was found.
TEST_F(PayeeListWindow, ChainsCutToAgreeAreToldOnceTheCheckWhileShownFindsThem) {
    const std::string found = prepareThreePayeesCutToAgree(false);
    TCustomerListForm form(nullptr);
    QString shown;
    ModalSeam::answer(noteMessage(shown));
    start(form);
    ASSERT_TRUE(form.started());
    EXPECT_EQ(form.grid->rowCount(), 2);  // the title and the one payee the chain still reaches
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(shown, QStringLiteral("資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原."));
    EXPECT_EQ(closeNotingMessage(form), damagedHeldBack());
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro0.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});
}

// The same damage found first by the day's backup, which makes the check
// before it copies the file: the one message the user gets says the file is
// damaged and how to restore it, not only that no backup was made.
TEST_F(PayeeListWindow, DamageTheDaysBackupFindsFirstIsToldWithHowToRestore) {
    const std::string found = prepareThreePayeesCutToAgree(true);
    TCustomerListForm form(nullptr);
    QString shown;
    ModalSeam::answer(noteMessage(shown));
    start(form);
    ASSERT_TRUE(form.started());
    EXPECT_EQ(shown, damagedHeldBack());
    closeAnsweringYes(form);  // and nothing told a second time
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == found);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro0.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), QStringList{QStringLiteral("Vellaro0.kvb")});
}

// The data folder removed while the window is open: each save (F2) is
// refused with a message and the payee is not listed as saved; a later save
// is refused too, never taken into the lost file; the close tries none.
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
        EXPECT_EQ(told, lostFileText(LostFile::gone, LostFileAct::save)) << number;
        EXPECT_EQ(column(*form.grid, 2), QStringList{QStringLiteral("10001")}) << number;
    }
    closeAnsweringYes(form);
}

// An older copy of the database file copied over it while the window is open
// (the same file written over, as a copy program does): the save after it is
// refused in the program's words, and a later one as it begins; nothing more
// is written into the file, which stays the copy as it was written; and the exit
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
    // The editor's save reads the payee's category first, which is refused:
    // nothing more can be read or saved.
    EXPECT_EQ(told, lostFileText(LostFile::replaced, LostFileAct::access));
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older);
    // A later add is refused as it begins, as it reads before the editor
    // opens: no change was made yet.
    ModalSeam::answer(expectInfo(lostFileText(LostFile::replaced, LostFileAct::access)));
    QTest::keyClick(form.grid, Qt::Key_F2);
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older);
    closeWithTheExitBackupHeldBack(form);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro1.kvb")) == "good archive");
    EXPECT_EQ(archivesIn("db"), (QStringList{QStringLiteral("Vellaro0.kvb"), QStringLiteral("Vellaro1.kvb")}));
}

// Another database (of another folder, with more saves than this one)
// copied over the open database file, as a copy program does it (the same
// file written over): the backup by hand (執行備份) is refused with the reason
// before a file is chosen, a setting changed is refused in the program's
// words; nothing is written into the file, and the exit backup, due to
// write the one slot whose archive holds this database, is held back and the
// user told why: the archive stays byte for byte the good one.
TEST_F(PayeeListWindow, AnotherDatabaseCopiedOverTheFileIsRefusedAndReplacesNoArchive) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directory(here / "elsewhere");
    ASSERT_EQ(openProgramDatabase((here / "elsewhere").string()), OpenOutcome::Opened);
    upgradeSchema(upgradeTexts);
    for (const char* number : {"20001", "20002", "20003", "20004", "20005"}) {
        addPayee(number, u"黃飛鴻");
        theDatabase.commit();
    }
    theDatabase.close();
    theDatabase.setDataFolder("");
    const std::string another = fileBytes(QStringLiteral("elsewhere/db/Vellaro.kvx"));
    std::filesystem::create_directory(here / "backups");
    prepare([&] {
        addPayee("10001", u"陳大文");
        BackupSettings settings = readBackupSettings();
        settings.everytime = true;
        settings.totalBackup = 1;  // every automatic backup writes slot 0
        settings.path = (here / "backups").string();
        settings.backupPath = true;
        ASSERT_TRUE(writeBackupSettings(settings));
    });
    TCustomerListForm form(nullptr);
    start(form);
    ASSERT_TRUE(form.started());
    ASSERT_EQ(archivesIn("backups"), QStringList{QStringLiteral("Vellaro0.kvb")});  // the day's backup
    const std::string good = fileBytes(QStringLiteral("backups/Vellaro0.kvb"));
    // More saves than this one: its commit stamp is ahead, not behind.
    const auto stampOf = [](const std::string& bytes) {
        uint32_t stamp = 0;
        memcpy(&stamp, bytes.data() + dbCommitStampOffset, sizeof stamp);
        return stamp;
    };
    ASSERT_GT(stampOf(another), stampOf(fileBytes(QStringLiteral("db/Vellaro.kvx"))));
    // The copy is made while the backup window is open, as the user would
    // then press 執行備份; a setting changed there cannot be stored as it
    // closes. The list is not read again after the settings window: nothing
    // changed in it, and the read would be refused and told a second time.
    QString byHand, windowSettings;
    ModalSeam::answer([&](QDialog& settings) {
        ModalSeam::answer([&](QDialog& backup) {
            writeFile("db/Vellaro.kvx", another);    // truncated and written: the same file
            ModalSeam::answer(noteMessage(byHand));  // and no file dialog
            static_cast<TBackupForm&>(backup).BackupBtn->click();
            static_cast<TBackupForm&>(backup).everyday->click();
            ModalSeam::answer(noteMessage(windowSettings));
            pressKey(backup, Qt::Key_Escape);
        });
        pressKey(settings, Qt::Key_F9);
        pressKey(settings, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    EXPECT_EQ(byHand, lostFileText(LostFile::replaced, LostFileAct::backup));
    EXPECT_EQ(windowSettings, lostFileText(LostFile::replaced, LostFileAct::save));
    closeWithTheExitBackupHeldBack(form);
    EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == another);
    EXPECT_TRUE(fileBytes(QStringLiteral("backups/Vellaro0.kvb")) == good);
    EXPECT_EQ(archivesIn("backups"), QStringList{QStringLiteral("Vellaro0.kvb")});
}

// The accidents that leave the open database file no longer the one the
// program opened, each made while the list is shown; what the program says
// of each. Before the window starts, older holds the file's bytes (the
// start's day backup saves after them).
namespace {
struct LostFileAccident {
    const char* what;
    std::function<void(const std::string& older)> make;
    LostFile lost;
    bool readsRefused;  // written over in place: every transaction is refused
};
std::vector<LostFileAccident> lostFileAccidents() {
    namespace fs = std::filesystem;
    const std::string file = "db/Vellaro.kvx";
    return {
        {"moved away", [=](const std::string&) { fs::rename(file, "moved.kvx"); }, LostFile::gone, false},
        {"removed", [=](const std::string&) { fs::remove(file); }, LostFile::gone, false},
        {"another file put in its place",
         [=](const std::string&) {
             fs::copy_file(file, "db/copy.kvx");
             fs::rename("db/copy.kvx", file);
         },
         LostFile::replaced, false},
        {"an older copy written over it",
         [=](const std::string& older) { std::ofstream(file, std::ios::binary | std::ios::trunc) << older; },
         LostFile::replaced, true},
        {"another database written over it",
         [=](const std::string&) {
             std::string another = fileBytes(QString::fromStdString(file));
             another[dbFileIdentityOffset] = char(another[dbFileIdentityOffset] ^ 0x5A);
             std::ofstream(file, std::ios::binary | std::ios::trunc) << another;
         },
         LostFile::replaced, true},
    };
}
}  // namespace

// The database file lost under the shown list, as each accident leaves it:
// the program says what happened and what to do, and never that a change was
// not saved where the user made none. F5 on a payee and the print window
// closed as it opened (a file written over refuses the payee's read, and says
// that it cannot be read); the backup window opens (F8, F9), its 執行備份
// refused in its words, and closes as it opened without a word, as does the
// settings window; the close says once that the exit backup was held back.
// No window is left unanswered.
TEST_F(PayeeListWindow, ALostDatabaseFileIsToldForWhatHappenedAndNeverAsAChangeNotSaved) {
    for (const LostFileAccident& accident : lostFileAccidents()) {
        SCOPED_TRACE(accident.what);
        std::filesystem::remove_all("db");
        prepare([&] {
            addPayee("10001", u"陳大文");
            backUpAtEveryExit();
        });
        const std::string older = fileBytes(QStringLiteral("db/Vellaro.kvx"));
        TCustomerListForm form(nullptr);
        start(form);
        ASSERT_TRUE(form.started());
        form.grid->clearRowSelection();
        form.grid->setRowSelected(1, true);
        accident.make(older);

        // Every window: its name or its message, in order; each closed with
        // Esc (the close question answered yes), the settings window after F9.
        QStringList said;
        std::function<void(QDialog&)> noting = [&](QDialog& w) {
            ModalSeam::answer(noting);
            if (auto* message = qobject_cast<TYesNoForm*>(&w)) {
                said << message->msg->text();
                pressKey(w, said.back() == QStringLiteral("關閉系統?") ? Qt::Key_Y : Qt::Key_Escape);
                return;
            }
            said << QString::fromLatin1(w.metaObject()->className());
            if (qobject_cast<TSettingForm*>(&w) != nullptr) pressKey(w, Qt::Key_F9);
            if (auto* backup = qobject_cast<TBackupForm*>(&w)) {
                EXPECT_TRUE(backup->RestoreBtn->isEnabled());
                // Settings a file written over cannot give are off, and the
                // window says why.
                EXPECT_EQ(backup->everyday->isEnabled(), !accident.readsRefused);
                EXPECT_EQ(backup->missingLabel->isVisible(), accident.readsRefused);
                if (accident.readsRefused) {
                    EXPECT_TRUE(
                        backup->missingLabel->text().endsWith(lostFileText(accident.lost, LostFileAct::backup)));
                }
                backup->BackupBtn->click();
            }
            pressKey(w, Qt::Key_Escape);
        };
        ModalSeam::answer(noting);
        QTest::keyClick(form.grid, Qt::Key_F5);
        QTest::keyClick(form.grid, Qt::Key_F8);
        QTest::keyClick(form.grid, Qt::Key_F12);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ModalSeam::unanswered(), 0);
        ModalSeam::reset();

        const auto text = [&](LostFileAct act) { return lostFileText(accident.lost, act); };
        const bool unreadable = accident.readsRefused;
        QStringList expected;
        expected << (unreadable ? text(LostFileAct::access) : QStringLiteral("TChequeHKPrintForm"));
        expected << QStringLiteral("TSettingForm") << QStringLiteral("TBackupForm") << text(LostFileAct::backup);
        expected << QStringLiteral("關閉系統?") << text(LostFileAct::automaticBackup);
        EXPECT_EQ(said, expected) << said.join(QLatin1Char('\n')).toStdString();
        for (const QString& message : said)
            EXPECT_FALSE(message.contains(QStringLiteral("這次的變更沒有儲存"))) << message.toStdString();
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
}

// The database file lost under the shown list, as each accident leaves it:
// the backup window opens (F8, F9) and its 執行修復 puts the archive's file in
// place and ends the program. A file found at the database's name that is
// not the one opened (another file, or a copy written over it) is kept under
// a name that says so; one that is gone leaves nothing to keep.
TEST_F(PayeeListWindow, TheRestoreStaysReachableOnceTheDatabaseFileIsLost) {
    const QString archive = QDir::current().absoluteFilePath(QStringLiteral("good.kvb"));
    for (const LostFileAccident& accident : lostFileAccidents()) {
        SCOPED_TRACE(accident.what);
        std::filesystem::remove_all("db");
        std::filesystem::remove(archive.toStdString());
        prepare([&] { addPayee("10001", u"陳大文"); });
        const std::string older = fileBytes(QStringLiteral("db/Vellaro.kvx"));
        {
            TBackupFile backup;
            setUpDatabaseArchive(backup);
            ASSERT_TRUE(backup.Backup({"db/Vellaro.kvx"}, archive.toStdString()));
        }
        TCustomerListForm form(nullptr);
        start(form);
        ASSERT_TRUE(form.started());
        accident.make(older);
        const std::string found = fileBytes(QStringLiteral("db/Vellaro.kvx"));  // empty when gone

        std::vector<int> ended;
        TBackupForm::endProcess = [&](int code) { ended.push_back(code); };
        QString kept, done;
        ModalSeam::answer([&](QDialog& settings) {
            ModalSeam::answer([&](QDialog& w) {
                auto* backup = qobject_cast<TBackupForm*>(&w);
                ASSERT_NE(backup, nullptr) << "no backup window";
                answerSaveDialog(archive);
                ModalSeam::answer(pressing(Qt::Key_Y));  // replace the database?
                if (accident.lost == LostFile::replaced) ModalSeam::answer(noteMessage(kept));
                ModalSeam::answer(noteMessage(done));
                backup->RestoreBtn->click();
            });
            pressKey(settings, Qt::Key_F9);
            // The program ends here; with the end stubbed, the list reads the
            // closed database again after the settings window.
            ModalSeam::answer(pressing(Qt::Key_Escape));
            pressKey(settings, Qt::Key_Escape);
        });
        QTest::keyClick(form.grid, Qt::Key_F8);
        TBackupForm::endProcess = {};
        EXPECT_EQ(ModalSeam::unanswered(), 0);
        ModalSeam::reset();
        EXPECT_EQ(ended, std::vector<int>{0});
        EXPECT_EQ(done, QStringLiteral("修復完成. 請重新執行程式."));
        EXPECT_FALSE(theDatabase.isOpen());
        EXPECT_TRUE(fileBytes(QStringLiteral("db/Vellaro.kvx")) == older) << "the archive's file in place";
        const QStringList keptFiles =
            QDir(QStringLiteral("db")).entryList({QStringLiteral("Vellaro-*.kvx")}, QDir::Files, QDir::Name);
        if (accident.lost == LostFile::replaced) {
            const QStringList lines = kept.split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 2) << kept.toStdString();
            EXPECT_EQ(lines[0], QStringLiteral("原來在資料庫位置的檔案另存為:"));
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Vellaro-unopened-"))) << lines[1].toStdString();
            EXPECT_EQ(keptFiles, QStringList{lines[1]});
            EXPECT_TRUE(fileBytes(QStringLiteral("db/") + lines[1]) == found) << "the file found there, as found";
        } else {
            EXPECT_TRUE(keptFiles.isEmpty());
        }
        theDatabase.setDataFolder("");
    }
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

// A save the file has no room for (its space used up: the engine's limit
// lowered here to the first bitmap page's reach, which the indexes fill) is
// told as a full file with what to do, never as damage: no restore is
// offered, nothing is noted against the file, the list stays as it was, and
// the same payee saves once there is room.
TEST_F(PayeeListWindow, ASaveTheFullFileHasNoRoomForIsToldAsAFullFile) {
    prepareTwoSuppliers();
    TCustomerListForm form(nullptr);
    start(form);
    auto fillEditor = [](QDialog& w) {
        auto& editor = static_cast<TCustomerForm&>(w);
        editor.id->setText(QStringLiteral("10003"));
        editor.name->setText(QStringLiteral("張三"));
        editor.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
        pressKey(w, Qt::Key_F4);
    };
    QString told;
    {
        const AllocationLimit full(dbBytesPerBitmapPage);
        ModalSeam::answer([&](QDialog& w) {
            ModalSeam::answer(noteMessage(told));
            fillEditor(w);
        });
        QTest::keyClick(form.grid, Qt::Key_F2);
    }
    EXPECT_EQ(told, QString::fromUtf8(fullDatabaseMessage()));
    EXPECT_FALSE(theDatabase.damageMet());
    EXPECT_FALSE(theDatabase.fileFailureMet());
    EXPECT_EQ(column(*form.grid, 2), (QStringList{QStringLiteral("10002"), QStringLiteral("10001")}));

    ModalSeam::answer(fillEditor);
    QTest::keyClick(form.grid, Qt::Key_F2);
    EXPECT_EQ(column(*form.grid, 2).first(), QStringLiteral("10003"));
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
    runOnDays(1, 3);  // Vellaro0.kvb, Vellaro1.kvb, Vellaro2.kvb
    ASSERT_EQ(archivesIn("db"), (QStringList{QStringLiteral("Vellaro0.kvb"), QStringLiteral("Vellaro1.kvb"),
                                             QStringLiteral("Vellaro2.kvb")}));
    // Slot 1 written last, as after a lowered slot count.
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int slot = 0; slot < 3; ++slot)
        std::filesystem::last_write_time("db/Vellaro" + std::to_string(slot) + ".kvb",
                                         now - std::chrono::hours(slot == 1 ? 1 : 10 + slot));
    writeFile("db/Vellaro9.kvb", "no archive, written last");  // never named as the newest archive
    const std::map<QString, std::string> archives = archivesWithBytes("db");
    ASSERT_EQ(archives.size(), 4u);
    std::filesystem::remove("db/Vellaro.kvx");

    for (int day = 4; day <= 6; ++day) {
        SCOPED_TRACE(day);
        const QString told = declinedMissingStartOn(day, "db", archives);
        const QStringList lines = told.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << told.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("資料庫檔案不存在, 但資料夾內有它的備份檔. 最新的備份檔是:"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Vellaro1.kvb ("))) << lines[1].toStdString();
    }
    restoredStartOn(7, QDir::current().absoluteFilePath(QStringLiteral("db/Vellaro1.kvb")));
}

// What a start says when the database file is missing from a data folder the
// program ran in, and no archive of it lies there.
QString missingWithoutArchiveHere() {
    return QStringLiteral(
        "資料庫檔案不存在, 資料夾內也沒有它的備份檔, 但這個資料夾以前用過本程式. "
        "備份檔可能在你設定的備份位置 (例如另一個磁碟或 USB 記憶體), 請從那裡修復.");
}

// The database file gone while its archives lie in a backup folder elsewhere
// (the data folder holds only what the program leaves there): each start says
// so, naming where backups may be, and lays out nothing until the user
// chooses; declined, nothing is written, so no backup of an empty database
// can later take those archives' slots. The restore from that folder then
// brings the payees back.
TEST_F(PayeeListWindow, MissingDatabaseWhoseArchivesLieElsewhereIsAskedForAtEveryStart) {
    const std::string elsewhere = (std::filesystem::current_path() / "elsewhere").string();
    std::filesystem::create_directory(elsewhere);
    prepare([&] {
        addPayee("10001", u"陳大文");
        BackupSettings settings = readBackupSettings();
        settings.backupPath = true;
        settings.path = elsewhere;
        ASSERT_TRUE(writeBackupSettings(settings));
    });
    runOnDays(1, 2);  // Vellaro0.kvb and Vellaro1.kvb, elsewhere
    const std::map<QString, std::string> archives = archivesWithBytes(elsewhere);
    ASSERT_EQ(archives.size(), 2u);
    std::filesystem::remove("db/Vellaro.kvx");

    for (int day = 3; day <= 4; ++day) {
        SCOPED_TRACE(day);
        EXPECT_EQ(declinedMissingStartOn(day, elsewhere, archives), missingWithoutArchiveHere());
        EXPECT_TRUE(archivesIn("db").isEmpty());
    }
    restoredStartOn(5, QString::fromStdString(elsewhere + "/Vellaro1.kvb"));
}

// The database file gone while its archives lie in a backup folder elsewhere,
// and the user starting anew (as warned), then ticking that folder again in
// the new database's backup window: the day's backups that follow reach the
// old database's slots, and ask before each replaces its archive, starting on
// no. Declined, the archive stays byte for byte and the slot is skipped (the
// rotation goes on); accepted, the new database's backup takes its place.
TEST_F(PayeeListWindow, AutomaticBackupsAskBeforeTheyReplaceAnotherDatabasesArchive) {
    const std::string elsewhere = (std::filesystem::current_path() / "elsewhere").string();
    std::filesystem::create_directory(elsewhere);
    prepare([&] {
        for (int n = 0; n < 20; ++n) addPayee(std::to_string(10001 + n).c_str(), u"陳大文");
        BackupSettings settings = readBackupSettings();
        settings.backupPath = true;
        settings.path = elsewhere;
        ASSERT_TRUE(writeBackupSettings(settings));
    });
    runOnDays(1, 3);  // Vellaro0.kvb, Vellaro1.kvb and Vellaro2.kvb, elsewhere
    const std::map<QString, std::string> old = archivesWithBytes(elsewhere);
    ASSERT_EQ(old.size(), 3u);
    std::filesystem::remove("db/Vellaro.kvx");
    {
        startOn(4);
        TCustomerListForm form(nullptr);
        QString told, restore, anew;
        answerMissingDatabase(told, restore, anew, Qt::Key_Y);
        start(form);
        ASSERT_TRUE(form.started());
        EXPECT_EQ(form.grid->rowCount(), 1);  // the new, empty database
        // Its backup folder: the old one, ticked again.
        ModalSeam::answer([&](QDialog& settings) {
            ModalSeam::answer([&](QDialog& w) {
                auto& backup = static_cast<TBackupForm&>(w);
                backup.backupPath->click();
                backup.path->setText(QString::fromStdString(elsewhere));
                pressKey(w, Qt::Key_Escape);
            });
            pressKey(settings, Qt::Key_F9);
            pressKey(settings, Qt::Key_Escape);
        });
        QTest::keyClick(form.grid, Qt::Key_F8);
        EXPECT_TRUE(readBackupSettings().backupPath);
        closeAnsweringYes(form);
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    EXPECT_EQ(archivesWithBytes(elsewhere), old);
    struct Day {
        int day;
        Qt::Key answer;
        const char* slot;
        bool keptAnother;  // the slot still holds the old database's archive
        int nextSlot;
    };
    for (const Day& d :
         {Day{5, Qt::Key_Escape, "Vellaro1.kvb", true, 2}, Day{6, Qt::Key_Y, "Vellaro2.kvb", false, 0}}) {
        SCOPED_TRACE(d.day);
        startOn(d.day);
        TCustomerListForm form(nullptr);
        QString asked;
        answerNoting(asked, d.answer);
        start(form);
        ASSERT_TRUE(form.started());
        EXPECT_EQ(asked, QStringLiteral("自動備份要取代的檔案是另一個資料庫的備份檔:\n") +
                             QString::fromStdString(elsewhere + "/" + d.slot) +
                             QStringLiteral("\n取代它嗎? 按否會保留它, 這次不在那裡自動備份."));
        EXPECT_EQ(archiveHoldsAnotherDatabase(elsewhere + "/" + d.slot), d.keptAnother);
        EXPECT_EQ(readBackupSettings().lastBackup, d.nextSlot);
        closeAnsweringYes(form);
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    TBackupForm::clock = [] { return dbDateTime::current(); };
    const std::map<QString, std::string> now = archivesWithBytes(elsewhere);
    EXPECT_TRUE(now.at(QStringLiteral("Vellaro0.kvb")) == old.at(QStringLiteral("Vellaro0.kvb")));
    EXPECT_TRUE(now.at(QStringLiteral("Vellaro1.kvb")) == old.at(QStringLiteral("Vellaro1.kvb"))) << "declined";
    EXPECT_FALSE(now.at(QStringLiteral("Vellaro2.kvb")) == old.at(QStringLiteral("Vellaro2.kvb"))) << "accepted";
}

// Each thing the program leaves in its data folder shows that it ran there
// before: a missing database file is then told and asked for, never laid out
// new without a word. Declined, nothing is written. A first start, in an
// empty folder, asks nothing.
TEST_F(PayeeListWindow, EachTraceOfAnEarlierRunMakesAMissingDatabaseAQuestion) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    struct Case {
        const char* what;
        std::string trace;  // a file made in the data folder; empty: none
        bool asked;
    };
    const Case cases[] = {
        {"the help pages", "db/help/index.htm", true},
        {"the database's lock file", "db/Vellaro.kvx.lock", true},
        {"a damaged file's kept copy", "db/Vellaro-damaged-20261201-080000.kvx", true},
        {"an archive that is damaged", "db/Vellaro0.kvb", true},
        {"a killed backup's temporary file", "db/.vellaro-backup." + std::to_string(ended) + ".aB3dE6", true},
        {"nothing: a first start", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("db");
        std::filesystem::create_directory("db");
        if (!c.trace.empty()) {
            std::filesystem::create_directories(std::filesystem::path(c.trace).parent_path());
            writeFile(c.trace.c_str(), "left by an earlier run");
        }
        TCustomerListForm form(nullptr);
        QString told, restore, anew;
        if (c.asked) answerMissingDatabase(told, restore, anew, Qt::Key_N);
        start(form);
        EXPECT_EQ(form.started(), !c.asked);
        EXPECT_EQ(std::filesystem::exists("db/Vellaro.kvx"), !c.asked);
        if (c.asked) {
            EXPECT_EQ(told, missingWithoutArchiveHere());
        } else {
            closeAnsweringYes(form);
        }
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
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

// A file the open refuses for a reason a restore may mend, with an archive
// beside it: a newer program's file (format 99.0), or a folder in the file's
// place (an open failure of no class of its own). The start says what
// happened and offers the restore; declined, nothing changes; accepted, the
// file is kept under a name that says why it did not open. A file of another
// format, or one without an archive beside it, is told and left alone.
TEST_F(PayeeListWindow, AFileTheOpenRefusesIsOfferedTheRestoreWhereOneMayMendIt) {
    auto put = [](size_t offset, int32_t value) {
        std::fstream file("db/Vellaro.kvx", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(offset));
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // What stands at the database's name: a file's bytes, or a folder's marker.
    auto identity = [](const std::string& path) {
        return std::filesystem::is_directory(path) ? "folder: " + fileBytes(QString::fromStdString(path + "/marker"))
                                                   : fileBytes(QString::fromStdString(path));
    };
    struct Case {
        const char* what;
        std::function<void()> accident;
        bool archiveBeside;
        const char* told;    // the start's words, the first line of its message
        bool engineText;     // the engine's text follows on a line of its own
        const char* keptAs;  // the kept copy's name begins so; null: no restore offered
    };
    const Case cases[] = {
        {"a newer program's file", [&] { put(offsetof(dbFileHeader, majorVersion), 99); }, true,
         "資料庫檔案是較新版本的程式建立的, 這個版本不能開啟. 請使用較新版本的程式.", false, "Vellaro-newer-"},
        {"a folder in the file's place",
         [] {
             std::filesystem::remove("db/Vellaro.kvx");
             std::filesystem::create_directory("db/Vellaro.kvx");
             writeFile("db/Vellaro.kvx/marker", "mine");
         },
         true, "資料庫開啟錯誤.", true, "Vellaro-unopened-"},
        {"a newer program's file without an archive beside it", [&] { put(offsetof(dbFileHeader, majorVersion), 99); },
         false, "資料庫檔案是較新版本的程式建立的, 這個版本不能開啟. 請使用較新版本的程式.", false, nullptr},
        {"a file of another format", [&] { put(offsetof(dbFileHeader, mode), 0); }, true,
         "資料庫檔案不是本程式的格式, 不能開啟. 請把它移到別的資料夾, 再開啟程式.", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("db");
        prepare([&] { addPayee("10001", u"陳大文"); });
        if (c.archiveBeside) archiveBeside();
        c.accident();
        const std::string found = identity("db/Vellaro.kvx");
        auto startAnswering = [&](bool restore) {
            TCustomerListForm form(nullptr);
            QString told, offer, done;
            ModalSeam::answer(noteMessage(told));
            if (c.keptAs != nullptr) answerNoting(offer, restore ? Qt::Key_Y : Qt::Key_N);
            if (restore) {
                answerSaveDialog(QDir::current().absoluteFilePath(QStringLiteral("db/Vellaro0.kvb")));
                ModalSeam::answer(noteMessage(done));
            }
            start(form);
            const QStringList lines = told.split(QLatin1Char('\n'));
            EXPECT_EQ(lines.front(), QString::fromUtf8(c.told)) << told.toStdString();
            EXPECT_EQ(lines.size(), c.engineText ? 2 : 1) << told.toStdString();
            if (c.keptAs != nullptr) {
                EXPECT_EQ(offer, QStringLiteral("要從備份檔修復資料庫嗎? 原來的檔案會保留在資料夾內."));
            }
            EXPECT_EQ(form.started(), restore);
            if (restore) {
                EXPECT_EQ(column(*form.grid, 2), QStringList{QStringLiteral("10001")});
                closeAnsweringYes(form);
            }
            theDatabase.closeIfOpened();
            theDatabase.setDataFolder("");
            return done;
        };
        startAnswering(false);
        EXPECT_TRUE(identity("db/Vellaro.kvx") == found) << "what was in place changed";
        if (c.keptAs == nullptr) continue;
        const QStringList lines = startAnswering(true).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("修復完成. 原來的資料庫檔案另存為:"));
        EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.keptAs))) << lines[1].toStdString();
        EXPECT_TRUE(identity("db/" + lines[1].toStdString()) == found);
    }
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

// The backup window as a user drives it, over a real database in a temporary
// folder: the settings and their checks, a manual backup and restore through
// the file dialogs, the disk question, the unseen start-up backup, the folder
// picker, and that nothing runs while an archive is written.
#include "backup/backup_form.h"
#include "backup/folder_select_form.h"
#include "backup/replacement_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSpinBox>
#include <QTreeView>

#include <filesystem>
#include <map>

#include "engine/file_header.h"
#include "store/database_failure.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/backup/archive_bytes.h"
#include "tests/backup/database_rows.h"
#include "tests/support/damage_under_program.h"
#include "tests/support/message_answer.h"
#include "tests/support/save_dialog_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "ui/yes_no_form.h"
#include "widgets/action_list.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"

namespace fs = std::filesystem;

namespace {

using Answer = std::function<void(QDialog&)>;

void answerOpenDialog(const QString& fileName) {
    ModalSeam::answer([fileName](QDialog& w) {
        auto& dialog = static_cast<QFileDialog&>(w);
        dialog.setDirectory(QFileInfo(fileName).absolutePath());
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(fileName).fileName());
        static_cast<QDialog&>(dialog).accept();
    });
}

class BackupWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
        data = QString::fromStdString(db.tempFolder().path().string());
    }
    QString in(const QString& name) const { return data + QLatin1Char('/') + name; }
    // Runs the day's backup unseen, as a start on 2026-12-17 does, answering
    // up to `messages` of its messages with Esc; what they said.
    static QStringList dailyBackupTelling(int messages) {
        QStringList told;
        for (int i = 0; i < messages; ++i) {
            ModalSeam::answer([&](QDialog& w) {
                told << static_cast<TYesNoForm&>(w).msg->text();
                pressKey(w, Qt::Key_Escape);
            });
        }
        TBackupForm::clock = [] { return dbDateTime(2026, 12, 17, 8, 0); };
        {
            TBackupForm form(nullptr);
            form.dailyBackup();
        }
        TBackupForm::clock = [] { return dbDateTime::current(); };
        return told;
    }

    TestDatabase db;
    QString data;
};

}  // namespace

TEST_F(BackupWindow, NewRowAndTheControlsOfAStoredOne) {
    {
        TBackupForm form(nullptr);
        EXPECT_TRUE(form.everyday->isChecked());
        EXPECT_FALSE(form.everytime->isChecked());
        EXPECT_EQ(form.totalBackup->value(), 7);
        EXPECT_EQ(form.remainEdit->text(), QStringLiteral("7"));
        ASSERT_EQ(form.FileListBox1->count(), 1);
        EXPECT_EQ(form.FileListBox1->item(0)->text(), in(QStringLiteral("Vellaro.kvx")));
        EXPECT_TRUE(form.missingLabel->isHidden());
    }
    BackupSettings s = readBackupSettings();
    s.totalBackup = 4;
    s.path = (data + QStringLiteral("/gone")).toStdString();
    s.backupPath = true;
    s.everytime = true;
    s.lastBackupDate = dbDateTime(2026, 12, 1, 18, 45);
    ASSERT_TRUE(writeBackupSettings(s));
    TBackupForm form(nullptr);
    EXPECT_EQ(form.totalBackup->value(), 4);
    EXPECT_EQ(form.remainEdit->text(), QStringLiteral("4"));
    EXPECT_TRUE(form.everytime->isChecked());
    EXPECT_TRUE(form.backupPath->isChecked());
    EXPECT_EQ(form.backupTime->text(), QStringLiteral("18:45"));
    // The missing folder gets no automatic backup: the window says so.
    EXPECT_FALSE(form.missingLabel->isHidden());
    EXPECT_TRUE(form.missingLabel->text().contains(QStringLiteral("備份位置一")));
}

TEST_F(BackupWindow, ClosingChecksTheFoldersThenStores) {
    QDir(data).mkdir(QStringLiteral("one"));
    const QString one = in(QStringLiteral("one"));
    TBackupForm form(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        form.backupPath->setChecked(true);
        form.path->setText(in(QStringLiteral("gone")));
        pressKey(w, Qt::Key_Escape);  // "資料夾不存在.", stays open
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), form.path);
        form.path->setText(one);
        form.backupPath2->setChecked(true);
        form.path2->setText(one);
        pressKey(w, Qt::Key_Escape);  // equal folders
        EXPECT_TRUE(form.isVisible());
        form.path2->setText(one + QStringLiteral("/"));
        form.totalBackup->setValue(3);
        pressKey(w, Qt::Key_Escape);
    });
    ModalSeam::answer(expectInfo(QStringLiteral("資料夾不存在.")));
    ModalSeam::answer(expectInfo(QStringLiteral("兩個備份位置不能相同.")));
    form.showModal();
    const BackupSettings s = readBackupSettings();
    EXPECT_EQ(s.path, one.toStdString());
    EXPECT_EQ(s.path2, (one + QStringLiteral("/")).toStdString());
    EXPECT_TRUE(s.backupPath && s.backupPath2);
    EXPECT_EQ(s.totalBackup, 3);
}

TEST_F(BackupWindow, ManualBackupThenRestoreEndsTheProgram) {
    addPayeesAndCheques(300);
    const QString archive = in(QStringLiteral("manual.kvb"));
    std::vector<int> ended;
    TBackupForm::endProcess = [&](int code) { ended.push_back(code); };
    {
        TBackupForm form(nullptr);
        answerSaveDialog(archive);
        ModalSeam::answer(expectInfo(QStringLiteral("備份完成.")));
        form.backupClick();
        ASSERT_TRUE(QFileInfo::exists(archive));
        const std::string backedUp = readFile(db.file());

        // The archive exists: "no" keeps it as it is.
        const std::string before = readFile(archive.toStdString());
        addPayeesAndCheques(5);
        answerSaveDialog(archive);
        ModalSeam::answer(pressing(Qt::Key_N));
        form.backupClick();
        EXPECT_EQ(readFile(archive.toStdString()), before);

        answerOpenDialog(archive);
        ModalSeam::answer(pressing(Qt::Key_Y));  // replace the database?
        ModalSeam::answer(expectInfo(QStringLiteral("修復完成. 請重新執行程式.")));
        form.restoreClick();
        EXPECT_EQ(ended, std::vector<int>{0});
        EXPECT_FALSE(theDatabase.isOpen());
        EXPECT_EQ(readFile(db.file()), backedUp);
    }
    // A failed restore ends the program too, the file unchanged, and says
    // why: the file chosen is no archive, or an archive of another file.
    ASSERT_TRUE(theDatabase.setDataFolder(data.toStdString()) && theDatabase.open("Vellaro", db.file().c_str()));
    EXPECT_EQ(rowCount<Customer>(), 300);
    theDatabase.closeIfOpened();
    const std::string restored = readFile(db.file());
    ASSERT_TRUE(theDatabase.open("Vellaro", db.file().c_str()));
    writeFile(in(QStringLiteral("bad.kvb")).toStdString(), "not an archive");
    writeFile(in(QStringLiteral("notes.txt")).toStdString(), "some notes");
    {
        TBackupFile other;
        setUpDatabaseArchive(other);
        ASSERT_TRUE(other.Backup({in(QStringLiteral("notes.txt")).toStdString()},
                                 in(QStringLiteral("notes.kvb")).toStdString()));
    }
    struct Refused {
        const char* archive;
        bool componentTells;  // the archive component's own message comes first
    };
    const Refused refused[] = {{"bad.kvb", true}, {"notes.kvb", false}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.archive);
        ended.clear();
        TBackupForm form(nullptr);
        answerOpenDialog(in(QString::fromLatin1(r.archive)));
        ModalSeam::answer(pressing(Qt::Key_Y));
        if (r.componentTells) ModalSeam::answer(pressing(Qt::Key_Escape));
        ModalSeam::answer(expectInfo(QStringLiteral("這個檔案不是資料庫的備份檔, 現有的資料庫沒有更改.")));
        ModalSeam::answer(expectInfo(QStringLiteral("修復失敗. 請重新執行程式.")));
        form.restoreClick();
        EXPECT_EQ(ended, std::vector<int>{0});
        EXPECT_EQ(readFile(db.file()), restored);
        ASSERT_TRUE(theDatabase.open("Vellaro", db.file().c_str()));
    }
    TBackupForm::endProcess = {};
}

// The database file removed while the window is open: the backup says why it
// fails and writes no archive.
// A database file this run met damage in, or one removed under the program,
// is backed up neither by hand (refused with the reason before a file is
// chosen) nor automatically: the daily and the exit backup show nothing of
// their own and answer why, for the main window to tell, and the archive in
// the slot they were due to write stays as it was.
TEST_F(BackupWindow, NoBackupOfADatabaseThatMetDamageOrWasRemoved) {
    struct Case {
        const char* what;
        std::function<void()> accident;
        QString byHand;
        const char* automatic;
    };
    const Case cases[] = {
        {"damage met in a walk of the payees",
         [] {
             cutRecordChainAfterFirst<Customer>();
             EXPECT_THROW(walkAll<Customer>(), dbException);
             theDatabase.rollback();
         },
         QStringLiteral("資料庫檔案已損壞, 不能備份. 請按執行修復, 從備份檔還原."),
         "資料庫檔案已損壞, 所以沒有自動備份, 現有的備份檔沒有更改. 請到設定的備份視窗按執行修復, 從備份檔還原."},
        {"the database file removed", [&] { QFile::remove(QString::fromStdString(db.file())); },
         QString::fromUtf8(lostFileMessage(LostFile::gone, LostFileAct::backup)),
         lostFileMessage(LostFile::gone, LostFileAct::automaticBackup)},
    };
    auto reopen = [&] {
        db.close();
        ASSERT_TRUE(theDatabase.setDataFolder(data.toStdString()) && theDatabase.open("Vellaro", db.file().c_str()));
    };
    TBackupForm::clock = [] { return dbDateTime(2026, 12, 17, 8, 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.close();
        QFile::remove(QString::fromStdString(db.file()));
        reopen();
        addPayeesAndCheques(3);
        BackupSettings s = readBackupSettings();
        s.everytime = true;
        ASSERT_TRUE(writeBackupSettings(s));
        reopen();  // no new database: its backups may replace archives
        writeFile(in(QStringLiteral("Vellaro0.kvb")).toStdString(), "good archive");
        c.accident();

        TBackupForm form(nullptr);
        ModalSeam::answer(expectInfo(c.byHand));  // and no file dialog
        form.backupClick();
        EXPECT_STREQ(form.dailyBackup(), c.automatic);
        EXPECT_STREQ(form.exitBackup(), c.automatic);
        EXPECT_TRUE(readFile(in(QStringLiteral("Vellaro0.kvb")).toStdString()) == "good archive");
        EXPECT_EQ(readBackupSettings().lastBackup, 0);
    }
    TBackupForm::clock = [] { return dbDateTime::current(); };
}

// A restore after damage was met (the user follows the damage message to
// 執行修復): the damaged file is not written over but kept beside the restored
// one under a name that says so, which the user is told.
TEST_F(BackupWindow, RestoreAfterDamageWasMetKeepsTheDamagedFile) {
    addPayeesAndCheques(3);
    const QString archive = in(QStringLiteral("good.kvb"));
    TBackupFile backup;
    setUpDatabaseArchive(backup);
    ASSERT_TRUE(backupDatabase(backup, archive.toStdString()));
    const std::string backedUp = readFile(db.file());
    addPayeesAndCheques(2);  // work the archive lacks
    cutRecordChainAfterFirst<Customer>();
    EXPECT_THROW(walkAll<Customer>(), dbException);
    theDatabase.rollback();
    struct stat damaged {};
    ASSERT_EQ(::stat(db.file().c_str(), &damaged), 0);
    std::vector<int> ended;
    TBackupForm::endProcess = [&](int code) { ended.push_back(code); };
    QString kept;
    {
        TBackupForm form(nullptr);
        answerOpenDialog(archive);
        ModalSeam::answer(pressing(Qt::Key_Y));  // replace the database?
        ModalSeam::answer(noteMessage(kept));
        ModalSeam::answer(expectInfo(QStringLiteral("修復完成. 請重新執行程式.")));
        form.restoreClick();
    }
    TBackupForm::endProcess = {};
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(readFile(db.file()) == backedUp);
    const QStringList lines = kept.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << kept.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("損壞的資料庫檔案另存為:"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Vellaro-damaged-"))) << lines[1].toStdString();
    struct stat keptFile {};
    ASSERT_EQ(::stat(in(lines[1]).toStdString().c_str(), &keptFile), 0);
    EXPECT_EQ(keptFile.st_ino, damaged.st_ino) << "the damaged file itself";
    ASSERT_TRUE(theDatabase.setDataFolder(data.toStdString()) && theDatabase.open("Vellaro", db.file().c_str()));
}

// An archive in the slot a backup is due to write, holding a database file
// of each kind: this database's own, one from before identities (counted as
// the user's own), and another database's (another identity). The daily and
// the exit backup replace the first two unasked; the other they replace only
// when the user says yes to their question, which starts on no: declined,
// the archive stays byte for byte and the rotation goes on past the slot.
// A backup by hand onto it asks in words that say whose it is.
TEST_F(BackupWindow, AnotherDatabasesArchiveIsReplacedOnlyWhenTheUserSaysSo) {
    addPayeesAndCheques(3);
    db.close();  // opened again, the database is no new one: its backups may replace archives
    ASSERT_TRUE(theDatabase.setDataFolder(data.toStdString()) && theDatabase.open("Vellaro", db.file().c_str()));
    const std::string archive = in(QStringLiteral("Vellaro0.kvb")).toStdString();
    // An archive of this database file with its identity set to identity.
    QDir(data).mkdir(QStringLiteral("other"));
    const auto archiveWithIdentity = [&](const std::function<void(std::string&)>& identity) {
        theDatabase.commit();
        std::string bytes = readFile(db.file());
        identity(bytes);
        const std::string copy = in(QStringLiteral("other/Vellaro.kvx")).toStdString();
        writeFile(copy, bytes);
        TBackupFile backup;
        setUpDatabaseArchive(backup);
        EXPECT_TRUE(backup.Backup({copy}, archive));
        return readFile(archive);
    };
    const auto own = [](std::string&) {};
    const auto beforeIdentities = [](std::string& bytes) {
        std::fill_n(bytes.begin() + dbFileIdentityOffset, sizeof(dbFileIdentity), '\0');
    };
    const auto another = [](std::string& bytes) {
        bytes[dbFileIdentityOffset] = char(bytes[dbFileIdentityOffset] ^ 1);
    };
    const QString question = QStringLiteral("自動備份要取代的檔案是另一個資料庫的備份檔:\n") +
                             QString::fromStdString(archive) +
                             QStringLiteral("\n取代它嗎? 按否會保留它, 這次不在那裡自動備份.");
    struct Case {
        const char* what;
        std::function<void(std::string&)> identity;
        bool exitBackup;  // else the daily one
        Qt::Key answer;   // to the question; none when none is due
        bool replaced;
    };
    const Case cases[] = {
        {"this database's, daily", own, false, Qt::Key_unknown, true},
        {"from before identities, daily", beforeIdentities, false, Qt::Key_unknown, true},
        {"another database's, daily, declined", another, false, Qt::Key_Escape, false},
        {"another database's, daily, replaced", another, false, Qt::Key_Y, true},
        {"another database's, at exit, declined", another, true, Qt::Key_N, false},
        {"another database's, at exit, replaced", another, true, Qt::Key_Y, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = archiveWithIdentity(c.identity);
        EXPECT_EQ(archiveHoldsAnotherDatabase(archive), c.answer != Qt::Key_unknown);
        BackupSettings s = readBackupSettings();
        s.totalBackup = 2;
        s.everytime = c.exitBackup;
        s.everyday = !c.exitBackup;
        s.lastBackupDate = dbDateTime(2026, 12, 1, 8, 0);
        ASSERT_TRUE(writeBackupSettings(s));
        {
            korvexCursor<BackupRecord> row(cursorForUpdate);
            ASSERT_EQ(row.selectAll(), 1);
            row.get()->lastBackup = 0;
            row.update();
            theDatabase.commit();
        }
        QString asked;
        if (c.answer != Qt::Key_unknown) ModalSeam::answer(noteMessage(asked, c.answer));
        TBackupForm::clock = [] { return dbDateTime(2026, 12, 17, 8, 0); };
        {
            TBackupForm form(nullptr);
            EXPECT_EQ(c.exitBackup ? form.exitBackup() : form.dailyBackup(), nullptr);
        }
        TBackupForm::clock = [] { return dbDateTime::current(); };
        EXPECT_EQ(ModalSeam::unanswered(), 0);
        EXPECT_EQ(asked, c.answer != Qt::Key_unknown ? question : QString());
        EXPECT_EQ(readFile(archive) != before, c.replaced);
        EXPECT_EQ(archiveHoldsAnotherDatabase(archive), !c.replaced);
        EXPECT_EQ(readBackupSettings().lastBackup, 1);
        ModalSeam::reset();
    }

    // By hand: the question names another database's archive, and no keeps it.
    struct ByHand {
        std::function<void(std::string&)> identity;
        QString asked;
    };
    const ByHand byHand[] = {
        {another, QStringLiteral("檔案已存在, 是另一個資料庫的備份檔. 取代它嗎?")},
        {beforeIdentities, QStringLiteral("檔案已存在, 取代它嗎?")},
        {own, QStringLiteral("檔案已存在, 取代它嗎?")},
    };
    for (const ByHand& b : byHand) {
        SCOPED_TRACE(b.asked.toStdString());
        const std::string before = archiveWithIdentity(b.identity);
        TBackupForm form(nullptr);
        QString asked;
        answerSaveDialog(QString::fromStdString(archive));
        ModalSeam::answer(noteMessage(asked, Qt::Key_N));
        form.backupClick();
        EXPECT_EQ(asked, b.asked);
        EXPECT_TRUE(readFile(archive) == before);
    }
}

TEST_F(BackupWindow, DiskQuestion) {
    addPayeesAndCheques(3000);
    TBackupForm form(nullptr);
    const QString archive = in(QStringLiteral("vol.kvb"));
    form.volumeStem = in(QStringLiteral("vol."));
    form.BackupFile1.MaxSize = 100000;
    ModalSeam::answer([](QDialog& w) {
        auto& q = static_cast<TYesNoForm&>(w);
        EXPECT_EQ(q.msg->text(), QStringLiteral("請輸入磁碟片#2"));
        EXPECT_EQ(q.YesButton->text(), QStringLiteral("確定"));
        EXPECT_EQ(q.NoButton->text(), QStringLiteral("取消"));
        pressKey(w, Qt::Key_Y);
    });
    for (int i = 0; i < 10; ++i) ModalSeam::answer(pressing(Qt::Key_Y));
    ASSERT_TRUE(backupDatabase(form.BackupFile1, archive.toStdString()));
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("vol.002"))));
    ModalSeam::reset();

    // Cancel at the disk question: the backup fails; the first volume is in
    // place, whole, and no later one.
    QFile::remove(in(QStringLiteral("vol.002")));
    ModalSeam::answer(pressing(Qt::Key_N));
    form.BackupFile1.MaxSize = 100000;
    EXPECT_FALSE(backupDatabase(form.BackupFile1, archive.toStdString()));
    EXPECT_EQ(parseVolume(readFile(archive.toStdString())).nextDisk, "NEXT:DISK002");
    EXPECT_FALSE(QFileInfo::exists(in(QStringLiteral("vol.002"))));
}

// A backup over two removable disks, stood for by two small folders: the
// drive is a link to the folder of the disk in it, the question swaps the
// disk (points the link at the other folder), and each disk's free room is
// its capacity less what its folder holds.
TEST_F(BackupWindow, BackupOverTwoDisks) {
    addPayeesAndCheques(3000);
    const std::string diskA = (data + QStringLiteral("/diskA")).toStdString();
    const std::string diskB = (data + QStringLiteral("/diskB")).toStdString();
    const std::string drive = (data + QStringLiteral("/drive")).toStdString();
    fs::create_directory(diskA);
    fs::create_directory(diskB);
    auto insert = [&](const std::string& disk) {
        fs::remove(drive);
        fs::create_directory_symlink(disk, drive);
    };
    auto used = [](const std::string& folder) {
        int64_t bytes = 0;
        for (const auto& e : fs::directory_iterator(folder)) bytes += int64_t(e.file_size());
        return bytes;
    };
    // The archive's size on one big disk sizes the two small ones.
    TBackupForm form(nullptr);
    insert(diskA);
    answerSaveDialog(QString::fromStdString(drive + "/whole.kvb"));
    ModalSeam::answer(expectInfo(QStringLiteral("備份完成.")));
    form.backupClick();
    const int64_t whole = int64_t(fs::file_size(diskA + "/whole.kvb"));
    fs::remove(diskA + "/whole.kvb");
    const std::string database = readFile(db.file());
    const std::map<std::string, int64_t> capacity = {{diskA, whole * 6 / 10}, {diskB, whole}};
    const auto realFreeBytes = TBackupForm::freeBytes;
    TBackupForm::freeBytes = [&](const QString& folder) {
        const std::string disk = fs::canonical(folder.toStdString()).string();
        return capacity.at(disk) - used(disk);
    };
    writeFile(diskB + "/vol.002", "an old volume 2 of another backup");

    std::vector<QString> asked;
    bool oldVolumeKeptWhileWriting = true;
    auto swapTo = [&](const std::string& disk) {
        return [&, disk](QDialog& w) {
            asked.push_back(static_cast<TYesNoForm&>(w).msg->text());
            // Volume 1 left complete, under its own name, before the question.
            EXPECT_EQ(parseVolume(readFile(diskA + "/vol.kvb")).nextDisk, "NEXT:DISK002");
            EXPECT_EQ(used(diskA), int64_t(fs::file_size(diskA + "/vol.kvb")));
            insert(disk);
            pressKey(w, Qt::Key_Y);
        };
    };
    auto progress = form.BackupFile1.OnProgress;
    form.BackupFile1.OnProgress = [&](TBackupFile& sender, const std::string& file, int percent, bool& goOn) {
        progress(sender, file, percent, goOn);
        if (!file.empty() && fs::canonical(drive) == fs::path(diskB))
            oldVolumeKeptWhileWriting &= readFile(diskB + "/vol.002") == "an old volume 2 of another backup";
    };
    answerSaveDialog(QString::fromStdString(drive + "/vol.kvb"));
    ModalSeam::answer(swapTo(diskA));  // not swapped: disk A is full, asked again
    ModalSeam::answer(swapTo(diskB));
    ModalSeam::answer(expectInfo(QStringLiteral("備份完成.")));
    form.backupClick();
    EXPECT_EQ(asked, std::vector<QString>(2, QStringLiteral("請輸入磁碟片#2")));
    EXPECT_TRUE(oldVolumeKeptWhileWriting);
    EXPECT_LE(used(diskA), capacity.at(diskA));
    EXPECT_LE(used(diskB), capacity.at(diskB));
    EXPECT_EQ(std::distance(fs::directory_iterator(diskA), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(diskB), fs::directory_iterator()), 1);
    EXPECT_TRUE(parseVolume(readFile(diskB + "/vol.002"), false).endMarker);

    // The two disks restore the database as it was backed up.
    insert(diskA);
    fs::create_directory(data.toStdString() + "/out");
    TBackupFile restore;
    restore.OnNeedDisk = [&](TBackupFile&, int disk, bool& goOn) {
        EXPECT_EQ(disk, 2);
        insert(diskB);
        goOn = true;
    };
    ASSERT_TRUE(restore.Restore(drive + "/vol.kvb", data.toStdString() + "/out"));
    EXPECT_EQ(readFile(data.toStdString() + "/out/Vellaro.kvx"), database);

    // The backup again, cancelled (Esc) at the question for disk 2: the new
    // first volume has taken the old archive's place on disk A, so the user
    // is told that this file is now an incomplete archive, by its name.
    insert(diskA);
    const QString archive = QString::fromStdString(drive + "/vol.kvb");
    QStringList told;
    answerSaveDialog(archive);
    ModalSeam::answer(pressing(Qt::Key_Y));  // replace the existing archive
    ModalSeam::answer([&](QDialog& w) {
        EXPECT_EQ(static_cast<TYesNoForm&>(w).msg->text(), QStringLiteral("請輸入磁碟片#2"));
        pressKey(w, Qt::Key_Escape);
    });
    for (int i = 0; i < 2; ++i)
        ModalSeam::answer([&](QDialog& w) {
            told << static_cast<TYesNoForm&>(w).msg->text();
            pressKey(w, Qt::Key_Escape);
        });
    form.backupClick();
    EXPECT_EQ(told, (QStringList{QStringLiteral("第一張磁碟片上的備份檔現在不完整, 不能用來修復:\n") + archive +
                                     QStringLiteral("\n請在別處保留一份較早的備份."),
                                 QStringLiteral("備份失敗.")}));
    EXPECT_EQ(parseVolume(readFile(diskA + "/vol.kvb")).nextDisk, "NEXT:DISK002") << "the new first volume";
    EXPECT_EQ(ModalSeam::pending(), 0);
    TBackupForm::freeBytes = realFreeBytes;
}

TEST_F(BackupWindow, UnseenStartUpBackupWritesTheSlotOnce) {
    TBackupForm::clock = [] { return dbDateTime(2026, 12, 17, 8, 0); };
    {
        TBackupForm form(nullptr);
        form.dailyBackup();
    }
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("Vellaro0.kvb"))));
    {
        TBackupForm form(nullptr);
        form.dailyBackup();  // same day: nothing
        form.exitBackup();   // not asked for
    }
    EXPECT_FALSE(QFileInfo::exists(in(QStringLiteral("Vellaro1.kvb"))));
    EXPECT_EQ(readBackupSettings().lastBackup, 1);
    TBackupForm::clock = [] { return dbDateTime::current(); };
}

// The daily backup into two folders, one on a disk that is full: its old
// archive stays as it was and the user is told; the other folder gets its
// archive.
TEST_F(BackupWindow, DailyBackupToAFullDiskKeepsTheOldArchiveAndTellsTheUser) {
    addPayeesAndCheques(300);
    db.close();  // opened again, the database is no new one: its backups may replace archives
    ASSERT_TRUE(theDatabase.setDataFolder(data.toStdString()) && theDatabase.open("Vellaro", db.file().c_str()));
    QDir(data).mkdir(QStringLiteral("full"));
    QDir(data).mkdir(QStringLiteral("free"));
    for (const char* folder : {"full", "free"})
        writeFile(in(QStringLiteral("%1/Vellaro0.kvb").arg(QLatin1String(folder))).toStdString(), "old archive");
    BackupSettings s = readBackupSettings();
    s.path = in(QStringLiteral("full")).toStdString();
    s.path2 = in(QStringLiteral("free")).toStdString();
    s.backupPath = s.backupPath2 = true;
    s.totalBackup = 1;
    ASSERT_TRUE(writeBackupSettings(s));
    ReplacementFile::refuseWrite = [&](const std::string& destination) {
        return destination.starts_with(s.path + "/");
    };
    const QStringList told = dailyBackupTelling(2);
    ReplacementFile::refuseWrite = nullptr;
    // The program's words first, the archive component's after them as detail.
    EXPECT_EQ(told, (QStringList{QStringLiteral("不能寫入備份檔 (磁碟可能已滿或是唯讀的).\nCannot write to archive\n") +
                                     in(QStringLiteral("full/Vellaro0.kvb")),
                                 QStringLiteral("備份失敗.")}));
    EXPECT_EQ(readFile(in(QStringLiteral("full/Vellaro0.kvb")).toStdString()), "old archive");
    EXPECT_EQ(QDir(in(QStringLiteral("full"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Vellaro0.kvb")});
    EXPECT_TRUE(parseVolume(readFile(in(QStringLiteral("free/Vellaro0.kvb")).toStdString())).endMarker);
}

// A database file of 2 GB (here grown sparse under the program, as its
// extensions grow it): an archive cannot count that many bytes, and the user
// is told so, not that the disk is full; the old archive stays as it was.
TEST_F(BackupWindow, ADatabaseTooLargeForAnArchiveIsToldSo) {
    addPayeesAndCheques(3);
    db.close();  // opened again, the database is no new one: its backups may replace archives
    ASSERT_TRUE(theDatabase.setDataFolder(data.toStdString()) && theDatabase.open("Vellaro", db.file().c_str()));
    writeFile(in(QStringLiteral("Vellaro0.kvb")).toStdString(), "old archive");
    ASSERT_EQ(truncate(db.file().c_str(), off_t(1) << 31), 0);
    const QStringList told = dailyBackupTelling(2);
    EXPECT_EQ(told, (QStringList{QStringLiteral("要備份的檔案太大: 一個備份檔最多只能容納 2 GB.\n"
                                                "Files too large for one archive (2 GB at most)\n") +
                                     QString::fromStdString(db.file()),
                                 QStringLiteral("備份失敗.")}));
    EXPECT_EQ(readFile(in(QStringLiteral("Vellaro0.kvb")).toStdString()), "old archive");
    EXPECT_EQ(QDir(data).entryList({QStringLiteral("*.kvb"), QStringLiteral(".vellaro-*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Vellaro0.kvb")});
}

// A backup or restore killed part way leaves its temporary files; the next
// start removes those of ended processes, in the data folder and the backup
// folders.
TEST_F(BackupWindow, StartUpRemovesWhatKilledBackupsAndRestoresLeft) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const QString dead = QString::number(ended);
    QDir(data).mkdir(QStringLiteral("bak"));
    BackupSettings s = readBackupSettings();
    s.path = in(QStringLiteral("bak")).toStdString();
    s.backupPath = true;
    ASSERT_TRUE(writeBackupSettings(s));
    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        {QStringLiteral(".vellaro-backup.%1.aB3dE6").arg(dead), true},
        {QStringLiteral(".vellaro-database.%1.aB3dE6").arg(dead), true},
        {QStringLiteral(".vellaro-database.%1.aB3dE6.lock").arg(dead), true},
        {QStringLiteral(".vellaro-restore.%1.aB3dE6").arg(dead), true},
        {QStringLiteral("bak/.vellaro-backup.%1.aB3dE6").arg(dead), true},
        {QStringLiteral(".vellaro-backup.1.aB3dE6"), false},  // its process runs
        {QStringLiteral("bak/Vellaro0.kvb"), false},
    };
    for (const auto& c : cases) writeFile(in(c.name).toStdString(), "left over");
    dailyBackupTelling(0);
    for (const auto& c : cases) EXPECT_EQ(QFileInfo::exists(in(c.name)), !c.removed) << c.name.toStdString();
}

// While the archive is written: keys of this window and of the main window,
// a click on the backup button and closing do nothing.
TEST_F(BackupWindow, NothingRunsWhileAnArchiveIsWritten) {
    addPayeesAndCheques(3000);
    QDialog owner;
    ActionList ownerActions(&owner);
    int exits = 0;
    ownerActions.add(QStringLiteral("exitAction"), QKeySequence(Qt::Key_F12), [&] { ++exits; });
    QLineEdit ownerEdit(&owner);
    owner.show();
    TBackupForm form(&owner);
    form.show();
    QApplication::setActiveWindow(&form);
    int checks = 0;
    auto progress = form.BackupFile1.OnProgress;
    form.BackupFile1.OnProgress = [&](TBackupFile& sender, const std::string& file, int percent, bool& goOn) {
        progress(sender, file, percent, goOn);
        ++checks;
        EXPECT_TRUE(form.busy());
        EXPECT_FALSE(form.ProgressBar1->isHidden());
        EXPECT_FALSE(form.actions->find(QStringLiteral("NoAction"))->isEnabled());
        EXPECT_FALSE(ownerActions.find(QStringLiteral("exitAction"))->isEnabled());
        EXPECT_FALSE(ownerEdit.isEnabled());
        QApplication::setActiveWindow(&owner);
        QTest::keyClick(&owner, Qt::Key_F12);
        QTest::keyClick(&ownerEdit, Qt::Key_A);
        QApplication::setActiveWindow(&form);
        QTest::keyClick(&form, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_F1);
        form.BackupBtn->click();
        form.close();
        form.dailyBackup();
        form.exitBackup();
    };
    form.backupToFile(in(QStringLiteral("busy.kvb")));
    EXPECT_GT(checks, 0);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.busy());
    EXPECT_TRUE(form.ProgressBar1->isHidden());
    EXPECT_TRUE(ownerActions.find(QStringLiteral("exitAction"))->isEnabled());
    EXPECT_TRUE(ownerEdit.isEnabled());
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("busy.kvb"))));
    EXPECT_TRUE(ownerEdit.text().isEmpty());
    QApplication::setActiveWindow(&owner);
    QTest::keyClick(&owner, Qt::Key_F12);
    EXPECT_EQ(exits, 1);
}

TEST_F(BackupWindow, FolderPicker) {
    QDir(data).mkpath(QStringLiteral("pick/here"));
    TBackupForm form(nullptr);
    form.path->setText(QStringLiteral("kept"));
    ModalSeam::answer([&](QDialog& w) {
        auto& picker = static_cast<TFolderSelectForm&>(w);
        picker.setFolder(in(QStringLiteral("pick")));
        pressKey(w, Qt::Key_Escape);
    });
    form.pathButtonClick();
    EXPECT_EQ(form.path->text(), QStringLiteral("kept"));
    ModalSeam::answer([&](QDialog& w) {
        auto& picker = static_cast<TFolderSelectForm&>(w);
        picker.setFolder(in(QStringLiteral("pick/here")));
        EXPECT_EQ(picker.folder->text(), in(QStringLiteral("pick/here")));
        pressKey(w, Qt::Key_F4);
    });
    form.path2ButtonClick();
    EXPECT_EQ(form.path2->text(), in(QStringLiteral("pick/here")));
}

// VELLARO_SCREENSHOTS=<folder>: the window as the README shows it.
TEST_F(BackupWindow, Screenshot) {
    const char* folder = std::getenv("VELLARO_SCREENSHOTS");
    if (folder == nullptr) GTEST_SKIP() << "VELLARO_SCREENSHOTS not set";
    QDir(data).mkdir(QStringLiteral("backup"));
    BackupSettings s = readBackupSettings();
    s.path = (data + QStringLiteral("/backup")).toStdString();
    s.backupPath = true;
    s.path2 = "/media/usb/備份";
    s.backupPath2 = true;
    s.totalBackup = 3;
    writeBackupSettings(s);
    TBackupForm form(nullptr);
    form.path->setText(QStringLiteral("/home/chan/備份"));
    form.show();
    QTest::qWait(50);
    ASSERT_TRUE(form.grab().save(QString::fromUtf8(folder) + QStringLiteral("/backup_window.png")));
}

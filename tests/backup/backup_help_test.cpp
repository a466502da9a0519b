// F1 in the backup window with the program's help pages installed: its three
// pages, in order, in one help window, each drawn.
#include "backup/backup_form.h"

#include "engine/error.h"
#include "store/database_failure.h"
#include "tests/support/help_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "ui/help_pages.h"

namespace {

class BackupHelp : public WindowTest {};

TEST_F(BackupHelp, F1ShowsTheBackupInstallAndServerPages) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    const QString data = QString::fromStdString(db.tempFolder().path().string());
    ASSERT_TRUE(installHelpPages(data));
    TBackupForm form(nullptr);
    ShownHelp shown;
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer(readingHelp(shown));
        pressKey(w, Qt::Key_F1);
        pressKey(w, Qt::Key_Escape);
    });
    form.showModal();
    EXPECT_EQ(shown.windows, 1);
    EXPECT_EQ(shown.files,
              (QStringList{data + QStringLiteral("/help/BackupForm.htm"), data + QStringLiteral("/help/install.htm"),
                           data + QStringLiteral("/server_help/backup.htm")}));
    EXPECT_EQ(shown.titles, (QStringList{QStringLiteral("備份 — 說明"), QStringLiteral("安裝和搬移 — 說明"),
                                         QStringLiteral("伺服器備份 — 說明")}));
    EXPECT_TRUE(shown.text.contains(QStringLiteral("所有資料都在一個資料庫檔案")));
    // What to do when the database cannot be opened, with each reason the start gives.
    for (const char* said :
         {"資料庫不能開啟時", "資料庫檔案已損壞", "沒有權限讀寫資料庫檔案", "要從備份檔修復資料庫嗎?",
          "資料庫檔案是較新版本的程式建立的", "資料庫檔案不是本程式的格式",
          "資料庫檔案不存在, 資料夾內也沒有它的備份檔, 但這個資料夾以前用過本程式"})
        EXPECT_TRUE(shown.text.contains(QString::fromUtf8(said))) << said;
    // And when damage is met, or the file goes, while the program runs.
    for (const char* said : {"使用中發現資料庫損壞或被移走時", "所以沒有自動備份, 現有的備份檔沒有更改.",
                             "資料庫檔案已被移走或刪除", "資料庫檔案已被另一個檔案取代或覆寫", "不能再讀取或儲存資料"})
        EXPECT_TRUE(shown.text.contains(QString::fromUtf8(said))) << said;
    // And that a backup asks before it replaces another database's archive,
    // in the questions' words.
    for (const char* said :
         {"自動備份要取代的檔案是另一個資料庫的備份檔", "取代它嗎? 按否會保留它, 這次不在那裡自動備份.",
          "檔案已存在, 是另一個資料庫的備份檔. 取代它嗎?"})
        EXPECT_TRUE(shown.text.contains(QString::fromUtf8(said))) << said;
    // A save refused for a file removed, replaced or written over, and for
    // one that could not be written, named as the program names them.
    for (const char* engineText : {dbFileRemovedMessage, dbFileOverwrittenMessage, "Failed to write database file"}) {
        const QString said =
            QString::fromUtf8(databaseFailureMessage(dbException(dbErrorCode::FileAccessError, engineText)));
        EXPECT_TRUE(shown.text.contains(said.section(QStringLiteral(", "), 0, 0))) << said.toStdString();
    }
}

}  // namespace

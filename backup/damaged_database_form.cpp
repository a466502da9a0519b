#include "backup/damaged_database_form.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "backup/archive_errors.h"
#include "backup/backup_file.h"
#include "backup/database_backup.h"
#include "store/the_database.h"
#include "ui/captions.h"
#include "ui/dialogs.h"
#include "widgets/save_dialog.h"

namespace {

// The busy cursor while an archive is read; the main window is not usable
// before the database is open, so no window messages are processed meanwhile.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Asks question until the user declines or a restore from the archive they
// pick (the dialog starting on startFile) is in place. True when restored.
// The file in place is kept under a name that says why it did not open.
bool restoreAtStart(QWidget* owner, const QString& question, const QString& startFile, UnopenedFile why) {
    while (askYesNo(question, owner, true)) {
        const QString chosen = askOpenFile(owner, QString(), QStringLiteral("Korvex Backup File|*.kvb"), startFile);
        if (chosen.isEmpty()) continue;
        TBackupFile archive;
        setUpDatabaseArchive(archive);
        archive.OnError = [owner](TBackupFile&, int code, const std::string& message) {
            showInfo(QString::fromStdString(archiveErrorText(code, message)), owner);
        };
        std::string keptAs;
        RestoreResult result;
        {
            BusyCursor busy;
            result = restoreOverUnopenedDatabase(archive, chosen.toStdString(), why, keptAs);
        }
        if (result == RestoreResult::restored) {
            if (keptAs.empty())
                showInfo(QStringLiteral("修復完成."), owner);
            else
                showInfo(
                    translateText(why == UnopenedFile::damaged ? QStringLiteral("修復完成. 損壞的資料庫檔案另存為:")
                                                               : QStringLiteral("修復完成. 原來的資料庫檔案另存為:")) +
                        QLatin1Char('\n') + QFileInfo(QString::fromStdString(keptAs)).fileName(),
                    owner);
            return true;
        }
        const char* refusal = restoreRefusalText(result);
        showInfo(refusal != nullptr ? QString::fromUtf8(refusal) : QStringLiteral("修復失敗."), owner);
    }
    return false;
}

QString databaseInDataFolder() {
    return QDir(QString::fromUtf8(theDatabase.dataFolder)).filePath(QString::fromUtf8(theDatabase.databaseName));
}

}  // namespace

bool offerRestoreOfUnopenedDatabase(QWidget* owner, UnopenedFile why) {
    const QString question = why == UnopenedFile::damaged
                                 ? QStringLiteral("要從備份檔修復資料庫嗎? 損壞的檔案會保留在資料夾內.")
                                 : QStringLiteral("要從備份檔修復資料庫嗎? 原來的檔案會保留在資料夾內.");
    return restoreAtStart(owner, question, databaseInDataFolder(), why);
}

MissingDatabaseChoice offerRestoreOfMissingDatabase(QWidget* owner, const std::string& newestArchive) {
    QString start = databaseInDataFolder();
    if (newestArchive.empty()) {
        // The backup folders were set inside the lost database: the program
        // can only say where they may be.
        showInfo(QStringLiteral("資料庫檔案不存在, 資料夾內也沒有它的備份檔, 但這個資料夾以前用過本程式. "
                                "備份檔可能在你設定的備份位置 (例如另一個磁碟或 USB 記憶體), 請從那裡修復."),
                 owner);
    } else {
        const QFileInfo newest(QString::fromStdString(newestArchive));
        showInfo(translateText(QStringLiteral("資料庫檔案不存在, 但資料夾內有它的備份檔. 最新的備份檔是:")) +
                     QLatin1Char('\n') + newest.fileName() + QStringLiteral(" (") +
                     newest.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(')'),
                 owner);
        start = newest.absoluteFilePath();
    }
    if (restoreAtStart(owner, QStringLiteral("要從備份檔修復資料庫嗎?"), start, UnopenedFile::damaged))
        return MissingDatabaseChoice::restored;
    return askYesNo(QStringLiteral("要用新的空白資料庫開始嗎? 以後的自動備份會逐一取代舊資料庫的備份檔; "
                                   "要保留它們, 請先把它們移到別的資料夾."),
                    owner, false)
               ? MissingDatabaseChoice::startAnew
               : MissingDatabaseChoice::stop;
}

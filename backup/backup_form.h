// TBackupForm (component name "BackupForm"): the manual backup and restore of
// the database file, and the settings of the automatic backups (the
// BackupRecord row, stored when the window closes and its checks pass).
// Unseen, it runs the start-up backup (dailyBackup, which first removes what
// killed backups and restores left) and the exit backup (exitBackup) for the
// main window. Neither backs up a database file this run met damage in, or
// one no longer at its path, and neither does a backup by hand: such an
// archive would take the place of a good one (database_backup.h).
//
// Settings that cannot be read (a file written over under the program
// refuses every read) leave the window open for its restore: the settings'
// controls are off, the window says why, the automatic backups are held back
// and closing stores nothing. Settings closed as they were shown store
// nothing either, so a file that can no longer be saved is not told as a
// change lost.
//
// While an archive is written or read the window is busy: every action of
// this window and of the window that owns it is off, every handler returns at
// once, the window cannot be closed, and the database's exclusive lock is held
// from before the first byte is read to after the archive is in place.
//
// A restore ends the program (endProcess, exit code 0) whatever its result, so
// that it never runs on with the database closed; the next start opens the
// restored file. A restore that fails leaves the database file as it was.
//
// GUI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "backup/backup_file.h"
#include "backup/database_backup.h"
#include "ui/window_base.h"

class ActionList;
class dbException;
class FocusEdit;
class GlyphButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QSpinBox;
class QWidget;

// Why the automatic backups are held back now (backupHold), in the words
// dailyBackup and exitBackup answer; null when nothing holds them back.
const char* heldBackReason();

class TBackupForm : public TLForm {
    Q_OBJECT
public:
    explicit TBackupForm(QWidget* owner);
    ~TBackupForm() override;

    GlyphButton* BackupBtn;
    GlyphButton* RestoreBtn;
    GlyphButton* CloseBtn;
    GlyphButton* HelpBtn;
    QGroupBox* GroupBox4;
    QCheckBox* everytime;
    QCheckBox* everyday;
    FocusEdit* remainEdit;
    QSpinBox* totalBackup;
    QCheckBox* backupPath;
    FocusEdit* path;
    GlyphButton* pathButton;
    QCheckBox* backupPath2;
    FocusEdit* path2;
    GlyphButton* path2Button;
    QWidget* timePanel;
    FocusEdit* backupTime;
    QListWidget* FileListBox1;
    QLabel* Label1;
    QLabel* missingLabel;  // names a ticked folder that does not exist
    QProgressBar* ProgressBar1;
    TBackupFile BackupFile1;
    ActionList* actions;

    // The archive path being written without its extension, and "."; empty
    // during a restore.
    QString volumeStem;
    // Set when the user cancelled the question for a further disk: the
    // volumes already written (the first one under the archive's own name,
    // in the place of an older archive) are then an incomplete archive.
    bool diskQuestionCancelled = false;

    // Each runs unseen and shows nothing of its own when its backup is held
    // back (backupHold): it answers why, in the words the owner tells the
    // user once a run (untranslated), or null when nothing was held back.
    const char* dailyBackup();
    const char* exitBackup();
    void backupToFile(const QString& archive);

    void backupClick();
    void restoreClick();
    void BackupFile1NeedDisk(int diskNumber, bool& continueRun);
    void BackupFile1Progress(int percent);
    bool FormClose();  // false: the window stays open
    void helpActionExecute();
    void NoActionExecute();
    void pathButtonClick();
    void path2ButtonClick();

    bool busy() const { return busy_; }

    // How a restore ends the program; tests replace it.
    static std::function<void(int exitCode)> endProcess;
    // The clock of the start-up backup; tests replace it.
    static BackupClock clock;
    // Free bytes for this user on the disk of a folder, -1 when unknown
    // (statvfs); tests replace it to stand small folders for full disks.
    static std::function<int64_t(const QString& folder)> freeBytes;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Busy;
    BackupSettings settingsFromControls() const;
    void loadControls(const BackupSettings& settings);
    void showMissingFolders();
    void pickFolder(FocusEdit& edit);
    void writeAutomatic(const std::string& archive);
    void showBackupFailure();
    // The settings could not be read (the error): their controls are off,
    // and the window says why; the restore is left.
    void showUnreadSettings(const dbException& error);
    bool busy_ = false;
    dbDateTime lastBackupDate_;
    // False when the settings could not be read: the automatic backups are
    // then held back, and closing stores nothing.
    bool settingsRead_ = true;
    BackupSettings shownSettings_;  // as the controls showed them when loaded
};

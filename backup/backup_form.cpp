/*
 * Builds the backup window in code and drives manual backups, automatic backups and restores
 * through one shared archive object, BackupFile1. Before a run, the caller sets
 * BackupFile1.MaxSize and volumeStem, then holds a Busy object while backupDatabase or
 * restoreDatabase works; progress, disk questions and errors come back through callbacks wired in
 * the constructor. Those runs process events, so the handlers test busy_ first to keep a second
 * run from starting inside the first. Settings travel from the store into the controls and back:
 * loadControls fills them, settingsFromControls reads them, and FormClose stores them only if they
 * differ from the snapshot taken at loading.
 */
#include "backup/backup_form.h"

#include <sys/statvfs.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backup/archive_errors.h"
#include "backup/folder_select_form.h"
#include "engine/error.h"
#include "store/database_failure.h"
#include "store/report_dates.h"
#include "store/the_database.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/yes_no_form.h"
#include "widgets/action_list.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/save_dialog.h"

namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString qtext(const std::string& text) { return QString::fromUtf8(text); }

// A volume smaller than this would not hold one block beyond the margin.
constexpr int64_t smallestVolume = TBackupFile::volumeMargin + TBackupFile::blockSize;

// Free bytes of the disk holding path's folder, less 1,024, within 0..INT32_MAX.
int32_t volumeRoom(const QString& path) {
    // The folder is measured, not the file, so the archive need not exist yet.
    const int64_t free = TBackupForm::freeBytes(QFileInfo(path).absolutePath());
    // An unknown figure (negative) counts as plenty of room, so a disk that cannot be measured
    // does not keep the disk question coming back.
    if (free < 0) return INT32_MAX;
    if (free > int64_t(INT32_MAX)) return INT32_MAX;
    // With 1,000,000 bytes free the answer is 998,976. With 1,024 or fewer it is 1 and not 0,
    // because 0 is the MaxSize that restoreClick sets for reading.
    return free > 1024 ? int32_t(free - 1024) : 1;
}

QString withoutExtension(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Only the file name is searched, so a dot in a folder name is left alone. The last dot
    // counts: "shop.old.kvb" becomes "shop.old". A name whose only dot comes first, such as
    // ".kvb", is kept whole.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return QDir(info.path()).filePath(stem);
}

FocusEdit* addEdit(QWidget* parent, const QString& name, const QRect& place) {
    // The parent widget owns the edit and deletes it, so callers keep a plain pointer.
    auto* edit = new FocusEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->setFocusColor(fieldFocusColor());
    return edit;
}

QCheckBox* addCheck(QWidget* parent, const QString& name, const QRect& place, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    return box;
}

// Why the database file may not be backed up by hand, or null.
const char* backupRefusal(BackupHold hold) {
    switch (hold) {
        case BackupHold::damaged: return "資料庫檔案已損壞, 不能備份. 請按執行修復, 從備份檔還原.";
        case BackupHold::lost: return lostFileMessage(lostDatabaseFile(), LostFileAct::backup);
        case BackupHold::unwritable: return "資料庫檔案寫入失敗或已被其他程式更改, 不能備份. 請關閉系統再重新執行程式.";
        case BackupHold::none: break;
    }
    return nullptr;
}

// The up-down arrows without a text of their own: remainEdit shows the number.
class UpDown : public QSpinBox {
public:
    // The inner line edit belongs to the spin box and still exists; it is only hidden, so value()
    // and valueChanged work as usual.
    explicit UpDown(QWidget* parent) : QSpinBox(parent) { lineEdit()->hide(); }
};

}  // namespace

std::function<void(int)> TBackupForm::endProcess = [](int code) {
    // _Exit runs no destructors, no atexit handlers and no stdio cleanup, so buffered output would
    // be lost without this flush.
    std::fflush(nullptr);
    std::_Exit(code);
};
BackupClock TBackupForm::clock = [] { return dbDateTime::current(); };
std::function<int64_t(const QString&)> TBackupForm::freeBytes = [](const QString& folder) -> int64_t {
    struct statvfs fs {};
    // Zero is the success answer of statvfs; anything else, such as a folder that does not exist,
    // is reported as -1.
    if (statvfs(folder.toUtf8().constData(), &fs) != 0) return -1;
    // f_bavail counts the blocks an ordinary user may take, in units of f_frsize: 1,000 blocks of
    // 4,096 bytes give 4,096,000. The cap keeps the product from turning negative in the signed
    // result, where it would read as unknown.
    return int64_t(std::min<unsigned long long>((unsigned long long)fs.f_bavail * fs.f_frsize, INT64_MAX));
};

// While an archive is written or read: the busy cursor, the progress bar, and
// no action or control of this window or of its owner's window that a user
// could reach (a key pressed meanwhile must not commit, close or start
// another backup while the lock is held).
class TBackupForm::Busy {
public:
    // Turns off what is on now and remembers exactly that, so the destructor can put back the same
    // state. Controls that were already off, such as those showUnreadSettings disabled, stay off
    // afterwards.
    explicit Busy(TBackupForm& form) : form_(form) {
        form_.busy_ = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        std::vector<QWidget*> windows{&form_};
        // The owner may be a panel inside a larger window, so the top-level window around it is
        // taken.
        if (QWidget* owner = form_.parentWidget()) windows.push_back(owner->window());
        for (QWidget* window : windows) {
            for (QAction* action : window->findChildren<QAction*>()) {
                // The search goes through all descendants, so the owner's window yields this
                // form's actions a second time. They are off by then and are skipped, which keeps
                // them from being recorded twice.
                if (!action->isEnabled()) continue;
                action->setEnabled(false);
                actions_.push_back(action);
            }
            // Direct children are enough, because disabling a widget also disables the widgets
            // inside it.
            for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Child windows are passed over: Qt keeps them in the same child list, but they
                // are separate windows, and this form is itself a child of its owner.
                if (w->isWindow() || w == form_.ProgressBar1 || !w->isEnabled()) continue;
                w->setEnabled(false);
                widgets_.push_back(w);
            }
        }
        form_.ProgressBar1->setValue(0);
        form_.ProgressBar1->show();
    }
    // Runs on leaving the scope, also when an exception passes through, so the cursor, the
    // controls and busy_ cannot stay in the busy state.
    ~Busy() {
        form_.ProgressBar1->hide();
        for (auto& w : widgets_)
            if (w) w->setEnabled(true);
        for (auto& a : actions_)
            if (a) a->setEnabled(true);
        QApplication::restoreOverrideCursor();
        form_.busy_ = false;
    }

private:
    TBackupForm& form_;
    // Events are processed during a run, so a remembered action or widget may be deleted
    // meanwhile. A QPointer then becomes null, and the destructor skips it.
    std::vector<QPointer<QAction>> actions_;
    std::vector<QPointer<QWidget>> widgets_;
};

// Creates the controls with defaults, wires the actions and archive callbacks, and loads the
// stored settings last, since loadControls writes into nearly all of the controls made before it.
TBackupForm::TBackupForm(QWidget* owner) : TLForm(owner, QStringLiteral("BackupForm")) {
    designFixedWindow(*this, QStringLiteral("備份"), QSize(830, 402), 19);

    GroupBox4 = new QGroupBox(QStringLiteral("自動備份"), this);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(16, 12, 580, 340);
    everytime = addCheck(GroupBox4, QStringLiteral("everytime"), QRect(20, 36, 130, 30), QStringLiteral("每次離開"));
    everyday = addCheck(GroupBox4, QStringLiteral("everyday"), QRect(160, 36, 100, 30), QStringLiteral("每日"));
    everyday->setChecked(true);
    addFieldLabel(GroupBox4, QStringLiteral("Label2"), QRect(280, 36, 110, 30), QStringLiteral("保留數目:"));
    remainEdit = addEdit(GroupBox4, QStringLiteral("remainEdit"), QRect(396, 36, 56, 30));
    // The number is changed only through the arrows, which keep it within 1 to maxBackupSlots;
    // typed text would bypass that range.
    remainEdit->setReadOnly(true);
    totalBackup = new UpDown(GroupBox4);
    totalBackup->setObjectName(QStringLiteral("totalBackup"));
    totalBackup->setGeometry(454, 36, 22, 30);
    totalBackup->setRange(1, maxBackupSlots);
    totalBackup->setValue(7);
    totalBackup->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // The connection is made on the next line, after setValue(7), so the first text has to be set
    // by hand to match.
    remainEdit->setText(QStringLiteral("7"));
    connect(totalBackup, &QSpinBox::valueChanged, this, [this](int n) { remainEdit->setText(QString::number(n)); });

    backupPath =
        addCheck(GroupBox4, QStringLiteral("backupPath"), QRect(20, 86, 140, 30), QStringLiteral("備份位置一:"));
    path = addEdit(GroupBox4, QStringLiteral("path"), QRect(164, 86, 340, 30));
    pathButton = addGlyphButton(GroupBox4, QStringLiteral("pathButton"), QRect(510, 84, 52, 34), QStringLiteral("..."));
    backupPath2 =
        addCheck(GroupBox4, QStringLiteral("backupPath2"), QRect(20, 132, 140, 30), QStringLiteral("備份位置二:"));
    path2 = addEdit(GroupBox4, QStringLiteral("path2"), QRect(164, 132, 340, 30));
    path2Button =
        addGlyphButton(GroupBox4, QStringLiteral("path2Button"), QRect(510, 130, 52, 34), QStringLiteral("..."));

    missingLabel = new QLabel(GroupBox4);
    missingLabel->setObjectName(QStringLiteral("missingLabel"));
    // This place overlaps timePanel, which is hidden below, so the two do not cover each other.
    missingLabel->setGeometry(20, 172, 540, 52);
    missingLabel->setWordWrap(true);
    missingLabel->setStyleSheet(QStringLiteral("color: #C00000"));

    timePanel = new QWidget(GroupBox4);
    timePanel->setObjectName(QStringLiteral("timePanel"));
    timePanel->setGeometry(20, 172, 300, 34);
    addFieldLabel(timePanel, QStringLiteral("Label3"), QRect(0, 2, 110, 30), QStringLiteral("備份時間:"));
    backupTime = addEdit(timePanel, QStringLiteral("backupTime"), QRect(116, 2, 80, 30));
    backupTime->setText(QStringLiteral("00:00"));
    // Hidden but still in use: backupTime carries the time of day of the last backup from
    // loadControls to settingsFromControls.
    timePanel->hide();

    Label1 = new QLabel(GroupBox4);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 230, 540, 96);
    Label1->setWordWrap(true);
    Label1->setText(
        QStringLiteral("如果選擇兩個備份位置, 自動備份會建立兩份備份檔在兩個位置. "
                       "如果兩個都不選擇, 自動備份會在資料庫位置建立一份備份."));

    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->hide();

    BackupBtn = addGlyphButton(this, QStringLiteral("BackupBtn"), QRect(620, 24, 190, 48), QStringLiteral("執行備份"));
    RestoreBtn =
        addGlyphButton(this, QStringLiteral("RestoreBtn"), QRect(620, 84, 190, 48), QStringLiteral("執行修復 "));
    HelpBtn = addGlyphButton(this, QStringLiteral("HelpBtn"), QRect(620, 244, 190, 48), QStringLiteral("說明 F1"));
    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), QRect(620, 304, 190, 48), QStringLiteral("關閉 Esc"));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(0, 372, 830, 30);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();

    actions = new ActionList(this);
    QAction* help =
        actions->add(QStringLiteral("helpAction"), QKeySequence(Qt::Key_F1), [this] { helpActionExecute(); });
    QAction* no = actions->add(QStringLiteral("NoAction"), QKeySequence(Qt::Key_Escape), [this] { NoActionExecute(); });
    ActionList::bind(HelpBtn, help);
    ActionList::bind(CloseBtn, no);
    connect(BackupBtn, &QAbstractButton::clicked, this, [this] { backupClick(); });
    connect(RestoreBtn, &QAbstractButton::clicked, this, [this] { restoreClick(); });
    connect(pathButton, &QAbstractButton::clicked, this, [this] { pathButtonClick(); });
    connect(path2Button, &QAbstractButton::clicked, this, [this] { path2ButtonClick(); });

    setUpDatabaseArchive(BackupFile1);
    // The callbacks capture this window. That holds because BackupFile1 is a member and cannot
    // outlive it. The last argument is left untouched, so progress reports never alter it here.
    BackupFile1.OnProgress = [this](TBackupFile&, const std::string&, int percent, bool&) {
        BackupFile1Progress(percent);
    };
    BackupFile1.OnNeedDisk = [this](TBackupFile&, int disk, bool& goOn) { BackupFile1NeedDisk(disk, goOn); };
    BackupFile1.OnError = [this](TBackupFile&, int code, const std::string& message) {
        showInfo(qtext(archiveErrorText(code, message)), this);
    };
    // Keeps the window painting during a long run. It also lets clicks and keys in, which is why
    // Busy and the busy_ tests are needed.
    BackupFile1.ProcessMessages = [] { QCoreApplication::processEvents(); };

    loadCaptions();

    FileListBox1->addItem(qtext(theDatabase.databaseFilePath()));
    try {
        loadControls(readBackupSettings());
        // The snapshot is read back from the controls, not copied from the store, because controls
        // can adjust a value. A stored count of 0 is shown as 1 by the spin box; both sides of the
        // later comparison then hold 1, and closing writes nothing.
        shownSettings_ = settingsFromControls();
    } catch (const dbException& error) {
        // A file written over under the program refuses every read, and a
        // damaged one may refuse this one: the window opens all the same, for
        // its restore, with the settings it could not read left out.
        if (databaseFailureOf(error) == DatabaseFailure::other) throw;
        showUnreadSettings(error);
    }
}

TBackupForm::~TBackupForm() = default;

void TBackupForm::loadControls(const BackupSettings& s) {
    everytime->setChecked(s.everytime);
    everyday->setChecked(s.everyday);
    totalBackup->setValue(s.totalBackup);
    path->setText(qtext(s.path));
    path2->setText(qtext(s.path2));
    // The edit gets only the time of day. The date part stays in lastBackupDate_, and
    // settingsFromControls joins the two again.
    backupTime->setText(qtext(timeOfDayText(s.lastBackupDate)));
    backupPath->setChecked(s.backupPath);
    backupPath2->setChecked(s.backupPath2);
    lastBackupDate_ = s.lastBackupDate;
    // Must come after the ticks and paths are set, since it reads them from the controls.
    showMissingFolders();
}

// A ticked folder that is missing gets no automatic backup (and then the data
// folder gets none either) without a word at backup time; the window says so.
void TBackupForm::showMissingFolders() {
    QStringList lines;
    // An unticked location is not checked, as its folder is not in use. With both ticked folders
    // missing, the label shows two lines; with none missing, it is hidden.
    if (backupPath->isChecked() && !folderExists(utf8(path->text())))
        lines << translateText(QStringLiteral("備份位置一不存在, 自動備份不會建立備份檔."));
    if (backupPath2->isChecked() && !folderExists(utf8(path2->text())))
        lines << translateText(QStringLiteral("備份位置二不存在, 自動備份不會建立備份檔."));
    missingLabel->setText(lines.join(QLatin1Char('\n')));
    missingLabel->setVisible(!lines.isEmpty());
}

void TBackupForm::showUnreadSettings(const dbException& error) {
    // From here on dailyBackup, exitBackup and FormClose leave the controls unread, so the blanks
    // set below can never be stored as settings.
    settingsRead_ = false;
    // Nothing is shown that could be taken for the stored settings.
    for (QCheckBox* box : {everytime, everyday, backupPath, backupPath2}) box->setChecked(false);
    for (FocusEdit* edit : {remainEdit, path, path2}) edit->clear();
    // The group's direct children are switched off except the label that explains why. The buttons
    // outside the group stay on, so a restore can still be started.
    for (QWidget* control : GroupBox4->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setEnabled(control == missingLabel);
    // The hint about the two locations makes way for the label, which grows from 52 to 150 pixels
    // in height to hold the longer message.
    Label1->hide();
    missingLabel->setGeometry(20, 180, 540, 150);
    missingLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The reason the database is held comes first, as it tells the user what to do; the text for
    // the exception is used only when there is no such reason.
    const char* why = backupRefusal(backupHold());
    missingLabel->setText(translateText(QStringLiteral("自動備份的設定讀不到, 不能更改, 這次也不會自動備份.")) +
                          QLatin1Char('\n') +
                          translateText(QString::fromUtf8(why != nullptr ? why : databaseFailureMessage(error))));
    missingLabel->show();
}

BackupSettings TBackupForm::settingsFromControls() const {
    BackupSettings s;
    s.everytime = everytime->isChecked();
    s.everyday = everyday->isChecked();
    // Taken from the spin box, not from remainEdit, which only mirrors it as text.
    s.totalBackup = totalBackup->value();
    s.path = utf8(path->text());
    s.path2 = utf8(path2->text());
    s.backupPath = backupPath->isChecked();
    s.backupPath2 = backupPath2->isChecked();
    // The full stored date goes in first, and the next line replaces its time of day with the text
    // of backupTime. Swapping the two lines would lose that time.
    s.lastBackupDate = lastBackupDate_;
    setTimeOfDay(s.lastBackupDate, utf8(backupTime->text()));
    return s;
}

// Asks backupHold afresh on each call, so the answer fits the database's present state and not
// that of an earlier run.
const char* heldBackReason() {
    switch (backupHold()) {
        case BackupHold::damaged:
            return "資料庫檔案已損壞, 所以沒有自動備份, 現有的備份檔沒有更改. 請到設定的備份視窗按執行修復, 從備份檔還原.";
        case BackupHold::unwritable:
            return "資料庫檔案寫入失敗或已被其他程式更改, 所以沒有自動備份, 現有的備份檔沒有更改.";
        case BackupHold::lost: return lostFileMessage(lostDatabaseFile(), LostFileAct::automaticBackup);
        case BackupHold::none: break;
    }
    return nullptr;
}

void TBackupForm::writeAutomatic(const std::string& archive) {
    // Returns without a message, so this location is skipped quietly and the caller can go on to
    // others.
    if (!mayWriteAutomaticArchive(archive)) return;
    // Another database's archive (a database file that went missing, whose
    // backup folder a new one uses) is the user's to give up, not the
    // rotation's: asked, starting on no, which keeps it and skips the slot.
    if (archiveHoldsAnotherDatabase(archive) &&
        !askYesNo(translateText(QStringLiteral("自動備份要取代的檔案是另一個資料庫的備份檔:")) + QLatin1Char('\n') +
                      QDir::toNativeSeparators(qtext(archive)) + QLatin1Char('\n') +
                      translateText(QStringLiteral("取代它嗎? 按否會保留它, 這次不在那裡自動備份.")),
                  this))
        return;
    backupToFile(qtext(archive));
}

namespace {

// Why a due automatic backup was not written, as the user is told it.
const char* heldBackText(int written) { return written == backupHeldBack ? heldBackReason() : nullptr; }

}  // namespace

const char* TBackupForm::dailyBackup() {
    if (busy_) return nullptr;
    if (!settingsRead_) return heldBackReason();
    // Leftovers are cleared before the new backup is begun. The settings shown in the controls
    // tell the cleanup which folders to look in.
    removeStaleBackupFiles(settingsFromControls());
    // runDailyBackup decides whether a backup is due by the given clock and calls back with an
    // archive path to write; writeAutomatic may still refuse that path.
    return heldBackText(runDailyBackup(clock, [this](const std::string& a) { writeAutomatic(a); }));
}

const char* TBackupForm::exitBackup() {
    if (busy_) return nullptr;
    if (!settingsRead_) return heldBackReason();
    // Takes no clock, unlike the daily run, and clears no leftovers.
    return heldBackText(runExitBackup([this](const std::string& a) { writeAutomatic(a); }));
}

void TBackupForm::backupToFile(const QString& archive) {
    // An automatic backup is not sized to the free room, unlike backupClick, which measures the
    // disk first.
    BackupFile1.MaxSize = INT32_MAX;
    // Must be set even here: BackupFile1NeedDisk takes an empty stem to mean that a restore is
    // running.
    volumeStem = withoutExtension(archive) + QLatin1Char('.');
    bool ok;
    {
        // The inner block ends Busy before any message appears, so the dialog opens with the
        // normal cursor and working controls. Success is not announced, as these runs happen
        // unseen.
        Busy busy(*this);
        ok = backupDatabase(BackupFile1, utf8(archive));
    }
    if (!ok) showBackupFailure();
}

// Shows the specific reason first, if the database is held, and then the general failure message
// in either case.
void TBackupForm::showBackupFailure() {
    if (const char* why = backupRefusal(backupHold())) showInfo(QString::fromUtf8(why), this);
    showInfo(QStringLiteral("備份失敗."), this);
}

void TBackupForm::backupClick() {
    if (busy_) return;
    // Refused before a file is chosen; backupDatabase checks again, for a
    // file removed while the dialog was open.
    if (const char* why = backupRefusal(backupHold())) {
        showInfo(QString::fromUtf8(why), this);
        return;
    }
    QString start;
    // Location one is offered when ticked and filled in, location two only when location one is
    // unticked. If location one is ticked but blank, the dialog starts from the bare database
    // name.
    if (backupPath->isChecked() && !path->text().trimmed().isEmpty())
        start = path->text();
    else if (!backupPath->isChecked() && !path2->text().trimmed().isEmpty())
        start = path2->text();
    if (!start.isEmpty())
        start = QDir(start).filePath(QString::fromUtf8(theDatabase.databaseName));
    else
        start = QString::fromUtf8(theDatabase.databaseName);
    const QString chosen =
        askSaveFile(this, QString(), QStringLiteral("Backup File|*.kvb"), QStringLiteral("kvb"), start).fileName;
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty()) return;
    // An existing archive is replaced only once the new one is complete; the
    // question says so when it holds another database.
    if (QFileInfo::exists(chosen) && !askYesNo(archiveHoldsAnotherDatabase(utf8(chosen))
                                                   ? QStringLiteral("檔案已存在, 是另一個資料庫的備份檔. 取代它嗎?")
                                                   : QStringLiteral("檔案已存在, 取代它嗎?"),
                                               this))
        return;
    // Measured only now, for the disk the user has chosen; it limits the size of the first volume.
    BackupFile1.MaxSize = volumeRoom(chosen);
    // For "/media/a/shop.kvb" the stem is "/media/a/shop.", to which the disk number is added, as
    // in "/media/a/shop.002".
    volumeStem = withoutExtension(chosen) + QLatin1Char('.');
    // The disk question only ever sets this flag, so a cancel in an earlier backup would otherwise
    // bring up the warning again.
    diskQuestionCancelled = false;
    bool ok;
    {
        Busy busy(*this);
        ok = backupDatabase(BackupFile1, utf8(chosen));
    }
    if (ok) {
        showInfo(QStringLiteral("備份完成."), this);
        return;
    }
    // Comes before the general failure message, because a cancel here costs the user the archive
    // already written to the first disk.
    if (diskQuestionCancelled)
        showInfo(translateText(QStringLiteral("第一張磁碟片上的備份檔現在不完整, 不能用來修復:")) + QLatin1Char('\n') +
                     QDir::toNativeSeparators(chosen) + QLatin1Char('\n') +
                     translateText(QStringLiteral("請在別處保留一份較早的備份.")),
                 this);
    showBackupFailure();
}

void TBackupForm::restoreClick() {
    if (busy_) return;
    const QString dataFolder = QString::fromUtf8(theDatabase.dataFolder);
    // Location two is used whenever one is unticked, whether or not two is ticked itself; a blank
    // path falls back to the data folder.
    QString start = backupPath->isChecked() ? path->text().trimmed() : path2->text().trimmed();
    if (start.isEmpty()) start = dataFolder;
    const QString chosen = askOpenFile(this, QString(), QStringLiteral("Korvex Backup File|*.kvb"),
                                       QDir(start).filePath(QString::fromUtf8(theDatabase.databaseName)));
    if (chosen.isEmpty()) return;
    // Tested before the confirmation, because after a yes the program ends whatever happens. Up to
    // that point the user can still back out and keep working.
    if (!QFileInfo::exists(chosen)) {
        showInfo(QStringLiteral("檔案不存在."), this);
        return;
    }
    if (!askYesNo(QStringLiteral("修復會取代現有的資料庫, 確定嗎?"), this)) return;
    // Nothing is written to volumes during a restore, so there is no size limit to work out, and
    // the empty stem tells the disk question to skip its free-room check.
    BackupFile1.MaxSize = 0;
    volumeStem.clear();
    RestoreResult result;
    std::string keptAs;
    // Read before the restore replaces the database, so that the message below describes the file
    // that was set aside.
    const bool damaged = theDatabase.damageMet();
    {
        Busy busy(*this);
        result = restoreDatabase(BackupFile1, utf8(chosen), &keptAs);
    }
    if (result == RestoreResult::restored && !keptAs.empty())
        showInfo(translateText(damaged ? QStringLiteral("損壞的資料庫檔案另存為:")
                                       : QStringLiteral("原來在資料庫位置的檔案另存為:")) +
                     QLatin1Char('\n') + QFileInfo(qtext(keptAs)).fileName(),
                 this);
    // A refusal is explained first; the general result follows in any case.
    if (const char* refusal = restoreRefusalText(result)) showInfo(QString::fromUtf8(refusal), this);
    showInfo(result == RestoreResult::restored ? QStringLiteral("修復完成. 請重新執行程式.")
                                               : QStringLiteral("修復失敗. 請重新執行程式."),
             this);
    // Reached after success, refusal and failure alike, and only once the messages are closed.
    // Busy has already ended, so a replacement that returns leaves the window usable.
    endProcess(0);
}

void TBackupForm::BackupFile1NeedDisk(int diskNumber, bool& continueRun) {
    // The volume before is in place on its disk by now. A volume replaces an
    // older file of its name only once it is whole, so nothing is deleted
    // here; it is sized from the disk in the drive after the question, which
    // is asked again while that disk has no room for a volume.
    const QString volume = volumeStem + QStringLiteral("%1").arg(diskNumber, 3, 10, QLatin1Char('0'));
    for (;;) {
        TYesNoForm question(this);
        question.msg->setText(translateText(QStringLiteral("請輸入磁碟片#")) + QString::number(diskNumber));
        question.NoButton->setText(translateText(QStringLiteral("取消")));
        question.YesButton->setText(translateText(QStringLiteral("確定")));
        // The answer goes straight into the caller's variable, so any way of closing the question
        // other than yes stops the run.
        continueRun = question.showModal() == mrOk;
        // Only a backup leaves an incomplete archive when cancelled; with an empty stem a restore
        // is reading, and nothing needs a warning.
        if (!continueRun && !volumeStem.isEmpty()) diskQuestionCancelled = true;
        if (!continueRun || volumeStem.isEmpty()) return;
        // Measured after the answer, as the user may have changed the disk while the question was
        // open. With too little room the loop asks again, and cancelling is the way out.
        BackupFile1.MaxSize = volumeRoom(volume);
        if (BackupFile1.MaxSize >= smallestVolume) return;
    }
}

void TBackupForm::BackupFile1Progress(int percent) { ProgressBar1->setValue(percent); }

bool TBackupForm::FormClose() {
    if (busy_) return false;
    if (!settingsRead_) return true;  // nothing shown, nothing to store
    BackupSettings s = settingsFromControls();
    int field = 0;
    // An empty text means the folders are acceptable. Otherwise field says which location is at
    // fault, 1 or 2, so the focus can go there; with 0 the focus stays where it is.
    const std::string problem = backupFolderProblem(s, field);
    if (!problem.empty()) {
        showInfo(qtext(problem), this);
        if (field == 1) path->setFocus();
        if (field == 2) path2->setFocus();
        return false;
    }
    // Settings as they were shown write nothing, so they fail nothing either.
    if (s != shownSettings_) writeBackupSettings(s);
    return true;
}

// Closing by Esc, by the button or by the window frame all arrives here, so the settings are
// checked and stored in one place.
void TBackupForm::closeEvent(QCloseEvent* event) {
    if (!FormClose()) {
        event->ignore();
        return;
    }
    TLForm::closeEvent(event);
}

void TBackupForm::helpActionExecute() {
    if (busy_) return;
    openHelpPages({QStringLiteral("help/BackupForm.htm"), QStringLiteral("help/install.htm"),
                   QStringLiteral("server_help/backup.htm")},
                  this);
}

void TBackupForm::NoActionExecute() {
    if (busy_) return;
    // Goes through closeEvent and does not hide the window directly, so Esc stores the settings
    // too and can be refused.
    close();
}

void TBackupForm::pathButtonClick() { pickFolder(*path); }
void TBackupForm::path2ButtonClick() { pickFolder(*path2); }

void TBackupForm::pickFolder(FocusEdit& edit) {
    if (busy_) return;
    TFolderSelectForm picker(this);
    // The picker opens at the folder now in the field, without stray blanks around it.
    picker.setFolder(edit.text().trimmed());
    if (picker.showModal() == mrOk) edit.setText(picker.folder->text());
    // Runs after a cancel as well, as a folder may have been created or removed while the picker
    // was open.
    showMissingFolders();
}

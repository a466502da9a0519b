/*
 * Lays out eight buttons in two columns over a painted gradient; five run actions that also have a
 * shortcut key, three have plain click handlers. The expense, import, backup and password handlers
 * each open a modal window. The export copies the cells of payeeGrid to a file and does nothing
 * while that pointer is null. The version check outlives the click that started it, so
 * versionCheck holds the run until it reports that it has finished.
 */
#include "settings/setting_form.h"

#include <QApplication>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>

#include <string>

#include "backup/backup_form.h"
#include "engine/ansi_codec.h"
#include "expenses/expense_list_form.h"
#include "platform/grid_export.h"
#include "platform/shell_open.h"
#include "platform/wide_string.h"
#include "settings/login_password.h"
#include "store/the_database.h"
#include "transfer/import_form.h"
#include "transfer/payee_export.h"
#include "ui/captions.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/outcome_notice.h"
#include "ui/password_form.h"
#include "updates/version_check_form.h"
#include "widgets/action_list.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/save_dialog.h"
#include "widgets/string_grid.h"

namespace {

// Shows a window of another task owned by `owner` and frees it when it closes.
template <class Window>
void showOwned(QWidget* owner) {
    Window window(owner);
    window.showModal();
}

}  // namespace

TSettingForm::TSettingForm(QWidget* owner) : TLForm(owner, QStringLiteral("SettingForm")) {
    designFixedWindow(*this, QStringLiteral("設定"), QSize(800, 600), 19);

    constexpr int width = 300, height = 90, left = 70, right = 430, top = 60, step = 125;
    // Turns a column's x and a row number into a rectangle: place(right, 2) starts at x 430, y 60
    // + 2 * 125 = 310. Row 3 ends at y 525 and the right column at x 730, inside the 800 by 600
    // window.
    auto place = [&](int column, int row) { return QRect(column, top + row * step, width, height); };
    ManageBtn = addGlyphButton(this, QStringLiteral("ManageBtn"), place(left, 0), QStringLiteral("支出管理 F7"));
    ExportBtn = addGlyphButton(this, QStringLiteral("ExportBtn"), place(right, 0), QStringLiteral("匯入資料 F8"));
    passwordButton = addGlyphButton(this, QStringLiteral("passwordButton"), place(left, 1), QStringLiteral("設定密碼"));
    V2Button1 = addGlyphButton(this, QStringLiteral("V2Button1"), place(right, 1), QStringLiteral("匯出資料"));
    versionButton = addGlyphButton(this, QStringLiteral("versionButton"), place(left, 2), QStringLiteral("新版檢查"));
    BackupBtn = addGlyphButton(this, QStringLiteral("BackupBtn"), place(right, 2), QStringLiteral("資料庫維護 F9"));
    ShowBtn = addGlyphButton(this, QStringLiteral("ShowBtn"), place(left, 3), QStringLiteral("說明 F1"));
    CloseBtn = addGlyphButton(this, QStringLiteral("CloseBtn"), place(right, 3), QStringLiteral("退出 Esc"));

    actions = new ActionList(this);
    ActionList::bind(ManageBtn,
                     actions->add(QStringLiteral("expenseAction"), Qt::Key_F7, [this] { expenseActionExecute(); }));
    // ExportBtn runs the import; the export hangs on V2Button1.
    ActionList::bind(ExportBtn,
                     actions->add(QStringLiteral("importAction"), Qt::Key_F8, [this] { importActionExecute(); }));
    ActionList::bind(BackupBtn,
                     actions->add(QStringLiteral("backupAction"), Qt::Key_F9, [this] { backupActionExecute(); }));
    ActionList::bind(ShowBtn, actions->add(QStringLiteral("helpAction"), Qt::Key_F1, [this] { helpActionExecute(); }));
    ActionList::bind(CloseBtn,
                     actions->add(QStringLiteral("exitAction"), Qt::Key_Escape, [this] { exitActionExecute(); }));
    connect(passwordButton, &QAbstractButton::clicked, this, [this] { passwordButtonClick(); });
    connect(V2Button1, &QAbstractButton::clicked, this, [this] { V2Button1Click(); });
    connect(versionButton, &QAbstractButton::clicked, this, [this] { versionButtonClick(); });

    loadCaptions();
}

void TSettingForm::paintEvent(QPaintEvent*) {
    // The background: a soft vertical wash behind the buttons.
    QPainter painter(this);
    QLinearGradient wash(0, 0, 0, height());
    wash.setColorAt(0, QColor(0xE8, 0xF0, 0xFA));
    wash.setColorAt(1, QColor(0xB8, 0xCC, 0xE4));
    painter.fillRect(rect(), wash);
}

void TSettingForm::expenseActionExecute() { showOwned<TExpenseListForm>(this); }
void TSettingForm::importActionExecute() { showOwned<TImportForm>(this); }
void TSettingForm::backupActionExecute() { showOwned<TBackupForm>(this); }

void TSettingForm::passwordButtonClick() {
    TPasswordForm window(this);
    // currentPassword carries two different things: the stored form goes in, and after mrOk the
    // new password comes out as typed text, which storeLoginPassword hashes. Any other result
    // leaves the database as it was.
    window.currentPassword = qstringOf(AnsiCodec::toWide(storedLoginPassword()));
    if (window.showModal() != mrOk) return;
    if (!showOutcome(storeLoginPassword(wideOf(window.currentPassword)), this)) return;
    showInfo(QStringLiteral("密碼已成功更改."), this);
}

// Every question comes before the work: file name, database file check, replace question. A
// cancelled export therefore neither refreshes the grid nor writes a file.
void TSettingForm::V2Button1Click() {
    if (payeeGrid == nullptr) return;
    const SaveChoice choice = askSaveFile(this, translateText(QStringLiteral("匯出資料")),
                                          QStringLiteral("Excel File|*.xls"), QStringLiteral("xls"));
    if (choice.fileName.isEmpty()) return;
    const QString fileName = choice.fileName;
    // A null path becomes an empty string, since std::string cannot be built from null; the
    // comparison below is then skipped.
    const std::string databaseFile = theDatabase.filePath() ? theDatabase.filePath() : "";
    // The database file is refused before the replace question can be asked about it.
    if (!databaseFile.empty() && sameFile(fileName.toStdString(), databaseFile)) {
        showInfo(QStringLiteral("不能輸出到資料庫檔案."), this);
        return;
    }
    if (QFileInfo::exists(fileName) && !askYesNo(QStringLiteral("檔案存在, 取代它嗎?"), this)) return;

    // The refresh is optional, and it has to precede the loops so that the cells, row count and
    // column count all belong to the same state of the grid.
    if (refreshPayeeGrid) refreshPayeeGrid();
    TextRows rows;
    // Row 0 is exported too, but column 0 is left out, so grid column c lands at index c - 1 of
    // its row.
    for (int r = 0; r < payeeGrid->rowCount(); ++r) {
        std::vector<std::u16string> row;
        for (int c = 1; c < payeeGrid->colCount(); ++c) row.push_back(payeeGrid->wideCell(c, r));
        rows.push_back(std::move(row));
    }
    // The list's right-aligned columns are its amounts.
    std::set<uint16_t> amountColumns;
    // The indexes must follow the same shift as the rows above: a right-aligned grid column 4 is
    // entered as 3. The alignment is a set of flags, so it is tested with a mask and may include a
    // vertical part.
    for (int c = 1; c < payeeGrid->colCount(); ++c)
        if (payeeGrid->columnAlignment(c) & Qt::AlignRight) amountColumns.insert(uint16_t(c - 1));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Outcome exported = exportPayeeRows(rows, amountColumns, fileName.toStdString(), databaseFile);
    // The wait cursor is taken off before showOutcome or the question below can open a dialog. Qt
    // stacks override cursors, so each set needs its own restore.
    QApplication::restoreOverrideCursor();
    if (!showOutcome(exported, this)) return;
    if (askYesNo(QStringLiteral("已成功匯出資料, 開啟嗎?"), this)) shellOpen(fileName);
}

void TSettingForm::versionButtonClick() {
    if (versionCheck != nullptr) return;
    // The button stays enabled while the check runs, so it keeps the focus (a
    // disabled one passes it on, and the next Space pressed whatever got it);
    // a press meanwhile is ignored above.
    versionCheck = new VersionCheckRun(this, versionServerSetting());
    // The pointer is cleared here so that the next press can start a new check. deleteLater is
    // used because the object is still emitting finished when this runs, and deleting it at once
    // would pull it away under its own signal. With the form as context, Qt drops the connection
    // if the form is destroyed first.
    connect(versionCheck, &VersionCheckRun::finished, this, [this] {
        versionCheck->deleteLater();
        versionCheck = nullptr;
    });
}

void TSettingForm::helpActionExecute() {
    // The notice appears only when openHelpPage returns false.
    if (!openHelpPage(QStringLiteral("setting.htm"), this)) showInfo(QStringLiteral("找不到說明檔."), this);
}

void TSettingForm::exitActionExecute() { close(); }

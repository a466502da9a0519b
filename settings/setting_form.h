// TSettingForm (component name "SettingForm"): the menu of upkeep tasks the
// payee list's settings action opens: expense presets, payee import, payee
// export, the login password, the database backup window, the version check,
// help and exit.
//
// The caller sets payeeGrid (its list as shown, titles in row 0 and object
// ids in column 0) and refreshPayeeGrid before showing the window; the
// export first has the list made anew from the database, so that it holds
// what an import or a change in this window stored, then writes its rows
// from the titles on and its columns from 1 on, its right-aligned columns as
// amounts.
//
// The version check runs in the background (version_check_form.h): the window
// stays usable, the version button keeps the focus and ignores presses until
// the check ends, and closing the window gives the check up.
//
// GUI thread only. The password change is stored by settings/login_password.h.
#pragma once

#include "ui/window_base.h"

#include <functional>

class ActionList;
class GlyphButton;
class QPaintEvent;
class StringGrid;
class VersionCheckRun;

class TSettingForm : public TLForm {
    Q_OBJECT
public:
    explicit TSettingForm(QWidget* owner);

    GlyphButton* ManageBtn;
    GlyphButton* ExportBtn;
    GlyphButton* passwordButton;
    GlyphButton* V2Button1;
    GlyphButton* versionButton;
    GlyphButton* BackupBtn;
    GlyphButton* ShowBtn;
    GlyphButton* CloseBtn;
    ActionList* actions;

    StringGrid* payeeGrid = nullptr;
    // Makes payeeGrid anew from the database, under the caller's filter.
    std::function<void()> refreshPayeeGrid;
    // The version check under way, or null.
    VersionCheckRun* versionCheck = nullptr;

    void expenseActionExecute();
    void importActionExecute();
    void backupActionExecute();
    void passwordButtonClick();
    void V2Button1Click();
    void versionButtonClick();
    void helpActionExecute();
    void exitActionExecute();

protected:
    void paintEvent(QPaintEvent* event) override;
};

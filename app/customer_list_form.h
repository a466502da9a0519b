// TCustomerListForm: the program's main window, the payee list (component
// name "CustomerListForm"). Showing it first runs the start-up (FormShow:
// open the database, upgrades, login, lists; a damaged database file, or a
// missing one with archives in the data folder, is offered a restore before
// anything is written); closing it runs the shutdown
// (FormClose: question, column widths, exit backup). The database is never closed
// at exit; the next start restores the last committed state.
//
// Hooks for the windows it opens: each action is a public member; an action
// whose window does not exist yet is disabled (none is left). Whoever wires one
// sets its handler (actions->find(name) or the member), enables it and uses
// refreshList(), fillCategoryList(), fillExpenseCategoryList() and
// fillLayoutList() to bring the list and the filters up to date afterwards.
// The double click and Enter in the grid trigger updateAction / chequeAction
// and so follow them.
//
// GUI thread only. The handlers read and change the data only through the
// logic (payee_query.h, program_start.h, ...), whose scopes hold the
// transactions; a refusal or failure comes back as an Outcome.
#pragma once

#include <string>

#include "app/program_start.h"
#include "store/outcome.h"
#include "ui/window_base.h"

class ActionList;
class FocusEdit;
class GlyphButton;
class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class StringGrid;
class WideEdit;

class TCustomerListForm : public TLForm {
    Q_OBJECT
public:
    explicit TCustomerListForm(QWidget* owner);

    // ---- start-up and shutdown ----
    void FormShow();
    // True when the window may close (the database is left open).
    bool FormClose();
    bool closeWithoutAsking = false;
    // True once the start-up reached the list (the window is in use).
    bool started() const { return started_; }

    // ---- the list ----
    // Rebuilds the grid from the filter bar, newest number first; commits.
    // A refusal or a failure is told (fillList answers it instead).
    void refreshList();
    Outcome fillList();
    // Refill a filter list ("所有" and every name in table order), keeping
    // the selected item number where it still exists.
    void fillCategoryList();
    void fillExpenseCategoryList();
    void fillLayoutList();
    // Applies the stored widths of the grid's columns; false when none are stored.
    bool loadColumnWidths();
    // Stores the grid's current widths as the payee list's first ones.
    void storeColumnWidths();
    Outcome saveColumnWidths();

    // ---- handlers ----
    void insertActionExecute();
    void updateActionExecute();
    void deleteActionExecute();
    // F5: the cheque print window for no payee (an empty list), for the one
    // selected payee (shown; its layout and amount become the payee's
    // defaults however it closes), or printing for several without showing.
    void chequeActionExecute();
    void reportActionExecute();
    // F7: the grid printed through the print preview window.
    void printActionExecute();
    // F8: the settings window over this list; the lists refill when it closes.
    void settingActionExecute();
    void helpActionExecute();
    void closeActionExecute();
    void selectAllActionExecute();
    void searchButtonClick();
    void categoryChange();
    void gridDblClick(int col, int row);
    void gridKeyPress();

    // ---- controls, by component name ----
    ActionList* actions;
    QAction* helpAction;
    QAction* insertAction;
    QAction* updateAction;
    QAction* deleteAction;
    QAction* chequeAction;
    QAction* reportAction;
    QAction* printAction;
    QAction* settingAction;
    QAction* closeAction;
    QAction* selectAllAction;

    GlyphButton* AddBtn;
    GlyphButton* EditBtn;
    GlyphButton* DelBtn;
    GlyphButton* ChequeBtn;
    GlyphButton* TableBtn;
    GlyphButton* ColPriBtn;
    GlyphButton* SetBtn;
    GlyphButton* ShowBtn;
    GlyphButton* CloseBtn;
    GlyphButton* FindBtn;

    QLabel* Label1;  // the heading
    FocusEdit* id;
    WideEdit* name;
    WideEdit* remark;
    QComboBox* category;
    QComboBox* expenseCategory;
    QComboBox* cheque;
    StringGrid* grid;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Enter in id, name or remark: list with the current texts, then empty that box.
    bool searchKeyPress(QObject* box, int key);
    // Start-up steps after the open. Damage met before the start wrote
    // anything (the upgrades read every table first) ends it as damaged, to
    // be told as a damaged file at the open is; damage met while the lists
    // fill leaves them empty, so that the backup window can still restore,
    // and is told with the day's backup. Nothing is written before the lists
    // were read.
    enum class StartUp { started, stopped, damaged };
    StartUp startUp();
    // False when the database file is missing while archives of it lie in
    // the data folder, or the program ran there before, and the user chose
    // neither a restore nor a new database.
    bool newDatabaseMayBeLaidOut(bool ranHereBefore);
    // Why the database did not open, in the program's words (the engine's
    // text, when the open gave one, after them where the program has no
    // words of its own).
    void tellOpenFailure(OpenOutcome outcome, const std::string& engineText);
    // Offers the restore where one may mend the file (restoreMayMend): always
    // for a damaged file, else when the data folder holds an archive. True
    // when a restored database is in place, to be opened.
    bool restoredAfter(OpenOutcome outcome);
    void stopStartUp();

    // False once the database file is no longer the one opened: no change
    // lands in it since, so the lists need no reading again after a window's
    // changes (in a file written over, the read would be refused and told a
    // second time).
    static bool listsMayHaveChanged();
    // A run whose database file met damage or went missing backs up nothing
    // automatically; the user is told why the first time a backup is held back.
    void tellHeldBackOnce(const char* why);
    // Starts the whole-file check in the background once the list is drawn
    // and tells damage it finds (chains cut to agree with their counts read
    // short without a word) as damage met while listing is told.
    void checkFileWhileShown();

    static constexpr int fileCheckPollMs = 50;  // how often the shown list asks for the check's answer

    bool started_ = false;
    bool toldHeldBack_ = false;
    bool damageListed_ = false;  // the start's lists met damage, told after the day's backup
    bool listing_ = false;       // filling the filter lists: no list per change
};

// TExpenseListForm (component name "ExpenseListForm"): the list of expense
// presets with a category filter and a description search.
//
// Two modes, told by actionPanel: shown, the settings window's management
// mode (add F2, change F3 or double-click, delete F4); hidden, the selection
// mode through which editors pick a preset (pickExpensePreset): add, change
// and delete do nothing, a double-click on a data row ends with OK, Esc or
// the title bar with Cancel. Enter in the list does what a double click does.
//
// By keys, in either mode: the grid has the focus when the window opens and
// again when a window an action opened over it closes, with the first preset
// chosen at every refresh (a changed preset stays chosen).
//
// The grid: column 0 the preset's object id (1 pixel), 1 its category's
// name, 2 its description (wide). The list commits at every refresh.
//
// GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "store/records.h"
#include "ui/window_base.h"

class ActionList;
class GlyphButton;
class QComboBox;
class QWidget;
class StringGrid;
class WideEdit;

class TExpenseListForm : public TLForm {
    Q_OBJECT
public:
    explicit TExpenseListForm(QWidget* owner);

    QWidget* actionPanel;
    GlyphButton* AddBtn;
    GlyphButton* EditBtn;
    GlyphButton* DelBtn;
    GlyphButton* ShowBtn;
    GlyphButton* CloseBtn;
    QWidget* searchPanel;
    QComboBox* category;
    WideEdit* description;
    GlyphButton* FindBtn;
    StringGrid* grid;
    ActionList* actions;

    bool selectionMode() const;

    void refreshList();
    void searchButtonClick();
    void insertActionExecute();
    void updateActionExecute();
    void deleteActionExecute();
    void closeActionExecute();
    void helpActionExecute();
    void gridDblClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Item 0 "所有", then every category name; selects `select`.
    void refillCategoryFilter(int select);
    // The object id of the top selected data row; 0 when none.
    oid_t chosenPreset() const;
};

// What the selection mode hands back.
struct PickedPreset {
    oid_t preset = 0;
    dbReference<ExpenseCategory> category;
    QString categoryName;        // column 1 of the chosen row
    std::u16string description;  // column 2
};

// Shows the list in selection mode, owned by `owner`; the preset chosen with
// OK, nothing after Cancel. The list window is freed in every case.
std::optional<PickedPreset> pickExpensePreset(QWidget* owner);

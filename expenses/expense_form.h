// TExpenseForm (component name "ExpenseForm"): one expense preset, its
// category chosen from the expense categories, which the window also adds,
// renames and deletes (each committed at once, see category_box_form.h).
//
// Save (F4) ends with OK only with a category chosen and a description that
// is not the empty text; otherwise it names the missing field and leaves the
// focus there. Esc and the title bar end with Cancel.
//
// A record filled by saveToExpense points into the window's wideTextBuffer:
// store it before the window goes. A description loadFromExpense put in the
// box that the user did not edit is saved as it was stored (a longer text
// than the box holds is told when it is loaded).
//
// GUI thread only.
#pragma once

#include "store/korvex_buffer.h"
#include "store/records.h"
#include "ui/window_base.h"
#include "widgets/kept_text.h"

#include <string>

class ActionList;
class GlyphButton;
class QComboBox;
class WideEdit;

class TExpenseForm : public TLForm {
    Q_OBJECT
public:
    explicit TExpenseForm(QWidget* owner);

    QComboBox* category;
    GlyphButton* AddBtn;
    GlyphButton* EditBtn;
    GlyphButton* DelBtn;
    WideEdit* description;
    GlyphButton* SaveBtn;
    GlyphButton* CloseBtn;
    GlyphButton* ShowBtn;
    ActionList* actions;

    void loadFromExpense(const Expense& preset);
    void saveToExpense(Expense& preset);

    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    void addCatClick();
    void editCatClick();
    void deleteCatClick();

private:
    korvexWBuffer wideTextBuffer;
    KeptText<std::u16string> keptDescription_;
};

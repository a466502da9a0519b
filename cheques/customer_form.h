// TCustomerForm (component name "CustomerForm"): the window in which one payee
// is entered or changed. It only validates: its caller fills it
// (loadFromCustomer, or presets for a new payee), shows it, and after OK reads
// the payee back (saveToCustomer) and stores it. It also keeps the payee
// categories: adding, renaming and deleting one is committed at once, whether
// the payee is saved later or not, and sets categoriesChanged for the caller.
//
// Save (F4) checks in order category, expense category, name, number, amount
// (payee_checks.h); the first failure is shown and keeps the focus on its field.
//
// A record filled by saveToCustomer points into the window's text arenas:
// store it before the window goes. A text loadFromCustomer put in a box that
// the user did not edit is saved as it was stored (a box holds 32,767
// characters; a longer text is told when it is loaded).
//
// GUI thread only.
#pragma once

#include "store/korvex_buffer.h"
#include "store/records.h"
#include "ui/window_base.h"
#include "widgets/kept_text.h"

#include <string>

class ActionList;
class FocusEdit;
class GlyphButton;
class QComboBox;
class WideEdit;
class WideMemo;

class TCustomerForm : public TLForm {
    Q_OBJECT
public:
    explicit TCustomerForm(QWidget* owner);

    QComboBox* category;
    GlyphButton* AddBtn;
    GlyphButton* EditBtn;
    GlyphButton* DelBtn;
    FocusEdit* id;
    WideEdit* name;
    QComboBox* cheque;
    FocusEdit* amount;
    FocusEdit* expenseCategory;
    GlyphButton* selectExpenseCategory;
    WideEdit* description;
    WideMemo* remark;
    GlyphButton* ShowBtn;
    GlyphButton* SaveBtn;
    GlyphButton* CloseBtn;
    ActionList* actions;

    bool categoriesChanged = false;
    dbReference<ExpenseCategory> expenseCategoryRef;

    void loadFromCustomer(const Customer& payee);
    bool saveToCustomer(Customer& payee);

    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    void selectExpenseCategoryClick();

private:
    korvexBuffer textBuffer;
    korvexWBuffer wideTextBuffer;
    KeptText<std::string> keptId_;
    KeptText<std::u16string> keptName_, keptRemark_, keptDescription_;
};

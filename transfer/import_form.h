// TImportForm (component name "ImportForm"): adds payees in bulk from the
// first sheet of a workbook (.xls) or a .csv file, every payee with the
// payee category, layout, expense category and description chosen here
// (transfer/payee_import.h does the work).
//
// The choices stay while the window is open, so several files can be
// imported with the same settings. A long file shows a progress window whose
// cancel stores nothing.
//
// GUI thread only.
#pragma once

#include "store/records.h"
#include "ui/window_base.h"

class ActionList;
class FocusEdit;
class GlyphButton;
class QComboBox;
class WideEdit;

class TImportForm : public TLForm {
    Q_OBJECT
public:
    explicit TImportForm(QWidget* owner);

    QComboBox* category;
    QComboBox* cheque;
    FocusEdit* expenseCategory;
    GlyphButton* selectExpenseCategory;
    WideEdit* description;
    GlyphButton* ExportBtn;
    GlyphButton* ShowBtn;
    GlyphButton* CloseBtn;
    ActionList* actions;

    dbReference<ExpenseCategory> expenseCategoryRef;

    void importActionExecute();
    void selectExpenseCategoryClick();
    void helpActionExecute();
    void exitActionExecute();

    // Files of more rows than this show the progress window.
    static constexpr size_t progressFromRows = 1000;
};

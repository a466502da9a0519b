// TChequeHKRecordForm (component name "ChequeHKRecordForm"): corrects one
// printed cheque's record: date, layout, cheque number, expense category,
// description and amount (the payee's name stays). It reads the database but
// never writes it: the cheque report fills it (loadFromRecord), shows it and,
// after OK, writes the record back (saveToRecord, update, commit).
//
// Save (F4) ends with OK only with an expense category, a layout and a plain
// decimal amount, checked in that order; Esc and the title bar end with Cancel.
// Texts put into a record by saveToRecord live in the window's arenas: write
// the record before the window goes. A text loadFromRecord put in a box that
// the user did not edit is saved as it was stored (a longer text than the box
// holds is told when it is loaded).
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
class QDateTimeEdit;
class WideEdit;

class TChequeHKRecordForm : public TLForm {
    Q_OBJECT
public:
    explicit TChequeHKRecordForm(QWidget* owner);

    QDateTimeEdit* transDate;
    QComboBox* category;  // the cheque layouts
    FocusEdit* chequeNo;
    FocusEdit* expenseCategory;
    GlyphButton* selectExpenseCategory;
    WideEdit* description;
    FocusEdit* amount;
    GlyphButton* SaveBtn;
    GlyphButton* CloseBtn;
    ActionList* actions;

    dbReference<ExpenseCategory> expenseCategoryRef;

    void loadFromRecord(const ChequeHKRecord& record);
    void saveToRecord(ChequeHKRecord& record);

    void saveActionExecute();
    void exitActionExecute();
    void selectExpenseCategoryClick();

private:
    korvexBuffer textBuffer;
    korvexWBuffer wideTextBuffer;
    KeptText<std::string> keptChequeNo_;
    KeptText<std::u16string> keptDescription_;
};

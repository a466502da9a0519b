// TChequeHKPrintForm: the window that prints one cheque. It shows the cheque
// its Cheque model makes (Panel1: the nine printed items at the layout's
// places and fonts) and copies every control into the model as it changes;
// printing, recording and every refusal are the model's. Layouts are added,
// changed and deleted here through the layout designer.
//
// Opened by the payee list with no payee or for one payee (modally); the
// list's batch prints through a Cheque of its own, with printCheque.
//
// The labels show the words as drawn: U+E080 may appear as 叁.
//
// GUI thread only.
#pragma once

#include "cheques/cheque.h"
#include "ui/window_base.h"

class ActionList;
class GlyphButton;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;
class TRsRuler;
class TRsRulerCorner;
class WideEdit;
class WideLabel;
class WideMemo;

class TChequeHKPrintForm : public TLForm {
    Q_OBJECT
public:
    explicit TChequeHKPrintForm(QWidget* owner);

    // The cheque this window shows.
    Cheque& cheque() { return cheque_; }

    // Fills the window for a payee, as the payee list does before it shows
    // it: the payee, amount, description and expense category, and the
    // payee's layout when it has one (otherwise the chosen layout again).
    void setPayee(const ChequePayee& payee);

    // Puts a layout that is not stored onto the cheque and shows it.
    void applyLayout(const ChequeLayoutView& layout);

    // Prints and records the cheque, telling the user through message
    // windows owned by `owner` why it did not (each message begins with
    // `whose`, the payee's name, when it is given); what happened.
    static Cheque::PrintOutcome printCheque(Cheque& cheque, QWidget* owner, const QString& whose = {});
    // A refusal as the user reads it (translated).
    static QString refusalText(const Outcome& refusal);

    // Handlers.
    void bankChange();
    // Add and change a layout through the layout designer.
    void insertCategoryClick();
    void updateCategoryClick();
    void deleteCategoryClick();
    // Prints and records one cheque; true when it printed and was recorded
    // (the window then ends with mrOk). Every refusal comes before anything
    // prints. A cheque that printed but could not be recorded switches
    // printing off in this window: it is on paper already.
    bool printActionExecute();
    bool chineseDollarClick(bool tellErrors = true);
    void transDateChange();
    void printPayeeOnlyClick();
    void printBearerClick();
    void exitActionExecute();
    // Picks an expense preset: its category and description.
    void selectExpenseCategoryClick();
    // Opens the help page "cheque.htm" of the data folder's "help" folder
    // when it exists.
    void helpActionExecute();

    // Controls, by component name.
    QWidget* Panel1 = nullptr;
    TRsRuler* RsRuler1 = nullptr;
    TRsRuler* RsRuler2 = nullptr;
    TRsRuler* RsRuler3 = nullptr;
    TRsRuler* RsRuler4 = nullptr;
    TRsRulerCorner* RsRulerCorner1 = nullptr;
    TRsRulerCorner* RsRulerCorner2 = nullptr;
    TRsRulerCorner* RsRulerCorner3 = nullptr;
    TRsRulerCorner* RsRulerCorner4 = nullptr;
    QLabel* payeeOnly = nullptr;
    WideLabel* payee = nullptr;
    WideLabel* dollar1 = nullptr;
    WideLabel* dollar2 = nullptr;
    QLabel* amount = nullptr;
    QLabel* day = nullptr;
    QLabel* month = nullptr;
    QLabel* year = nullptr;
    QLabel* bearer = nullptr;

    QComboBox* bank = nullptr;
    QLineEdit* chequeNo = nullptr;
    QLineEdit* chequeAmount = nullptr;
    QDateTimeEdit* transDate = nullptr;
    QRadioButton* chineseDollar = nullptr;
    QRadioButton* englishDollar = nullptr;
    QCheckBox* printPayeeOnly = nullptr;
    QCheckBox* printBearer = nullptr;
    QCheckBox* addStar = nullptr;
    QCheckBox* manYear = nullptr;
    QLineEdit* expenseCategory = nullptr;
    GlyphButton* selectExpenseCategory = nullptr;
    WideEdit* description = nullptr;
    GlyphButton* AddBtn = nullptr;
    GlyphButton* EditBtn = nullptr;
    GlyphButton* DelBtn = nullptr;
    GlyphButton* SaveBtn = nullptr;
    GlyphButton* ShowBtn = nullptr;
    GlyphButton* CloseBtn = nullptr;

    QWidget* Panel8 = nullptr;
    QRadioButton* horizontalOrient = nullptr;
    QRadioButton* verticalOrient = nullptr;
    QLineEdit* leftMargin = nullptr;
    QLineEdit* topMargin = nullptr;
    QCheckBox* englishMonth = nullptr;
    QComboBox* printer = nullptr;
    WideMemo* TntMemo1 = nullptr;
    WideEdit* ustring = nullptr;
    WideEdit* mstring = nullptr;

    ActionList* actions = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCheque();
    void buildControls();
    void wireControls();
    void fillLayouts();
    void chequeAmountKeyPress();
    // The controls into the model, and what the model makes onto the labels
    // and the controls that show the layout.
    void copyControls();
    void showLayout();
    void showCheque();

    Cheque cheque_;
};

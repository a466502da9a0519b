// TChequeHKPrintForm: the window that prints one cheque. It shows the chosen
// cheque layout on an on-screen cheque (Panel1, nine labels at the layout's
// places and fonts), fills in the date and the amount in figures and in words,
// prints the cheque on the layout's printer without a dialog, records it and
// advances the layout's cheque number.
//
// Opened by the payee list with no payee, for one payee (modally), or filled
// and printed once per payee without being shown (batch).
//
// The labels show the words as drawn (drawableText): U+E080 may appear as 叁.
//
// GUI thread only.
#pragma once

#include "cheques/cheque_layout_view.h"
#include "cheques/cheque_page.h"
#include "cheques/cheque_payee.h"
#include "platform/report.h"
#include "engine/field_types.h"
#include "ui/window_base.h"

#include <string>
#include <vector>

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

    // Fills the window for a payee, as the payee list does before it shows
    // the window or prints through it: the payee label, amount, description
    // and expense category (its name in `expenseCategory` only when
    // showCategoryName), and the payee's layout when it has one (otherwise the
    // selected layout stays); then loads the selected layout.
    void setPayee(const ChequePayee& payee, bool showCategoryName = true);
    bool hasPayee() const { return hasPayee_; }

    // Puts a layout onto the cheque (labels, widths, options, printer,
    // offsets, cheque number) and refreshes the amount texts.
    void applyLayout(const ChequeLayoutView& layout);

    // Handlers.
    void bankChange();
    // Add and change a layout through the layout designer.
    void insertCategoryClick();
    void updateCategoryClick();
    void deleteCategoryClick();
    // Prints and records one cheque; true when it printed and was recorded
    // (the window then ends with mrOk). Every refusal comes before anything
    // prints.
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

    // The chosen expense category; 0 until one is chosen.
    oid_t expenseCategoryRef = 0;

    // The page the cheque prints as it stands now, and the report that
    // prints it (A4 with the report engine's page margins).
    ChequePage chequePage() const;
    Report chequeReport() const;
    // The print job's name (tests tell their jobs apart by it); a new window
    // takes newWindowsJobName, which a test sets for windows it cannot reach
    // (the payee list's batch prints through a window never shown).
    static inline QString newWindowsJobName = QStringLiteral("Vellaro cheque");
    QString printJobName = newWindowsJobName;

    // How many lines the current words need (more than two cannot print).
    int wordLineCount() const { return wordLineCount_; }
    // The words as computed (U+E080 kept), before the split.
    const std::u16string& words() const { return words_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCheque();
    void buildControls();
    // The amount typed, or nothing when it does not read as a number.
    bool readAmount(double& amount) const;
    void chequeAmountKeyPress();
    void chequeAmountKeyUp();
    void placeItem(QLabel* label, const ChequeItemPlace& place);
    void sizeToCaption(QLabel* label);
    void showWords(const std::u16string& words);

    // The refusal to print as it stands, or the empty text.
    QString printRefusal(double& value);
    void fillLayouts();

    bool hasPayee_ = false;
    std::u16string words_;
    int wordLineCount_ = 0;
};

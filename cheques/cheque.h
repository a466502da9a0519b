// Cheque: one cheque from the choice of its layout and payee until it is
// printed and recorded, without widgets. It holds the layout (a stored
// ChequeHKSetup, chosen by its position in table order, or a layout that is
// not stored), the payee, the amount as typed, the date and the options; it
// makes the figures, the words, the date texts, the nine printed items at
// the layout's places, every refusal, and the page; it prints the page and
// records the cheque.
//
// The cheque print window copies its controls into a Cheque and shows what
// it makes; the payee list's batch prints through a Cheque without a window.
// What prints is what the window shows: both come from items().
//
// Invariants
//  - Nothing prints while refusal() has something to say; print() asks it
//    again first.
//  - Nothing prints while its record could not be committed: print() asks
//    recordingRefusal() (cheque_recorder.h) before anything else, and
//    writes the record before the page goes to the printer, so a record the
//    file has no room for (or whose layout is gone) fails unprinted. A
//    cheque that printed but could not be recorded (its commit failed) makes
//    it refuse every cheque for the rest of the run, in a window or a batch:
//    the same number would be on paper twice, and the file lacks the first.
//  - The amount is Money read from the typed text: a text that is not whole
//    cents, zero, negative or too large for the words is refused, never
//    rounded or clipped (amountRefusal()).
//  - The Hong Kong three (U+E080) stays in words(); the items draw it as 叁
//    where the font has no glyph for it (drawableText).
//
// Where a new rule goes: a new field of the cheque is a member set by a
// setter here, an item of items() when it prints, and a line of the window's
// copy into the model; a new amount rule goes into amountRefusal(), a new
// refusal to print into refusal() in the order the user should meet it.
//
// Units: places and widths are panel pixels (96 per inch); the layout's
// offsets are millimetres.
//
// GUI thread only (fonts are measured); the layout functions read and write
// in scopes of their own (store/transaction.h); refusals and failures are
// Outcomes whose field() is a ChequeField.
#pragma once

#include "cheques/cheque_dates.h"
#include "cheques/cheque_layout_view.h"
#include "cheques/cheque_page.h"
#include "cheques/cheque_payee.h"
#include "cheques/layout_design.h"
#include "engine/datetime.h"
#include "engine/reference.h"
#include "money/money.h"
#include "platform/print_queue.h"
#include "platform/report.h"
#include "store/cheque_layout.h"
#include "store/outcome.h"
#include "store/records.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

// What a refusal is about (Outcome::field); the window moves the focus there.
enum class ChequeField {
    none,
    expenseCategory,
    layout,
    payee,
    amount,
    words,
    item,  // a printed item over another or off the form
    printer,
    character,
    recording,  // the record could not be committed (recordingRefusal)
};

// One printed item as the window shows it and the page prints it.
struct ChequeItemView {
    QString text;  // as drawn
    QFont font;
    QColor color;
    QPoint place;    // panel pixels
    int width = 1;   // the layout's width for the payee and the words, else the text's
    int height = 0;  // one line of the font
    bool shown = true;
    bool fits = true;  // false: over another item, off the form or the sheet, or past its width
};

class Cheque {
public:
    // Before a layout is chosen the items stand at places of their own
    // (unstoredLayout), the date is now and the amount "0". The cheque
    // prints on the queue's printers (the program's: systemPrintQueue(),
    // widgets/printers.h), which must outlive it.
    explicit Cheque(const PrintQueue& printers);

    // ---- the layout ----
    // The stored layouts' names in table order.
    std::vector<std::u16string> layoutNames() const;
    // Chooses the stored layout at a position: its places, fonts, options
    // and cheque number. False, and nothing changed, when there is none.
    bool chooseLayout(int position);
    // Puts a layout that is not stored onto the cheque (no printing then).
    void useLayout(const ChequeLayoutView& layout);
    const ChequeLayoutView& layout() const { return layout_; }
    int layoutPosition() const { return position_; }
    const dbReference<ChequeHKSetup>& layoutRef() const { return layoutRef_; }
    // The chosen layout's design for the designer.
    std::optional<LayoutDesign> chosenDesign() const;
    // Stores the design as a new layout (committed) and chooses it; its position.
    Result<int> addLayout(const LayoutDesign& design);
    // Writes the design into the chosen layout (committed) and chooses it
    // again; refused without a message when there is none.
    Outcome changeLayout(const LayoutDesign& design);
    // Removes the chosen layout (committed) and chooses the first one left
    // (or none); refused, nothing changed, while it is still used.
    Outcome removeLayout();
    // The place the items take before any layout is chosen.
    static ChequeLayoutView unstoredLayout();

    // ---- the payee ----
    // The payee's name, amount, description and expense category; chooses
    // the payee's layout when it has one, else loads the chosen one again.
    void setPayee(const ChequePayee& payee);
    bool hasPayee() const { return hasPayee_; }

    // ---- what the user sets ----
    void setAmountText(const std::u16string& text) { amountText_ = text; }
    void setDate(const dbDateTime& date) { date_ = date; }
    void setChineseWords(bool chinese) { chineseWords_ = chinese; }
    void setAddStar(bool addStar) { addStar_ = addStar; }
    // ROC year and the Taiwan numeral set.
    void setRocYear(bool rocYear) { rocYear_ = rocYear; }
    void setPrintCrossing(bool print) { printCrossing_ = print; }
    void setPrintBearer(bool print) { printBearer_ = print; }
    void setChequeNo(const std::string& number) { chequeNo_ = number; }
    void setDescription(const std::u16string& description) { description_ = description; }
    // The expense category (0: none) and its name (8-bit, as stored).
    void setExpenseCategory(oid_t category, const std::string& name);

    const std::u16string& amountText() const { return amountText_; }
    const std::u16string& payeeName() const { return payeeName_; }
    const std::u16string& description() const { return description_; }
    const std::string& chequeNo() const { return chequeNo_; }
    oid_t expenseCategory() const { return expenseCategory_; }
    const std::string& expenseCategoryName() const { return expenseCategoryName_; }
    bool chineseWords() const { return chineseWords_; }
    bool addStar() const { return addStar_; }
    bool rocYear() const { return rocYear_; }

    // ---- what it makes ----
    // The typed amount as Money; not ok() when it does not read as whole cents.
    Money::Reading amount() const;
    // Done while the amount may be written on a cheque, else why not.
    Outcome amountRefusal() const;
    // Done while the words of the amount can be printed at the layout's
    // place for them, else why not: the amount's refusal, or words that take
    // more than two lines or land over another item even at the smallest
    // size allowed. The window shows it at once in the words line.
    Outcome wordsRefusal() const;
    // The figures as printed ("**1,234.50**" with stars); empty while the
    // amount is refused.
    QString figures() const;
    // The words (U+E080 kept); empty while the amount is refused.
    std::u16string words() const;
    // How many lines the words need in the words' font (as printed: the
    // layout's, or a smaller size of it) at the layout's width; more than
    // two cannot print.
    int wordLineCount() const;
    ChequeDateTexts dateTexts() const;
    // The printed items in the order of ChequeItem. Each is in the layout's
    // font, or in the largest smaller size of it (down to two thirds) with
    // which its text fits: no wider than the layout's width for the payee,
    // on two lines at most for the words, inside the form and the sheet,
    // and over no other item. Items are settled in a fixed order (crossing,
    // date, bearer, figures, payee, words); each must clear those before it.
    PerItem<ChequeItemView> items() const;
    // The first reason not to print as it stands; done when it may print.
    Outcome refusal() const;
    ChequePage page() const;
    // The report that prints the page (A4 with the report's page margins).
    Report report() const;

    // ---- printing ----
    // The print job's name (tests tell their jobs apart by it); a new Cheque
    // takes defaultJobName.
    static inline QString defaultJobName = QStringLiteral("Vellaro cheque");
    QString jobName = defaultJobName;

    struct PrintOutcome {
        // Refused (recordingRefusal(), then refusal()): nothing printed.
        // Failed: its record could not be written (nothing printed), the
        // printer refused it, or, when printed, the cheque could not be
        // recorded.
        Outcome outcome;
        bool printed = false;
        bool recordNotWritten = false;      // failed before it printed, on its record
        std::optional<int32_t> nextNumber;  // the layout's next cheque number when it advanced
        bool done() const { return outcome.done(); }
        // No record could be made (recordingRefusal(), or its writing
        // failed: the file full, say): nothing printed, and a batch stops,
        // as the next cheque would meet the same.
        bool unrecordable() const {
            return recordNotWritten || (outcome.isRefused() && outcome.field<ChequeField>() == ChequeField::recording);
        }
    };
    // Writes the cheque's record (its number advanced in the layout, and
    // here once committed), prints the page on the layout's printer without
    // a dialog, and commits: a record that cannot be written fails the
    // cheque before it prints (cheque_recorder.h).
    PrintOutcome print();

private:
    void applyLayoutOptions();
    struct Fitting;
    Fitting fit() const;

    const PrintQueue* printers_;
    ChequeLayoutView layout_;
    int position_ = -1;
    dbReference<ChequeHKSetup> layoutRef_;

    bool hasPayee_ = false;
    std::u16string payeeName_ = u"(收款人)";
    std::u16string amountText_ = u"0";
    std::u16string description_;
    std::string chequeNo_ = "1";
    oid_t expenseCategory_ = 0;
    std::string expenseCategoryName_;
    dbDateTime date_;
    bool chineseWords_ = true;
    bool addStar_ = false;
    bool rocYear_ = false;
    bool printCrossing_ = true;
    bool printBearer_ = true;
};

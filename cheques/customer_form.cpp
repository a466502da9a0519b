/*
 * Builds the payee window, moves a payee between its record and the boxes, and validates the input
 * on saving. Texts go in through loadFromCustomer and out through saveToCustomer, with the
 * KeptText members remembering the stored form in between. The category and cheque format are
 * saved by their row in the combo boxes, so the row order must match the one refAt counts in. The
 * expense category is held in expenseCategoryRef, and its box only shows the name.
 */
#include "cheques/customer_form.h"

#include "cheques/payee_checks.h"
#include "expenses/category_box_form.h"
#include "expenses/expense_list_form.h"
#include "money/amount_text.h"
#include "platform/wide_string.h"
#include "store/cheque_layout.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QLabel>

namespace {

// Pixels: labels end at 16 + 140 = 156, which leaves a gap of 10 before the fields at 166.
constexpr int labelLeft = 16, labelWidth = 140, fieldLeft = 166, rowHeight = 28;

void addLabel(QWidget* window, int number, int top, const QString& caption) {
    addFieldLabel(window, QStringLiteral("Label%1").arg(number), QRect(labelLeft, top, labelWidth, rowHeight), caption);
}

// Works for any widget type that can be built from its parent alone. The window is passed as the
// parent, so callers do not delete the result.
template <class Edit>
Edit* addField(QWidget* window, const char* name, int top, int width) {
    auto* e = new Edit(window);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(fieldLeft, top, width, rowHeight);
    return e;
}

FocusEdit* addFocusEdit(QWidget* window, const char* name, int top, int width) {
    FocusEdit* e = addField<FocusEdit>(window, name, top, width);
    e->setFocusColor(fieldFocusColor());
    moveFocusOnEnter(e);
    return e;
}

}  // namespace

// Qt's default tab order is the order of creation, so moving one of these blocks also moves its
// field in the Tab sequence.
TCustomerForm::TCustomerForm(QWidget* owner) : TLForm(owner, QStringLiteral("CustomerForm")) {
    designFixedWindow(*this, QStringLiteral("收款人資料"), QSize(800, 600), 16);

    addLabel(this, 1, 30, QStringLiteral("收款人類別:"));
    category = addField<QComboBox>(this, "category", 30, 300);
    moveFocusOnEnter(category);
    AddBtn = addGlyphButton(this, QStringLiteral("AddBtn"), QRect(480, 27, 90, 34), QStringLiteral("加入"));
    EditBtn = addGlyphButton(this, QStringLiteral("EditBtn"), QRect(578, 27, 90, 34), QStringLiteral("更改"));
    DelBtn = addGlyphButton(this, QStringLiteral("DelBtn"), QRect(676, 27, 90, 34), QStringLiteral("刪除"));

    addLabel(this, 2, 80, QStringLiteral("編號:"));
    id = addFocusEdit(this, "id", 80, 300);
    id->setUpperCase(true);
    addLabel(this, 3, 130, QStringLiteral("收款人名稱:"));
    name = addField<WideEdit>(this, "name", 130, 600);
    moveFocusOnEnter(name);
    addLabel(this, 4, 180, QStringLiteral("支票格式:"));
    cheque = addField<QComboBox>(this, "cheque", 180, 300);
    moveFocusOnEnter(cheque);
    addLabel(this, 5, 230, QStringLiteral("預設金額:"));
    amount = addFocusEdit(this, "amount", 230, 300);
    // checkPayee lets a zero amount through, so a payee can be saved with this default left as it
    // is.
    amount->setText(QStringLiteral("0"));
    addLabel(this, 6, 280, QStringLiteral("支出類別:"));
    expenseCategory = addFocusEdit(this, "expenseCategory", 280, 300);
    // Typing is blocked because the value saved is expenseCategoryRef; an edited name would no
    // longer match it.
    expenseCategory->setReadOnly(true);
    QPalette silver = expenseCategory->palette();
    silver.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    expenseCategory->setPalette(silver);
    selectExpenseCategory = addGlyphButton(this, QStringLiteral("selectExpenseCategory"), QRect(480, 277, 120, 34),
                                           QStringLiteral("選擇類別"));
    addLabel(this, 7, 330, QStringLiteral("支出摘要:"));
    description = addField<WideEdit>(this, "description", 330, 600);
    moveFocusOnEnter(description);
    addLabel(this, 8, 380, QStringLiteral("備註欄:"));
    remark = new WideMemo(this);
    remark->setObjectName(QStringLiteral("remark"));
    remark->setGeometry(fieldLeft, 380, 600, 120);
    remark->setTabChangesFocus(true);  // Tab leaves the remark; Enter starts a new line

    actions = new ActionList(this);
    const EditorButtons buttons = addEditorButtons(
        *this, *actions, 530, [this] { saveActionExecute(); }, [this] { cancelActionExecute(); },
        [this] { helpActionExecute(); });
    ShowBtn = buttons.show;
    SaveBtn = buttons.save;
    CloseBtn = buttons.close;
    connect(AddBtn, &QAbstractButton::clicked, this, [this] { addCatClick(); });
    connect(EditBtn, &QAbstractButton::clicked, this, [this] { editCatClick(); });
    connect(DelBtn, &QAbstractButton::clicked, this, [this] { deleteCatClick(); });
    connect(selectExpenseCategory, &QAbstractButton::clicked, this, [this] { selectExpenseCategoryClick(); });

    loadCaptions();

    // saveToCustomer passes the row numbers of these two boxes to refAt, so the names must stay in
    // the order they are delivered: no sorting or filtering here.
    fillCategoryBox(*category, PayeeCategories::names(), 0);
    fillCategoryBox(*cheque, NamedRows<ChequeHKSetup>::names(), 0);
    category->setFocus();
}

// A null reference or an unknown category name leaves its box as it was instead of clearing it, so
// call this on a newly built window, where nothing of another payee can remain.
void TCustomerForm::loadFromCustomer(const Customer& payee) {
    const std::u16string categoryName = PayeeCategories::nameOf(payee.category);
    if (!payee.category.isNull() && !categoryName.empty()) {
        // The match is exact and case-sensitive: "Bank" does not select "BANK". A name that is not
        // in the list gives -1 and the selection stays.
        const int item = category->findText(qstringOf(categoryName), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (item >= 0) category->setCurrentIndex(item);
    }
    // A std::string cannot be built from a null pointer, so a missing number becomes an empty one.
    const std::string number = payee.id != nullptr ? payee.id : "";
    // Each load takes the stored text and the text to show. They are separate because the number
    // is stored in 8 bits but shown as wide text, and a box may hold only part of a long text.
    keptId_.load(*id, number, qstringOf(AnsiCodec::toWide(number)));
    keptName_.load(*name, wideText(payee.name), qstringOf(wideText(payee.name)));
    keptRemark_.load(*remark, wideText(payee.remark), qstringOf(wideText(payee.remark)));
    keptDescription_.load(*description, wideText(payee.description), qstringOf(wideText(payee.description)));
    if (!payee.cheque.isNull()) cheque->setCurrentIndex(NamedRows<ChequeHKSetup>::rowOf(payee.cheque));
    if (!payee.expenseCategory.isNull())
        expenseCategory->setText(qstringOf(ExpenseCategories::nameOf(payee.expenseCategory)));
    amount->setText(QString::fromStdString(storedAmountText(Money::fromStored(payee.amount))));
    // Copied even when null; saveActionExecute then refuses until the user has picked an expense
    // category.
    expenseCategoryRef = payee.expenseCategory;
    // These come last, so that all boxes are filled by the time a message can appear.
    tellCutText(QStringLiteral("編號"), keptId_, this);
    tellCutText(QStringLiteral("收款人名稱"), keptName_, this);
    tellCutText(QStringLiteral("支出摘要"), keptDescription_, this);
}

// Does no checks of its own: the amount is read without asking whether it was readable, and the
// category row is used as it is. Call it only after saveActionExecute has accepted the input. The
// result is true in every case.
bool TCustomerForm::saveToCustomer(Customer& payee) {
    payee.category = PayeeCategories::refAt(category->currentIndex());
    // The typed number is converted back to 8 bits before KeptText chooses between it and the
    // stored one. checkPayee has already refused characters the conversion would lose.
    payee.id = textBuffer.store(keptId_.text(AnsiCodec::fromWide(wideOf(id->text()))));
    payee.name = wideTextBuffer.store(keptName_.text(wideOf(name->text())));
    payee.remark = wideTextBuffer.store(keptRemark_.text(wideOf(remark->toPlainText())));
    payee.description = wideTextBuffer.store(keptDescription_.text(wideOf(description->text())));
    // A cheque format is optional: with nothing selected the index is -1 and the payee gets a null
    // reference.
    payee.cheque = cheque->currentIndex() < 0 ? dbReference<ChequeHKSetup>()
                                              : NamedRows<ChequeHKSetup>::refAt(cheque->currentIndex());
    payee.amount = payeeAmount(wideOf(amount->text())).stored();
    payee.expenseCategory = expenseCategoryRef;
    return true;
}

// Collects the boxes as they stand and leaves the judgement to checkPayee. An accepted input only
// sets the modal result; a refused one leaves the window open for correction.
void TCustomerForm::saveActionExecute() {
    PayeeInput input;
    input.categoryChosen = category->currentIndex() >= 0;
    // Tests the reference and not the name shown, since the reference is what gets saved.
    input.expenseCategoryChosen = !expenseCategoryRef.isNull();
    input.name = wideOf(name->text());
    input.id = wideOf(id->text());
    input.amount = wideOf(amount->text());
    const PayeeRefusal refusal = checkPayee(input);
    if (refusal.ok()) {
        setModalResult(mrOk);
        return;
    }
    showInfo(QString::fromUtf8(refusal.message), this);
    QWidget* field = nullptr;
    switch (refusal.field) {
        case PayeeField::category: field = category; break;
        // The expense category box is read-only, so the focus goes to the button that can fill it.
        case PayeeField::expenseCategory: field = selectExpenseCategory; break;
        case PayeeField::name: field = name; break;
        case PayeeField::id: field = id; break;
        case PayeeField::amount: field = amount; break;
        case PayeeField::none: break;
    }
    if (field != nullptr) field->setFocus();
}

void TCustomerForm::cancelActionExecute() { setModalResult(mrCancel); }

void TCustomerForm::helpActionExecute() { openHelpPage(QStringLiteral("insert.htm"), this); }

// Like the rename and delete handlers, this only ever raises categoriesChanged. A later action
// that changes nothing must not clear it, because the earlier change is already committed.
void TCustomerForm::addCatClick() {
    if (addCategoryFromUser<CustomerCategory>(*category, *this)) categoriesChanged = true;
}

void TCustomerForm::editCatClick() {
    if (renameCategoryFromUser<CustomerCategory>(*category, *this)) categoriesChanged = true;
}

void TCustomerForm::deleteCatClick() {
    if (deleteCategoryFromUser<CustomerCategory>(*category, *this)) categoriesChanged = true;
}

void TCustomerForm::selectExpenseCategoryClick() {
    std::optional<PickedPreset> picked = pickExpensePreset(this);
    // Without a pick, the reference, the name shown and the description all stay as they were.
    if (!picked) return;
    // The reference and the name are replaced together, so the box keeps showing the category that
    // will be saved.
    expenseCategoryRef = picked->category;
    expenseCategory->setText(picked->categoryName);
    // The preset's description replaces whatever the box holds, typed or loaded.
    description->setText(qstringOf(picked->description));
}

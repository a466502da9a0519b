/*
 * Edits one expense preset in a dialog with a category box and a description. The constructor
 * builds the controls and fills the box, loadFromExpense shows a preset in them, and saveToExpense
 * copies them back into one. The save action only checks the input and sets mrOk, so the values
 * reach a preset only when saveToExpense is called.
 */
#include "expenses/expense_form.h"

#include "expenses/category_box_form.h"
#include "platform/fonts.h"
#include "platform/wide_string.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QLabel>

TExpenseForm::TExpenseForm(QWidget* owner) : TLForm(owner, QStringLiteral("ExpenseForm")) {
    setWindowTitle(QStringLiteral("支出摘要資料"));
    setFixedSize(800, 261);
    setFont(chineseFont(16));

    addFieldLabel(this, QStringLiteral("Label1"), QRect(16, 34, 110, 28), QStringLiteral("支出類別:"));
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    category->setGeometry(136, 34, 300, 28);
    moveFocusOnEnter(category);
    // The buttons are 100 wide and 8 apart: 450 to 550, 558 to 658 and 666 to 766, where the
    // description field also ends (136 + 630).
    AddBtn = addGlyphButton(this, QStringLiteral("AddBtn"), QRect(450, 30, 100, 36), QStringLiteral("加入類別"));
    EditBtn = addGlyphButton(this, QStringLiteral("EditBtn"), QRect(558, 30, 100, 36), QStringLiteral("更改類別"));
    DelBtn = addGlyphButton(this, QStringLiteral("DelBtn"), QRect(666, 30, 100, 36), QStringLiteral("刪除類別"));

    addFieldLabel(this, QStringLiteral("Label2"), QRect(16, 96, 110, 28), QStringLiteral("摘要:"));
    description = new WideEdit(this);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(136, 96, 630, 28);

    actions = new ActionList(this);
    const EditorButtons buttons = addEditorButtons(
        *this, *actions, 180, [this] { saveActionExecute(); }, [this] { cancelActionExecute(); },
        [this] { helpActionExecute(); });
    ShowBtn = buttons.show;
    SaveBtn = buttons.save;
    CloseBtn = buttons.close;
    connect(AddBtn, &QAbstractButton::clicked, this, [this] { addCatClick(); });
    connect(EditBtn, &QAbstractButton::clicked, this, [this] { editCatClick(); });
    connect(DelBtn, &QAbstractButton::clicked, this, [this] { deleteCatClick(); });

    loadCaptions();
    // The first category is the default until loadFromExpense finds the preset's own; with an
    // empty table the index is -1.
    fillCategoryBox(*category, ExpenseCategories::names(), 0);
}

void TExpenseForm::loadFromExpense(const Expense& preset) {
    if (!preset.category.isNull()) {
        const int item = category->findText(qstringOf(ExpenseCategories::nameOf(preset.category)),
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
        // findText gives -1 when no item has this exact name; setting that would clear the
        // selection, so the default stays.
        if (item >= 0) category->setCurrentIndex(item);
    }
    keptDescription_.load(*description, wideText(preset.description), qstringOf(wideText(preset.description)));
    tellCutText(QStringLiteral("摘要"), keptDescription_, this);
}

void TExpenseForm::saveToExpense(Expense& preset) {
    // The index is used as a table row, so this relies on saveActionExecute having turned away -1.
    preset.category = ExpenseCategories::refAt(category->currentIndex());
    // The edited text goes through keptDescription_, which was loaded with both the stored and the
    // shown text, and is not stored straight from the control.
    preset.description = wideTextBuffer.store(keptDescription_.text(wideOf(description->text())));
}

void TExpenseForm::saveActionExecute() {
    // Checks run from top to bottom and stop at the first failure, which puts the focus on the
    // control to fill in and sets no modal result.
    if (category->currentIndex() < 0) {
        showInfo(QStringLiteral("請選擇類別, 或按[加入]鈕加入"), this);
        category->setFocus();
        return;
    }
    if (description->text().isEmpty()) {
        showInfo(QStringLiteral("請輸入摘要"), this);
        description->setFocus();
        return;
    }
    setModalResult(mrOk);
}

void TExpenseForm::cancelActionExecute() { setModalResult(mrCancel); }

void TExpenseForm::helpActionExecute() { openHelpPage(QStringLiteral("expense.htm"), this); }

// The returned bool is not needed here, because the helper has already refilled the box when the
// table changed.
void TExpenseForm::addCatClick() { addCategoryFromUser<ExpenseCategory>(*category, *this); }
void TExpenseForm::editCatClick() { renameCategoryFromUser<ExpenseCategory>(*category, *this); }
void TExpenseForm::deleteCatClick() { deleteCategoryFromUser<ExpenseCategory>(*category, *this); }

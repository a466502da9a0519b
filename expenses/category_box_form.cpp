/*
 * Carries out the add, rename and delete buttons of a category combo box. Each function asks the
 * user, hands the answer to CategoryBook, shows the outcome and, after a success, refills the box
 * from the table. The box index is passed on as the table row, so the items must stay in the order
 * names() gave them.
 */
#include "expenses/category_box_form.h"

#include "platform/wide_string.h"
#include "ui/dialogs.h"
#include "ui/outcome_notice.h"

#include <QComboBox>

namespace {

const QString namePrompt = QStringLiteral("輸入類別名稱: ");

}  // namespace

void fillCategoryBox(QComboBox& box, const std::vector<std::u16string>& names, int select) {
    box.clear();
    for (const std::u16string& name : names) box.addItem(qstringOf(name));
    // With three names, select 5 becomes 2; with no names, 0 becomes -1 and nothing is selected.
    if (select >= box.count()) select = box.count() - 1;
    box.setCurrentIndex(select);
}

template <class Category>
bool addCategoryFromUser(QComboBox& box, QWidget& owner) {
    QString name;
    if (!askText(namePrompt, name, &owner, false)) return false;
    if (!showOutcome(CategoryBook<Category>::add(wideOf(name)), &owner)) return false;
    const std::vector<std::u16string> names = CategoryBook<Category>::names();
    // The added category is expected at the end of the table, so the last item is selected.
    fillCategoryBox(box, names, int(names.size()) - 1);
    return true;
}

template <class Category>
bool renameCategoryFromUser(QComboBox& box, QWidget& owner) {
    const int row = box.currentIndex();
    if (row < 0) {
        showInfo(QString::fromUtf8(categoryText::noneToChange), &owner);
        return false;
    }
    const QString stored = qstringOf(CategoryBook<Category>::nameAt(row));
    QString name = stored;
    // A name given back as it was shown changes nothing (askText gives back
    // whole a name longer than its box holds while it is not edited).
    if (!askText(namePrompt, name, &owner, false) || name == stored) return false;
    if (!showOutcome(CategoryBook<Category>::rename(row, wideOf(name)), &owner)) return false;
    fillCategoryBox(box, CategoryBook<Category>::names(), row);
    return true;
}

template <class Category>
bool deleteCategoryFromUser(QComboBox& box, QWidget& owner) {
    const int row = box.currentIndex();
    if (row < 0) {
        showInfo(QString::fromUtf8(categoryText::noneToDelete), &owner);
        return false;
    }
    bool removed = false;
    if (askYesNo(QStringLiteral("刪除這個類別?"), &owner)) {
        if (!showOutcome(CategoryBook<Category>::remove(row), &owner)) return false;
        // Set only after a successful delete: answering no also reaches the refill below, but then
        // the function returns false.
        removed = true;
    }
    fillCategoryBox(box, CategoryBook<Category>::names(), 0);
    return removed;
}

// The templates are defined in this file alone, so callers can link only the categories
// instantiated here.
template bool addCategoryFromUser<CustomerCategory>(QComboBox&, QWidget&);
template bool renameCategoryFromUser<CustomerCategory>(QComboBox&, QWidget&);
template bool deleteCategoryFromUser<CustomerCategory>(QComboBox&, QWidget&);
template bool addCategoryFromUser<ExpenseCategory>(QComboBox&, QWidget&);
template bool renameCategoryFromUser<ExpenseCategory>(QComboBox&, QWidget&);
template bool deleteCategoryFromUser<ExpenseCategory>(QComboBox&, QWidget&);

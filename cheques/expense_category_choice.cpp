/*
 * Copies the expense categories into a plain list of object ids and names, with an empty name
 * where a row has none.
 */
#include "cheques/expense_category_choice.h"

#include "store/korvex_cursor.h"
#include "store/records.h"

std::vector<ExpenseCategoryChoice> expenseCategoryChoices() {
    std::vector<ExpenseCategoryChoice> choices;
    korvexCursor<ExpenseCategory> categories;
    if (categories.selectAll() == 0) return choices;
    for (ExpenseCategory* row = categories.at(0); row != nullptr; row = categories.next())
        choices.push_back({categories.currentRef().getOid(), row->name ? row->name : ""});
    return choices;
}

// The category box of the two editors (payee categories in the payee editor,
// expense categories in the preset window) and its three buttons: adding,
// renaming and deleting a category through the user's answers, each committed
// at once whether the editor is later saved or not (see category_book.h).
//
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "expenses/category_book.h"

class QComboBox;
class QWidget;

// Lists the names in the box and selects `select` (clamped; -1 for none).
void fillCategoryBox(QComboBox& box, const std::vector<std::u16string>& names, int select);

// Each returns true when the category table changed. Messages and questions
// are shown through the dialogs, owned by `owner`.
template <class Category>
bool addCategoryFromUser(QComboBox& box, QWidget& owner);
template <class Category>
bool renameCategoryFromUser(QComboBox& box, QWidget& owner);
template <class Category>
bool deleteCategoryFromUser(QComboBox& box, QWidget& owner);

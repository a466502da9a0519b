// The two category tables the editors keep, payee categories
// (CustomerCategory) and expense categories (ExpenseCategory): their names in
// table order, and adding, renaming and deleting one, each in a transaction of
// its own (a write scope) that ends committed when it is done and rolled back
// when refused or failed.
//
// Invariants
//  - Rows are positions in table order: item i of a window's category box
//    stands for row i.
//  - Names are 8-bit (Big5) texts compared byte for byte. A name with "'" is
//    refused first; a name the code page cannot hold exactly is refused
//    before anything is read (never stored with '?').
//  - Names and references reach the engine only as bound parameters.
//  - A delete checks every table that may use the category and removes it in
//    the same transaction, under the exclusive lock the update cursor took,
//    so nothing committed in between can slip past the check.
//
// Messages are the program's own texts (UTF-8, untranslated); the window
// passes them through translateText.
//
// GUI thread only: it reads and writes through theDatabase.
#pragma once

#include <string>

#include "store/named_rows.h"
#include "store/outcome.h"
#include "store/records.h"

namespace categoryText {
inline constexpr const char* quote = "不能輸入'字.";
inline constexpr const char* notBig5 = "類別名稱有不能儲存的字.";
inline constexpr const char* exists = "這類別已存在.";
inline constexpr const char* noneToChange = "請先選擇要更改的類別.";
inline constexpr const char* noneToDelete = "請先選擇要刪除的類別.";
inline constexpr const char* usedByPayee = "還有收款人使用這類別, 不能刪除.";
inline constexpr const char* usedByPreset = "還有支出使用這類別, 不能刪除.";
inline constexpr const char* usedByCheque = "還有支票使用這類別, 不能刪除.";
}  // namespace categoryText

template <class Category>
class CategoryBook : public NamedRows<Category> {
public:
    // Each answers done, refused with one of categoryText's messages, or
    // failed (an engine error); only a done one changed anything.
    static Outcome add(const std::u16string& name);
    // Renames the category at a row; the same name is stored without the
    // existence check.
    static Outcome rename(int row, const std::u16string& name);
    // Deletes the category at a row unless a record still uses it.
    static Outcome remove(int row);
};

extern template class CategoryBook<CustomerCategory>;
extern template class CategoryBook<ExpenseCategory>;

using PayeeCategories = CategoryBook<CustomerCategory>;
using ExpenseCategories = CategoryBook<ExpenseCategory>;

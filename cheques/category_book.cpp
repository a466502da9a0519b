/*
 * Adds, renames and deletes categories for two tables through one template. Names come in as
 * UTF-16 and pass checkName, which turns them into the Big5 bytes that are compared and stored, so
 * a bad name is refused before the database is touched. After that, every path ends the
 * transaction itself: a refusal rolls back, a success commits. Deleting first asks usedBy,
 * overloaded for each category type, whether other records still refer to the category.
 */
#include "cheques/category_book.h"

#include "engine/ansi_codec.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"

namespace {

// Checks a typed name; the Big5 bytes to store when it may be stored.
template <class Category>
CategoryOutcome checkName(const std::u16string& name, std::string& bytes) {
    if (name.find(u'\'') != std::u16string::npos) return {categoryText::quote};
    // A character without an exact Big5 form refuses the whole name instead of being replaced.
    // `bytes` is set only on success.
    std::optional<std::string> converted = AnsiCodec::fromWideExactly(name);
    if (!converted) return {categoryText::notBig5};
    bytes = std::move(*converted);
    return {};
}

// Leaves the transaction open: add and rename must commit or roll back after calling it.
template <class Category>
bool nameExists(const std::string& bytes) {
    dbCursor<Category> found;
    dbQuery q;
    q.addText("name = ").addStringParam(bytes.c_str());
    return found.select(q) > 0;
}

// True when a record of T has `field` equal to the reference.
template <class T, class Category>
bool anyUses(const char* field, const dbReference<Category>& ref) {
    dbCursor<T> users;
    dbQuery q;
    q.addText(field).addText(" = ").addReferenceParam(ref, &Category::dbDescriptor);
    return users.select(q) > 0;
}

// The first table that still uses the category, as the message to show.
const char* usedBy(const dbReference<CustomerCategory>& ref) {
    if (anyUses<Customer>("category", ref)) return categoryText::usedByPayee;
    return nullptr;
}

// The order of the tests picks the message: a category used by both a preset and a cheque reports
// the preset. Customer holds its expense category in a field of its own, apart from "category".
const char* usedBy(const dbReference<ExpenseCategory>& ref) {
    if (anyUses<Expense>("category", ref)) return categoryText::usedByPreset;
    if (anyUses<ChequeHKRecord>("category", ref)) return categoryText::usedByCheque;
    if (anyUses<Customer>("expenseCategory", ref)) return categoryText::usedByPayee;
    return nullptr;
}

}  // namespace

template <class Category>
CategoryOutcome CategoryBook<Category>::add(const std::u16string& name) {
    std::string bytes;
    if (CategoryOutcome checked = checkName<Category>(name, bytes); !checked.done()) return checked;
    if (nameExists<Category>(bytes)) {
        theDatabase.rollback();
        return {categoryText::exists};
    }
    Category category;
    // The record's name points into `bytes`, which must therefore live until the insert is done.
    category.name = bytes.c_str();
    insertRecord(theDatabase, category);
    theDatabase.commit();
    return {};
}

// `row` is the record's position in selectAll order, so it must come from a list in that same
// order.
template <class Category>
CategoryOutcome CategoryBook<Category>::rename(int row, const std::u16string& name) {
    std::string bytes;
    if (CategoryOutcome checked = checkName<Category>(name, bytes); !checked.done()) return checked;
    korvexCursor<Category> all(cursorForUpdate);
    all.selectAll();
    // The sign is tested before the cast, as -1 would turn into 4294967295.
    Category* current = row >= 0 ? all.at(uint32_t(row)) : nullptr;
    if (current == nullptr) {
        theDatabase.rollback();
        return {categoryText::noneToChange};
    }
    const std::string old = current->name != nullptr ? current->name : "";
    // An unchanged name skips the duplicate test, which would otherwise find the record itself and
    // refuse.
    if (old != bytes && nameExists<Category>(bytes)) {
        theDatabase.rollback();
        return {categoryText::exists};
    }
    current->name = bytes.c_str();
    all.update();
    theDatabase.commit();
    return {};
}

template <class Category>
CategoryOutcome CategoryBook<Category>::remove(int row) {
    korvexCursor<Category> all(cursorForUpdate);
    all.selectAll();
    if (row < 0 || all.at(uint32_t(row)) == nullptr) {
        theDatabase.rollback();
        return {categoryText::noneToDelete};
    }
    // at(row) has made the record current, so currentRef() names the one removeCurrent() deletes.
    // The test and the delete share one transaction.
    if (const char* refusal = usedBy(all.currentRef())) {
        theDatabase.rollback();
        return {refusal};
    }
    all.removeCurrent();
    theDatabase.commit();
    return {};
}

// The template's members are defined in this source file, so a further category type needs an
// instantiation here and a usedBy overload.
template class CategoryBook<CustomerCategory>;
template class CategoryBook<ExpenseCategory>;

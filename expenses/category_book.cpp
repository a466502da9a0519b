/*
 * Adds, renames and deletes rows of a category table, each inside attempt and a WriteScope. A
 * typed name first passes checkName, which turns it into the bytes that are compared and stored,
 * so a bad name is refused before the scope opens. The later checks and the write share one scope,
 * and a return that skips commit leaves nothing changed. Rename and delete find their row by its
 * position in a cursor over the whole table.
 */
#include "expenses/category_book.h"

#include "engine/ansi_codec.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "store/transaction.h"

namespace {

// Checks a typed name; the Big5 bytes to store when it may be stored.
Outcome checkName(const std::u16string& name, std::string& bytes) {
    if (name.find(u'\'') != std::u16string::npos) return Outcome::refused(categoryText::quote);
    std::optional<std::string> converted = AnsiCodec::fromWideExactly(name);
    if (!converted) return Outcome::refused(categoryText::notBig5);
    bytes = std::move(*converted);
    return {};
}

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
    // The field name becomes part of the query text, so callers pass fixed column names; only the
    // reference is bound.
    q.addText(field).addText(" = ").addReferenceParam(ref, &Category::dbDescriptor);
    return users.select(q) > 0;
}

// The first table that still uses the category, as the message to show.
const char* usedBy(const dbReference<CustomerCategory>& ref) {
    if (anyUses<Customer>("category", ref)) return categoryText::usedByPayee;
    return nullptr;
}

const char* usedBy(const dbReference<ExpenseCategory>& ref) {
    // The first hit decides the message: a category used by both a preset and a cheque answers
    // usedByPreset.
    if (anyUses<Expense>("category", ref)) return categoryText::usedByPreset;
    if (anyUses<ChequeHKRecord>("category", ref)) return categoryText::usedByCheque;
    if (anyUses<Customer>("expenseCategory", ref)) return categoryText::usedByPayee;
    return nullptr;
}

}  // namespace

template <class Category>
Outcome CategoryBook<Category>::add(const std::u16string& name) {
    return attempt([&] {
        std::string bytes;
        if (Outcome checked = checkName(name, bytes); !checked.done()) return checked;
        WriteScope writing;
        if (nameExists<Category>(bytes)) return Outcome::refused(categoryText::exists);
        Category category;
        category.name = bytes.c_str();
        insertRecord(theDatabase, category);
        writing.commit();
        return Outcome();
    });
}

template <class Category>
Outcome CategoryBook<Category>::rename(int row, const std::u16string& name) {
    return attempt([&] {
        std::string bytes;
        if (Outcome checked = checkName(name, bytes); !checked.done()) return checked;
        WriteScope writing;
        korvexCursor<Category> all(cursorForUpdate);
        all.selectAll();
        // A negative row is caught before the cast, which would turn -1 into 4294967295. at also
        // makes the row current, and update writes that one back.
        Category* current = row >= 0 ? all.at(uint32_t(row)) : nullptr;
        if (current == nullptr) return Outcome::refused(categoryText::noneToChange);
        const std::string old = current->name != nullptr ? current->name : "";
        // The row itself still holds the old name, so looking up an unchanged name would find this
        // very row and refuse it.
        if (old != bytes && nameExists<Category>(bytes)) return Outcome::refused(categoryText::exists);
        current->name = bytes.c_str();
        all.update();
        writing.commit();
        return Outcome();
    });
}

template <class Category>
Outcome CategoryBook<Category>::remove(int row) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<Category> all(cursorForUpdate);
        all.selectAll();
        if (row < 0 || all.at(uint32_t(row)) == nullptr) return Outcome::refused(categoryText::noneToDelete);
        if (const char* refusal = usedBy(all.currentRef())) return Outcome::refused(refusal);
        all.removeCurrent();
        writing.commit();
        return Outcome();
    });
}

// The members are defined only in this file, so a further category needs its instantiation here
// and a usedBy overload above.
template class CategoryBook<CustomerCategory>;
template class CategoryBook<ExpenseCategory>;

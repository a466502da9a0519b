/*
 * Runs the payee and expense category books against a test database and checks their add, rename,
 * remove and lookup rules. A change returns an Outcome that is either done or carries a refusal
 * message, and the tests then read the names back to see that a refusal left the list as it was.
 * Categories are addressed by row number, which follows the order of insertion, while records hold
 * references, so refAt and rowOf convert between the two.
 */
#include "expenses/category_book.h"

#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "tests/support/test_database.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::u16string>;

TEST(CategoryBook, AddAndRenameCheckQuotesCodePageAndExistingNames) {
    // The category calls take no database argument; db is here for its lifetime and has to exist
    // before the first of them.
    TestDatabase db;
    enum Op { add, rename };
    struct Case {
        Op op;
        int row;
        std::u16string name;
        const char* refusal;
        Names after;
    };
    // The cases share one database and run in order, so each starts from the names the one before
    // it left. Renaming row 1 to "abc" is refused because row 2 already holds that name, and row 9
    // is out of range with four names stored. A null refusal means the change must succeed.
    const Case cases[] = {
        {add, 0, u"供應商", nullptr, {u"供應商"}},
        {add, 0, u"ABC", nullptr, {u"供應商", u"ABC"}},
        {add, 0, u"abc", nullptr, {u"供應商", u"ABC", u"abc"}},  // names compare byte for byte
        {add, 0, u"ABC", categoryText::exists, {u"供應商", u"ABC", u"abc"}},
        {add, 0, u"O'Neil", categoryText::quote, {u"供應商", u"ABC", u"abc"}},
        {add, 0, u"\U0001F600", categoryText::notBig5, {u"供應商", u"ABC", u"abc"}},  // never stored as '?'
        {add, 0, u"50%_off\uE080", nullptr, {u"供應商", u"ABC", u"abc", u"50%_off\uE080"}},
        {rename, 1, u"ABC", nullptr, {u"供應商", u"ABC", u"abc", u"50%_off\uE080"}},  // own name: no existence check
        {rename, 1, u"abc", categoryText::exists, {u"供應商", u"ABC", u"abc", u"50%_off\uE080"}},
        {rename, 1, u"a'b", categoryText::quote, {u"供應商", u"ABC", u"abc", u"50%_off\uE080"}},
        {rename, 1, u"XYZ", nullptr, {u"供應商", u"XYZ", u"abc", u"50%_off\uE080"}},
        {rename, 9, u"Nine", categoryText::noneToChange, {u"供應商", u"XYZ", u"abc", u"50%_off\uE080"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = c.op == add ? PayeeCategories::add(c.name) : PayeeCategories::rename(c.row, c.name);
        // Cuts each UTF-16 unit down to a char, so Chinese names come out garbled; the label only
        // marks failures.
        const std::string label(c.name.begin(), c.name.end());
        if (c.refusal == nullptr) {
            EXPECT_TRUE(outcome.done()) << label << ": " << outcome.message();
        } else {
            EXPECT_EQ(outcome.message(), c.refusal) << label;
        }
        EXPECT_EQ(PayeeCategories::names(), c.after) << label;
    }
    // Expense categories are a table of their own.
    EXPECT_TRUE(ExpenseCategories::names().empty());
}

// Fills the tables so that expense category row 0 is used by a preset, row 1
// only by a printed cheque, row 2 only by a payee's expense category and
// row 3 by nothing; payee category row 0 by a payee, row 1 by nothing.
void fillUsers() {
    // The order of the names fixes the row numbers that refAt and the test cases use.
    for (const char16_t* name : {u"預設", u"支票用", u"收款人用", u"空"})
        ASSERT_TRUE(ExpenseCategories::add(name).done());
    for (const char16_t* name : {u"供應商", u"員工"}) ASSERT_TRUE(PayeeCategories::add(name).done());
    Expense preset;
    preset.category = ExpenseCategories::refAt(0);
    preset.description = u"電費";
    insertRecord(theDatabase, preset);
    ChequeHKRecord cheque;
    cheque.chequeNo = "000017";
    cheque.category = ExpenseCategories::refAt(1);
    insertRecord(theDatabase, cheque);
    Customer payee;
    payee.id = "10001";
    payee.category = PayeeCategories::refAt(0);
    payee.expenseCategory = ExpenseCategories::refAt(2);
    insertRecord(theDatabase, payee);
    // A refused removal rolls back, so these records are committed first to stay out of that
    // rollback.
    theDatabase.commit();
}

TEST(CategoryBook, DeleteIsRefusedWhileAnyRecordUsesTheCategory) {
    TestDatabase db;
    fillUsers();
    struct Case {
        bool expense;
        int row;
        const char* refusal;
        Names after;
    };
    // The successful removal of expense row 3 comes after the refusals, so rows 0 to 2 keep their
    // numbers throughout. Row 7 is past the four stored names and gets its own message.
    const Case cases[] = {
        {true, 0, categoryText::usedByPreset, {u"預設", u"支票用", u"收款人用", u"空"}},
        {true, 1, categoryText::usedByCheque, {u"預設", u"支票用", u"收款人用", u"空"}},
        {true, 2, categoryText::usedByPayee, {u"預設", u"支票用", u"收款人用", u"空"}},
        {true, 7, categoryText::noneToDelete, {u"預設", u"支票用", u"收款人用", u"空"}},
        {true, 3, nullptr, {u"預設", u"支票用", u"收款人用"}},
        {false, 0, categoryText::usedByPayee, {u"供應商", u"員工"}},
        {false, 1, nullptr, {u"供應商"}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = c.expense ? ExpenseCategories::remove(c.row) : PayeeCategories::remove(c.row);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(outcome.done()) << c.row << ": " << outcome.message();
        } else {
            EXPECT_EQ(outcome.message(), c.refusal) << c.row;
        }
        EXPECT_EQ(c.expense ? ExpenseCategories::names() : PayeeCategories::names(), c.after) << c.row;
    }
    // The refusals rolled back: the users are all still there.
    korvexCursor<Expense> presets;
    EXPECT_EQ(presets.selectAll(), 1);
    korvexCursor<Customer> payees;
    EXPECT_EQ(payees.selectAll(), 1);
}

TEST(CategoryBook, RowsNamesAndReferencesAgree) {
    TestDatabase db;
    for (const char16_t* name : {u"甲", u"乙", u"丙"}) ASSERT_TRUE(PayeeCategories::add(name).done());
    for (int row = 0; row < 3; ++row) {
        const dbReference<CustomerCategory> ref = PayeeCategories::refAt(row);
        EXPECT_EQ(PayeeCategories::rowOf(ref), row);
        EXPECT_EQ(PayeeCategories::nameOf(ref), PayeeCategories::nameAt(row));
    }
    // With three names, row 3 is the first one past the end. Misses give a null reference, row -1
    // or an empty name rather than an error.
    EXPECT_TRUE(PayeeCategories::refAt(3).isNull());
    EXPECT_EQ(PayeeCategories::rowOf({}), -1);
    EXPECT_EQ(PayeeCategories::nameOf({}), u"");
    EXPECT_EQ(PayeeCategories::nameAt(-1), u"");
}

}  // namespace

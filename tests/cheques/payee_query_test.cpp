// The payee list's queries: filters (bound, escaped, null references not
// followed), order, the cells of a row, the proposed number, removal and what
// the single-payee cheque window leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cheques/payee_query.h"
#include "engine/ansi_codec.h"
#include "engine/cursor.h"
#include "store/cheque_layout.h"
#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/whole_file_check.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/test_database.h"

namespace {

// Builds payees and the records they refer to straight through insertRecord, so a test can store
// what it likes without the program's own adding step. Nothing here commits; a test does so where
// it matters.
class PayeeQueryTest : public ::testing::Test {
protected:
    // Serves record types with a narrow name, here the customer and expense categories, and
    // returns the reference a payee is given.
    template <class T>
    dbReference<T> addNamed(const char* name) {
        T record;
        record.name = narrow.store(name);
        return insertRecord(theDatabase, record);
    }
    dbReference<ChequeHKSetup> addLayout(const char* name) {
        ChequeHKSetup layout;
        layout.name = narrow.store(name);
        layout.cross = "XXXXXX";
        return insertRecord(theDatabase, layout);
    }
    // A reference left out is a null reference, which the queries must tell apart from one whose
    // record has been removed.
    dbReference<Customer> addPayee(const std::string& number, const std::u16string& name,
                                   dbReference<CustomerCategory> category = {}, dbReference<ChequeHKSetup> layout = {},
                                   dbReference<ExpenseCategory> expense = {}, const std::u16string& remark = u"",
                                   double amount = 0) {
        Customer payee;
        payee.id = narrow.store(number);
        payee.name = wide.store(name);
        payee.remark = wide.store(remark);
        payee.category = category;
        payee.cheque = layout;
        payee.expenseCategory = expense;
        payee.amount = amount;
        return insertRecord(theDatabase, payee);
    }
    // Reduces rows to their numbers, so one comparison checks both which payees were found and in
    // what order.
    static std::vector<std::string> numbers(const std::vector<PayeeRow>& rows) {
        std::vector<std::string> result;
        for (const auto& r : rows) result.push_back(r.number);
        return result;
    }

    TestDatabase db;
    // The buffers are members so that texts stored for a record last until the test ends, beyond
    // the helper that stored them.
    korvexBuffer narrow;
    korvexWBuffer wide;
};

using Numbers = std::vector<std::string>;

}  // namespace

TEST_F(PayeeQueryTest, ProposedNumber) {
    // With no payee at all the proposal starts at 10001; afterwards it is the last added number
    // plus one.
    EXPECT_EQ(proposePayeeNumber(), "10001");
    addPayee("10001", u"甲");
    addPayee("10002", u"乙");
    EXPECT_EQ(proposePayeeNumber(), "10003");
    addPayee("A12", u"丙");
    // "A12" is not a number, so there is nothing to count on from and the proposal is empty.
    EXPECT_EQ(proposePayeeNumber(), "");
    addPayee("9", u"丁");  // the one added last decides, not the largest
    EXPECT_EQ(proposePayeeNumber(), "10");
    // 2147483647 is the largest signed 32-bit value; adding one in that type would overflow.
    addPayee("2147483647", u"戊");  // the next number does not wrap round
    EXPECT_EQ(proposePayeeNumber(), "2147483648");
    addPayee("2147483648", u"己");  // beyond 32 bits: not read as a number
    EXPECT_EQ(proposePayeeNumber(), "");
}

TEST_F(PayeeQueryTest, OrderedByNumberAsTextDescending) {
    for (const char* n : {"10001", "9", "10002", "100"}) addPayee(n, u"x");
    // Text is compared character by character, so "9" comes before every number starting with 1,
    // and "100", a prefix of "10001", comes last.
    EXPECT_EQ(numbers(findPayees({})), (Numbers{"9", "10002", "10001", "100"}));
}

TEST_F(PayeeQueryTest, FiltersByTextParts) {
    // The payees hold the characters that LIKE and SQL treat specially (percent sign, underscore,
    // quote), so a filter that did not take them literally would find the wrong rows.
    addPayee("10001", u"陳大文", {}, {}, {}, u"月結");
    addPayee("10100", u"李小明", {}, {}, {}, u"");
    addPayee("2100", u"陳%明");
    addPayee("50_1", u"王_五", {}, {}, {}, u"a'b");
    struct Case {
        const char* what;
        PayeeFilter filter;
        Numbers expected;
    };
    auto byNumber = [](const char* n) {
        PayeeFilter f;
        f.number = n;
        return f;
    };
    auto byName = [](const char16_t* n) {
        PayeeFilter f;
        f.name = n;
        return f;
    };
    auto byRemark = [](const char16_t* n) {
        PayeeFilter f;
        f.remark = n;
        return f;
    };
    // Filled fields must all match: "100" alone finds 2100, 10100 and 10001, and the name part
    // then drops 10100.
    PayeeFilter both = byNumber("100");
    both.name = u"陳";
    // Unescaped, "%" would match every name and "0_" would also match 10001, since "_" stands for
    // any character. The "!" case finds nothing because no name contains it.
    const Case cases[] = {
        {"number part", byNumber("100"), {"2100", "10100", "10001"}},
        {"number and name", both, {"2100", "10001"}},
        {"name part", byName(u"小"), {"10100"}},
        {"typed % is a percent sign", byName(u"%"), {"2100"}},
        {"typed _ is an underscore", byNumber("0_"), {"50_1"}},
        {"typed _ in a wide text", byName(u"_"), {"50_1"}},
        {"escape character typed", byName(u"!"), {}},
        {"remark", byRemark(u"月"), {"10001"}},
        {"quote in a wide text is data", byRemark(u"'"), {"50_1"}},
        {"nothing", byNumber("777"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(numbers(findPayees(c.filter)), c.expected) << c.what;
    // A quote is refused in a number search, while the remark filter above searches for it as
    // ordinary text.
    EXPECT_TRUE(numberSearchRefused("10'"));
    EXPECT_FALSE(numberSearchRefused("10"));
}

TEST_F(PayeeQueryTest, Big5NumberSearchKeepsItsCharacters) {
    // 功 is A5 5C and 餐 is C0 5C: trail bytes that are not LIKE characters;
    // 兀 (A4 5F) has "_" as its trail byte and must not be escaped apart.
    addPayee(AnsiCodec::fromWide(u"兀功1"), u"x");
    // A second payee that does not match shows that the filter really selects.
    addPayee("X1", u"y");
    PayeeFilter f;
    f.number = AnsiCodec::fromWide(u"兀功");
    ASSERT_EQ(findPayees(f).size(), 1u);
    EXPECT_EQ(AnsiCodec::toWide(findPayees(f)[0].number), u"兀功1");
}

TEST_F(PayeeQueryTest, ReferenceFiltersPassOverNullReferences) {
    const auto shops = addNamed<CustomerCategory>("Shops");
    const auto staff = addNamed<CustomerCategory>("Staff");
    const auto hsbc = addLayout("HSBC");
    const auto rent = addNamed<ExpenseCategory>("Rent");
    // Each filtered kind of reference is null in at least one payee: category in 3, layout in 2
    // and 4, expense category in 2 and 3. The filters must skip those, and an empty filter must
    // still list them.
    addPayee("1", u"a", shops, hsbc, rent);
    addPayee("2", u"b", staff, {}, {});
    addPayee("3", u"c", {}, hsbc, {});
    addPayee("4", u"d", shops, {}, rent);
    struct Case {
        const char* what;
        PayeeFilter filter;
        Numbers expected;
    };
    PayeeFilter category, layout, expense, all3;
    category.category = "Shops";
    layout.layout = "HSBC";
    expense.expenseCategory = "Rent";
    // Copies the category filter and adds the other two, so only payee 1, which has all three
    // references, passes. Payee 4 fails for want of a layout.
    all3 = category;
    all3.layout = "HSBC";
    all3.expenseCategory = "Rent";
    const Case cases[] = {
        {"category", category, {"4", "1"}},           {"layout", layout, {"3", "1"}},
        {"expense category", expense, {"4", "1"}},    {"all three", all3, {"1"}},
        {"all", PayeeFilter{}, {"4", "3", "2", "1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(numbers(findPayees(c.filter)), c.expected) << c.what;
}

TEST_F(PayeeQueryTest, CellsOfARow) {
    const auto shops = addNamed<CustomerCategory>("Shops");
    const auto hsbc = addLayout("HSBC");
    const auto gone = addLayout("Gone");
    const auto rent = addNamed<ExpenseCategory>("Rent");
    addPayee("1", u"陳大文", shops, hsbc, rent, u"備註", 1234.5);
    addPayee("2", u"b", {}, {}, {});
    addPayee("3", u"c", shops, gone, {});
    {
        // The layout is removed after payee 3 was given it, which leaves that payee with a
        // reference to no record. The block ends the update cursor before the query runs.
        korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
        ASSERT_NE(layouts.positionOnLive(gone), nullptr);
        layouts.removeCurrent();
    }
    // The rows come in descending order of number, so rows[2] is payee 1 and rows[0] is payee 3.
    const std::vector<PayeeRow> rows = findPayees({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].category, "Shops");
    EXPECT_EQ(rows[2].name, u"陳大文");
    EXPECT_EQ(rows[2].remark, u"備註");
    EXPECT_EQ(rows[2].layout, "HSBC");
    EXPECT_EQ(rows[2].expenseCategory, "Rent");
    EXPECT_EQ(rows[2].amount, Money::fromCents(123450));
    EXPECT_NE(rows[2].id, 0u);
    EXPECT_EQ(rows[1].category, "");
    EXPECT_EQ(rows[1].layout, "");  // null
    EXPECT_EQ(rows[1].expenseCategory, "");
    // A reference to a removed layout shows "NA", while a null reference shows an empty cell.
    EXPECT_EQ(rows[0].layout, "NA");  // no layout has that reference
}

TEST_F(PayeeQueryTest, RemovesOnlyTheGivenPayees) {
    const auto a = addPayee("1", u"a");
    addPayee("2", u"b");
    const auto c = addPayee("3", u"c");
    // The first payee is listed twice. By the second time it is already gone, and that must
    // neither fail nor take another payee with it.
    removePayees({a.getOid(), c.getOid(), a.getOid()});
    theDatabase.commit();
    EXPECT_EQ(numbers(findPayees({})), (Numbers{"2"}));
    EXPECT_TRUE(payeeNumberExists("2"));
    EXPECT_FALSE(payeeNumberExists("1"));
}

TEST_F(PayeeQueryTest, ChequeWindowLeavesLayoutAndAmount) {
    const auto hsbc = addLayout("HSBC");
    const auto payee = addPayee("1", u"a", {}, {}, {}, u"", 100);
    theDatabase.commit();
    std::optional<Money> stored;
    // This wrapper hides the function of the same name, hence the :: in its body. It checks that
    // each call succeeded and returns whether the text was accepted, which is separate: an
    // unreadable amount is still a successful call.
    const auto keepChequeDefaults = [&](oid_t id, std::optional<dbReference<ChequeHKSetup>> layout,
                                        const std::u16string& text, std::optional<Money>& storedAmount) {
        const KeptChequeDefaults kept = ::keepChequeDefaults(id, layout, text);
        EXPECT_TRUE(kept.outcome.done());
        storedAmount = kept.storedAmount;
        return kept.amountRead;
    };
    // The thousands comma is accepted here, although checkPayee refuses "1,000" in the payee
    // editor.
    EXPECT_TRUE(keepChequeDefaults(payee.getOid(), hsbc, u"1,234.50", stored));
    EXPECT_EQ(stored, Money::fromCents(123450));
    // A text that is not an amount keeps the amount; the layout is still kept.
    EXPECT_FALSE(keepChequeDefaults(payee.getOid(), std::nullopt, u"abc", stored));
    EXPECT_EQ(stored, Money::fromCents(123450));
    // So do an emptied box (without a word), a negative amount and a third decimal.
    EXPECT_TRUE(keepChequeDefaults(payee.getOid(), std::nullopt, u"", stored));
    EXPECT_TRUE(keepChequeDefaults(payee.getOid(), std::nullopt, u"  ", stored));
    EXPECT_FALSE(keepChequeDefaults(payee.getOid(), std::nullopt, u"-5", stored));
    // A third decimal is refused here and not rounded, unlike in payeeAmount, which turns 12.345
    // into 12.35.
    EXPECT_FALSE(keepChequeDefaults(payee.getOid(), std::nullopt, u"12.345", stored));
    EXPECT_EQ(stored, Money::fromCents(123450));
    theDatabase.commit();
    // Reads the payee back from the database, so the result does not rest on what the calls
    // reported. The layout is still HSBC after the calls that passed none.
    const std::vector<PayeeRow> rows = findPayees({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].amount, Money::fromCents(123450));
    EXPECT_EQ(rows[0].layout, "HSBC");
    // No default amount is one too.
    EXPECT_TRUE(keepChequeDefaults(payee.getOid(), std::nullopt, u"0", stored));
    EXPECT_EQ(stored, Money());
}

// A file whose space is used up (the engine's limit lowered from 2 GB to
// 16 MB) refuses the payee that does not fit in words of its own: the file is
// full, not damaged, and nothing is noted against it. Shortening remarks
// saves in the full file, removing payees then too, and the refused payee
// fits afterwards; the next open finds all of it.
TEST_F(PayeeQueryTest, APayeeTheFullFileHasNoRoomForIsRefusedAsFullAndRoomCanBeMade) {
    const AllocationLimit lowered(16 * 1048576);  // the program's file starts at 8 MB
    // 32,000 UTF-16 characters take 64,000 bytes, so fewer than 263 such remarks fit in 16 MB and
    // the loop below meets the limit long before 1000.
    const std::u16string remark(32000, u'備');
    // Calls the program's own addPayee through ::, since the fixture's helper has the same name
    // and returns a reference, not an Outcome.
    auto add = [&](int i, const std::u16string& text) {
        Customer payee;
        payee.id = narrow.store(std::to_string(10000 + i));
        payee.name = wide.store(u"陳大文");
        payee.remark = wide.store(text);
        return ::addPayee(payee);
    };
    int added = 0;
    Outcome refused;
    // After the break, added is both the count of stored payees and the index of the refused one,
    // so the same payee can be tried again later.
    for (; added < 1000; added++) {
        refused = add(added, remark);
        if (!refused.done()) break;
    }
    // These are assertions that stop the test because the failure is dereferenced next.
    ASSERT_TRUE(refused.isFailed());
    ASSERT_NE(refused.failure(), nullptr);
    EXPECT_EQ(databaseFailureOf(*refused.failure()), DatabaseFailure::full) << refused.failure()->what();
    EXPECT_EQ(refused.message(), fullDatabaseMessage());
    EXPECT_FALSE(theDatabase.damageMet());
    EXPECT_FALSE(theDatabase.fileFailureMet());
    EXPECT_FALSE(wholeFileCheckFindsDamage());
    std::vector<PayeeRow> rows = findPayees({});
    ASSERT_EQ(rows.size(), size_t(added)) << "nothing of the refused payee kept";

    // The rows run from the highest number down, so these are the five payees added last. Their
    // ids were read before the changes and stay usable through them.
    for (size_t k = 0; k < 5; k++) {
        EXPECT_TRUE(changePayee(rows[k].id, [](Customer& payee) { payee.remark = u"短"; }).done()) << k;
    }
    // Three other payees, not the shortened ones, give back their full remarks, about 192,000
    // bytes.
    EXPECT_TRUE(removePayees({rows[5].id, rows[6].id, rows[7].id}).done());
    // Tries the refused payee again with the same number and the same long remark.
    EXPECT_TRUE(add(added, remark).done());
    EXPECT_FALSE(wholeFileCheckFindsDamage());

    // Closing and opening the same file again shows that the changes made while it was full
    // reached the file, not just the open session.
    db.close();
    ASSERT_TRUE(theDatabase.setDataFolder(db.tempFolder().path().string()));
    ASSERT_TRUE(theDatabase.open("Vellaro", db.file().c_str()));
    EXPECT_FALSE(wholeFileCheckFindsDamage());
    rows = findPayees({});
    // Three payees were removed and the once refused one was added.
    EXPECT_EQ(rows.size(), size_t(added) - 3 + 1);
    // That payee has the highest number, so the descending order puts it first.
    EXPECT_EQ(rows.front().number, std::to_string(10000 + added));
}

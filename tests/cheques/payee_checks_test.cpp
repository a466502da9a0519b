#include "cheques/payee_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(PayeeChecks, FirstFailingFieldInOrder) {
    struct Case {
        bool category, expense;
        std::u16string name, id, amount;
        PayeeField field;
    };
    const Case cases[] = {
        {false, false, u"", u"", u"x", PayeeField::category},
        {true, false, u"", u"", u"x", PayeeField::expenseCategory},
        {true, true, u"", u"", u"x", PayeeField::name},
        {true, true, u"   ", u"", u"x", PayeeField::id},  // blanks are a name
        {true, true, u"陳", u"   ", u"0", PayeeField::id},
        {true, true, u"陳", u"\U0001F600", u"0", PayeeField::id},  // not in the code page
        {true, true, u"陳", u"A1", u"1,000", PayeeField::amount},
        {true, true, u"陳", u"A1", u"", PayeeField::amount},
        {true, true, u"陳", u"A1", u"12O", PayeeField::amount},
        {true, true, u"陳", u"A1", u"nan", PayeeField::amount},
        {true, true, u"陳", u"A1", u"0x10", PayeeField::amount},
        {true, true, u"陳", u"A1", u"1000", PayeeField::none},
        {true, true, u"陳", u" A1", u"12.5", PayeeField::none},
        {true, true, u"陳", u"A1", u"0", PayeeField::none},                   // no default amount
        {true, true, u"陳", u"A1", u"-12.5", PayeeField::amount},             // a cheque refuses it
        {true, true, u"陳", u"A1", u"-0.001", PayeeField::none},              // rounds to no amount
        {true, true, u"陳", u"A1", u"12.345", PayeeField::none},              // rounds to 12.35
        {true, true, u"陳", u"A1", u"999999999999.994", PayeeField::none},    // rounds into range
        {true, true, u"陳", u"A1", u"999999999999.995", PayeeField::amount},  // rounds out of it
        {true, true, u"陳", u"A1", u"999999999999.99", PayeeField::none},     // the largest a cheque carries
        {true, true, u"陳", u"A1", u"1000000000000", PayeeField::amount},     // too large for the words
        {true, true, u"陳", u"甲\uE080", u"0", PayeeField::none},             // Big5 user-defined character
    };
    for (const Case& c : cases) {
        const PayeeRefusal r = checkPayee({c.category, c.expense, c.name, c.id, c.amount});
        EXPECT_EQ(r.field, c.field) << std::string(c.amount.begin(), c.amount.end());
        EXPECT_EQ(r.ok(), r.message == nullptr);
    }
    EXPECT_EQ(payeeAmount(u"1000").stored(), 1000);
}

// What the payee and record editors store: the typed amount rounded once to
// the cent, from its decimal digits.
TEST(PayeeChecks, AmountRoundsToTheCent) {
    struct Case {
        const char16_t* text;
        int64_t cents;
    };
    const Case cases[] = {
        {u"12.345", 1235}, {u"1.005", 101}, {u"-0.005", -1}, {u" 7 ", 700}, {u"0.1249999999999999999", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(payeeAmount(c.text).cents(), c.cents);
    EXPECT_EQ(payeeAmount(u"12.345").stored(), 12.35);
}

}  // namespace

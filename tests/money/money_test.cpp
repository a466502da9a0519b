/*
 * Checks Money, an amount held as a whole number of cents, at each way in and out. read() accepts
 * typed text only if it is exact in cents, readRounded() rounds further digits, and fromStored()
 * takes the double a record keeps. The readers return a Reading with an error code and the money,
 * while fromStored() and plus() return an optional that is empty on refusal. The texts are checked
 * against fixed strings and then read again to show that no cent is lost.
 */
#include "money/money.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using Error = Money::ReadError;

TEST(Money, ReadsTypedAmountsExactlyInCents) {
    struct Case {
        const char* text;
        int64_t cents;
    };
    // Commas are skipped wherever they stand, so "1,2,3" is 123 dollars. The exponent counts
    // before the decimals are judged: "12345e-2" is 123.45 and exact. Trailing zeros do no harm,
    // as in "12.340".
    const Case cases[] = {
        {"1234.5", 123450},
        {"1,234.50", 123450},
        {" 12 ", 1200},
        {"-3.25", -325},
        {"+7", 700},
        {".5", 50},
        {"5.", 500},
        {"0", 0},
        {"-0", 0},
        {"0.00", 0},
        {"12.340", 1234},
        {"1e3", 100000},
        {"1.5E2", 15000},
        {"12345e-2", 12345},
        {"0.01", 1},
        {"1,2,3", 12300},
        {"000123.10", 12310},
        {"100000000000000", 10'000'000'000'000'000},
        {"-100,000,000,000,000.00", -10'000'000'000'000'000},
        {"999999999999.99", 99'999'999'999'999},
    };
    for (const Case& c : cases) {
        const Money::Reading r = Money::read(c.text);
        EXPECT_TRUE(r.ok()) << '"' << c.text << '"';
        EXPECT_EQ(r.money.cents(), c.cents) << '"' << c.text << '"';
    }
    // The same reading from UTF-16 text.
    EXPECT_EQ(Money::read(u"1,234.5").money.cents(), 123450);
}

TEST(Money, RefusesWhatIsNotWholeCentsOrNoNumber) {
    struct Case {
        const char* text;
        Error error;
    };
    // More than two decimals is judged on the value after the exponent: "1.23456e2" is 123.456 and
    // refused. Spaces around a number are accepted by read(), but a tab is not. A huge exponent is
    // tooLarge, not notANumber.
    const Case cases[] = {
        {"12.345", Error::moreThanTwoDecimals},
        {"0.001", Error::moreThanTwoDecimals},
        {"-0.005", Error::moreThanTwoDecimals},
        {"1e-3", Error::moreThanTwoDecimals},
        {"1.23456e2", Error::moreThanTwoDecimals},
        {"100000000000000.00", Error::none},
        {"100000000000000.01", Error::tooLarge},
        {"1e15", Error::tooLarge},
        {"-1e999999999", Error::tooLarge},
        {"", Error::notANumber},
        {" ", Error::notANumber},
        {"abc", Error::notANumber},
        {"nan", Error::notANumber},
        {"inf", Error::notANumber},
        {"0x10", Error::notANumber},
        {"1.2.3", Error::notANumber},
        {"1e", Error::notANumber},
        {"12O", Error::notANumber},
        {"--1", Error::notANumber},
        {"$5", Error::notANumber},
        {"1 2", Error::notANumber},
        {"\t1", Error::notANumber},
    };
    for (const Case& c : cases) {
        const Money::Reading r = Money::read(c.text);
        if (c.error == Error::none) {
            // The limit itself is read; a cent more is not.
            EXPECT_TRUE(r.ok()) << '"' << c.text << '"';
            continue;
        }
        EXPECT_EQ(r.error, c.error) << '"' << c.text << '"';
        // A refused reading leaves its money at zero, so no partly read amount can slip through to
        // a caller.
        EXPECT_EQ(r.money, Money()) << '"' << c.text << '"';
    }
    EXPECT_EQ(Money::read(u"\uFF11\uFF12").error, Error::notANumber);  // full-width digits
    // This exponent does not fit in 64 bits, yet zero stays zero at any power of ten, so it must
    // neither overflow nor count as too large.
    EXPECT_EQ(Money::read(u"0e99999999999999999999").error, Error::none);
}

TEST(Money, StoredDoublesRoundOnceToTheCentAsTyped) {
    struct Case {
        double dollars;
        int64_t cents;
    };
    // The decimal text of the double decides, not its binary value: 2.675 is held slightly below
    // that and still becomes 268 cents. 0.1 + 0.2 carries a tiny excess that rounds away to 30.
    const Case cases[] = {
        {1.005, 101},  // held slightly below 1.005
        {1.004, 100},
        {0.285, 29},
        {2.675, 268},
        {0.999, 100},
        {0.004, 0},
        {0.005, 1},
        {-2.5, -250},
        {-1.005, -101},
        {1234.5, 123450},
        {0.1 + 0.2, 30},
        {999999999999.995, 100'000'000'000'000},
        {1e14, 10'000'000'000'000'000},
        {5e-324, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Money> m = Money::fromStored(c.dollars);
        ASSERT_TRUE(m) << c.dollars;
        EXPECT_EQ(m->cents(), c.cents) << c.dollars;
    }
    // Not finite, or beyond 1e14 in either direction: no Money at all.
    for (double refused : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 2e14, -1e15})
        EXPECT_FALSE(Money::fromStored(refused)) << refused;
    // What a record keeps reads back as the same cents.
    for (int64_t cents : {int64_t(1), int64_t(29), int64_t(101), int64_t(123450), int64_t(-325),
                          int64_t(99'999'999'999'999), Money::maxCents})
        EXPECT_EQ(Money::fromStored(Money::fromCents(cents).stored())->cents(), cents) << cents;
    // 1234.5 has an exact binary form, so comparing without a tolerance is correct here.
    EXPECT_EQ(Money::fromCents(123450).stored(), 1234.5);
}

// The texts the editors and the payee import take with more decimals than
// cents: the same numbers as read(), digits past the cents rounded from the
// digits as written.
TEST(Money, ReadRoundedTakesPlainDecimalNumbers) {
    struct Case {
        const char* text;
        int64_t cents;
    };
    // Rounding may carry into the dollars, as 999.995 does to 1000.00. It also comes before the
    // limit is checked: 100000000000000.004 rounds down onto maxCents and is accepted.
    const Case cases[] = {
        {"1,234.50", 123450},
        {"1,234.5", 123450},
        {"1,2,3", 12300},
        {" 12 ", 1200},
        {"-3.25", -325},
        {"+7", 700},
        {".5", 50},
        {"5.", 500},
        {"1e3", 100000},
        {"2.5E-1", 25},
        {"0", 0},
        {"-0", 0},
        // Rounded, halves away from zero.
        {"12", 1200},
        {" 1.005 ", 101},
        {"-1,000", -100000},
        {"12.345", 1235},
        {"12.3449", 1234},
        {"-0.005", -1},
        {"-0.001", 0},
        {"0.0049", 0},
        {"999.995", 100000},
        {"1e-9", 0},
        {"1.23456e2", 12346},
        // Past the digits a double keeps: through one, both were 0.125 and 0.13.
        {"0.1249999999999999999", 12},
        {"0.1250000000000000001", 13},
        {"100000000000000.004", Money::maxCents},
    };
    for (const Case& c : cases) {
        const Money::Reading r = Money::readRounded(c.text);
        EXPECT_TRUE(r.ok()) << '"' << c.text << '"';
        EXPECT_EQ(r.money.cents(), c.cents) << '"' << c.text << '"';
    }
    EXPECT_EQ(Money::readRounded(u"1,234.5").money.cents(), 123450);
    EXPECT_EQ(Money::readRounded(u"12.345").money.cents(), 1235);
}

// A typed amount read and written again with two decimals. An amount that
// rounds to no cents is "0", its minus dropped.
TEST(Money, ReadRoundedWrittenAgain) {
    struct Case {
        const char* text;
        const char* plain;
    };
    // Zero is written as a bare "0", while other whole amounts keep their ".00".
    const Case cases[] = {
        {"1,234.5", "1234.50"}, {"0", "0"},          {"-0.001", "0"},
        {"12", "12.00"},        {" 1.005 ", "1.01"}, {"-1,000", "-1000.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Money::readRounded(c.text).money.plainText(), c.plain) << c.text;
}

TEST(Money, ReadRoundedRefusesWhatIsNotADecimalNumber) {
    // The empty text too: the payee import takes an empty cell as no amount
    // before it reads.
    const char* cases[] = {
        "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "0x10", "0X1p3", "0x1.8p1",  "abc",
        " ",   "-",   "+",    ".",   ",",    "1.2.3",    "1e",   "1e+",   "e5",       "12abc",
        "1 2", "--1", "+-1",  "\t1", "1\n",  "$5",       "5%",   "",      "1,234.5x",
    };
    for (const char* text : cases) EXPECT_EQ(Money::readRounded(text).error, Error::notANumber) << '"' << text << '"';
    // 1e400 is beyond what a double can hold but is still a well-formed number, so the answer is
    // tooLarge. 100000000000000.005 rounds up to one cent past the limit.
    for (const char* text : {"1e400", "-1e400", "100000000000000.005", "1e15"})
        EXPECT_EQ(Money::readRounded(text).error, Error::tooLarge) << '"' << text << '"';
    // Digits and spaces outside ASCII are not converted or trimmed, so a number in full-width
    // digits is refused.
    for (const char16_t* text : {u"\uFF11\uFF12", u"1\u00A0000", u"\u58F9"})  // full-width, no-break, 壹
        EXPECT_EQ(Money::readRounded(text).error, Error::notANumber);
}

TEST(Money, Texts) {
    struct Case {
        int64_t cents;
        const char* plain;
        const char* grouped;
    };
    const Case cases[] = {
        {0, "0", "0"},
        {1, "0.01", "0.01"},
        {50, "0.50", "0.50"},
        {123450, "1234.50", "1,234.50"},
        {-100000, "-1000.00", "-1,000.00"},
        {99'999'999'999'999, "999999999999.99", "999,999,999,999.99"},
        {Money::maxCents, "100000000000000.00", "100,000,000,000,000.00"},
        {-Money::maxCents, "-100000000000000.00", "-100,000,000,000,000.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Money::fromCents(c.cents).plainText(), c.plain) << c.cents;
        EXPECT_EQ(Money::fromCents(c.cents).groupedText(), c.grouped) << c.cents;
        // The grouped text goes back through the strict reader, which shows that its commas, minus
        // and two decimals are all forms read() accepts.
        EXPECT_EQ(Money::read(c.grouped).money.cents(), c.cents) << c.grouped;
    }
}

TEST(Money, SumsAreCheckedNotWrapped) {
    EXPECT_EQ(Money::fromCents(10).plus(Money::fromCents(-25)), Money::fromCents(-15));
    // plus() is bounded by int64_t, not by maxCents: this start value lies far above maxCents.
    // Adding 6 would pass the largest int64_t by one and gives an empty optional; adding 5 lands
    // exactly on it.
    const Money big = Money::fromCents(std::numeric_limits<int64_t>::max() - 5);
    EXPECT_FALSE(big.plus(Money::fromCents(6)));
    EXPECT_EQ(big.plus(Money::fromCents(5)), Money::fromCents(std::numeric_limits<int64_t>::max()));
}

// A locale whose decimal point is "," changes neither reading nor writing.
TEST(Money, IgnoresTheProcessLocale) {
    const CommaLocale comma;
    if (!comma.set()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(Money::read("1,234.5").money.cents(), 123450);
    // A half cent makes rounding part of the locale check: 1,234.565 becomes 1234.57.
    EXPECT_EQ(Money::readRounded("1,234.565").money.cents(), 123457);
    EXPECT_EQ(Money::fromStored(1234.5)->plainText(), "1234.50");
    EXPECT_EQ(Money::fromCents(123450).stored(), 1234.5);
}

}  // namespace

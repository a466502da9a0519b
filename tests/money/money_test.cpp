#include "money/money.h"

#include <gtest/gtest.h>

#include <clocale>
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
    EXPECT_EQ(Money::read(u"1,234.5").money.cents(), 123450);
}

TEST(Money, RefusesWhatIsNotWholeCentsOrNoNumber) {
    struct Case {
        const char* text;
        Error error;
    };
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
        EXPECT_EQ(r.money, Money()) << '"' << c.text << '"';
    }
    EXPECT_EQ(Money::read(u"\uFF11\uFF12").error, Error::notANumber);  // full-width digits
    EXPECT_EQ(Money::read(u"0e99999999999999999999").error, Error::none);
}

TEST(Money, StoredDoublesRoundOnceToTheCentAsTyped) {
    struct Case {
        double dollars;
        int64_t cents;
    };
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
    for (double refused : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 2e14, -1e15})
        EXPECT_FALSE(Money::fromStored(refused)) << refused;
    // What a record keeps reads back as the same cents.
    for (int64_t cents : {int64_t(1), int64_t(29), int64_t(101), int64_t(123450), int64_t(-325),
                          int64_t(99'999'999'999'999), Money::maxCents})
        EXPECT_EQ(Money::fromStored(Money::fromCents(cents).stored())->cents(), cents) << cents;
    EXPECT_EQ(Money::fromCents(123450).stored(), 1234.5);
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
        EXPECT_EQ(Money::read(c.grouped).money.cents(), c.cents) << c.grouped;
    }
}

TEST(Money, SumsAreCheckedNotWrapped) {
    EXPECT_EQ(Money::fromCents(10).plus(Money::fromCents(-25)), Money::fromCents(-15));
    const Money big = Money::fromCents(std::numeric_limits<int64_t>::max() - 5);
    EXPECT_FALSE(big.plus(Money::fromCents(6)));
    EXPECT_EQ(big.plus(Money::fromCents(5)), Money::fromCents(std::numeric_limits<int64_t>::max()));
}

// A locale whose decimal point is "," changes neither reading nor writing.
TEST(Money, IgnoresTheProcessLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool found = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            found = true;
            break;
        }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(Money::read("1,234.5").money.cents(), 123450);
    EXPECT_EQ(Money::fromStored(1234.5)->plainText(), "1234.50");
    EXPECT_EQ(Money::fromCents(123450).stored(), 1234.5);
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace

/*
 * Checks how amounts become display text, from raw doubles to grouped figures. Most tests walk a
 * table of inputs and expected strings, passing each row to one formatter and streaming the input
 * so that a failing row can be told apart. The formatters with a fixed or optional number of
 * decimals come first, then comma grouping, then formatAmount, which joins both. The last two
 * tests compare formatAmount with Money over many generated values and repeat a few conversions
 * under a decimal-comma locale.
 */
#include "money/amount_text.h"
#include "money/money.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(FormatFixed, RoundsHalfUpAtTheThirdDecimal) {
    struct Case {
        double x;
        int decimals;
        const char* text;
    };
    // Passing -1 gives two decimals, but a plain 0 stays "0". Halves move away from zero, so -2.5
    // with no decimals is "-3". A count of 4 or -2 is refused with "0" whatever the amount.
    const Case cases[] = {
        {1234.5, -1, "1234.50"},
        {0, -1, "0"},
        {0.9996, -1, "1.00"},
        {1.005, -1, "1.01"},  // held slightly below 1.005
        {1.004, -1, "1.00"},
        {2.999, -1, "3.00"},
        {999.999, -1, "1000.00"},
        {0.07, -1, "0.07"},
        {0.001, 2, "0.00"},
        {-0.001, 2, "-0.00"},
        {0.00005, 2, "0"},
        {-0.00005, 2, "0"},
        {-2.5, 0, "-3"},
        {0.4, 0, "0"},
        {0.5, 0, "1"},
        {1.25, 1, "1.3"},
        {1.24, 1, "1.2"},
        {0.04, 1, "0.0"},
        {9.95, 1, "10.0"},
        {5, 3, "5"},
        {5.02, 3, "5.020"},
        {5.0005, 3, "5"},
        {5.007, 3, "5.007"},
        {999.9996, 3, "999.999"},
        {999.99995, 3, "1000"},
        {5, 4, "0"},
        {5, -2, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatFixed(c.x, c.decimals), c.text) << c.x << " with " << c.decimals;
}

TEST(FormatFixed, LargeAndNonFiniteValues) {
    // formatFixed has no ceiling at 1e14, unlike formatAmount, which answers "NAN" for 2e14.
    EXPECT_EQ(formatFixed(1e14), "100000000000000.00");
    EXPECT_EQ(formatFixed(1e15), "1000000000000000.00");
    EXPECT_EQ(formatFixed(1e20, 0), "100000000000000000000");
    EXPECT_EQ(formatFixed(9999999999.999), "10000000000.00");
    EXPECT_EQ(formatFixed(nan), "NAN");
    EXPECT_EQ(formatFixed(infinity), "NAN");
    EXPECT_EQ(formatFixed(-infinity), "NAN");
}

TEST(FormatCompact, DropsDecimalsThatRoundToZero) {
    struct Case {
        double x;
        const char* text;
    };
    // The rounded cents decide, not the value itself: 5.004 rounds to 5.00 and shows "5", while
    // 5.005 rounds to 5.01 and keeps its decimals.
    const Case cases[] = {
        {5, "5"},     {5.1, "5.10"},  {5.004, "5"},          {5.005, "5.01"},
        {0.999, "1"}, {0.00005, "0"}, {-1234.5, "-1234.50"}, {nan, "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatCompact(c.x), c.text) << c.x;
}

TEST(GroupThousands, CommaEveryThreeFromTheRight) {
    struct Case {
        const char* digits;
        const char* text;
    };
    const Case cases[] = {
        {"", ""}, {"1", "1"}, {"123", "123"}, {"1234", "1,234"}, {"123456", "123,456"}, {"1234567", "1,234,567"},
    };
    for (const Case& c : cases) EXPECT_EQ(groupThousands(c.digits), c.text) << c.digits;
}

TEST(GroupThousandsSigned, RereadsWithTwoDecimals) {
    struct Case {
        const char* in;
        const char* text;
    };
    const Case cases[] = {
        {"-1234.5", "-1,234.50"}, {"1234", "1,234.00"}, {"1,234,567.891", "1,234,567.89"}, {"0.00", "0"},
        {"999", "999.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(groupThousandsSigned(c.in), c.text) << c.in;
    // Text without a number throws here; it does not turn into "NAN" as a NaN double does.
    EXPECT_THROW(groupThousandsSigned("-"), AmountConversionError);
    EXPECT_THROW(groupThousandsSigned(""), AmountConversionError);
}

TEST(FormatAmount, DisplayTextWithSeparators) {
    struct Case {
        double x;
        const char* text;
    };
    // 1e14 is the last magnitude shown, on both sides of zero.
    const Case cases[] = {
        {1234567.891, "1,234,567.89"},
        {-1000, "-1,000.00"},
        {999.999, "1,000.00"},
        {0.004, "0"},
        {0.005, "0.01"},
        {0.00009, "0"},
        {12.3, "12.30"},
        {99.9949, "99.99"},  // the digits as written decide, as on the cheque: no nudge past them
        {2.0049, "2.00"},
        {1e14, "100,000,000,000,000.00"},
        {-1e14, "-100,000,000,000,000.00"},
        {2e14, "NAN"},
        {-2e14, "NAN"},
        {nan, "NAN"},
        {infinity, "NAN"},
        {-infinity, "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatAmount(c.x), c.text) << c.x;
}

TEST(FormatAmount, CompactDropsZeroDecimals) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {1234, "1,234"},
        {1234.5, "1,234.50"},
        {1234567.001, "1,234,567"},
        {-1234, "-1,234"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatAmount(c.x, true), c.text) << c.x;
}

// An amount a record keeps shows as the Money made from it (the cheque, the
// totals): one rounding. Four decimals from imports of the past round at the
// third as written, 1000.0049 to 1,000.00.
TEST(FormatAmount, RoundsAsMoneyFromStored) {
    for (int i = 0; i < 100'000; ++i) {
        // Adding 10,000 and cutting off the leading 1 pads the decimals to four digits: i = 49
        // gives 10049, then "0049", so the text is "1000.0049". The whole part runs from 1000 to
        // 1009.
        const std::string typed =
            std::to_string(1000 + i / 10'000) + "." + std::to_string(10'000 + i % 10'000).substr(1);
        double stored = 0;
        std::from_chars(typed.data(), typed.data() + typed.size(), stored);
        const std::optional<Money> money = Money::fromStored(stored);
        // Assertions rather than expectations: an empty optional must not be dereferenced below,
        // and one mismatch should end the loop instead of filling the log.
        ASSERT_TRUE(money) << typed;
        ASSERT_EQ(formatAmount(stored), money->groupedText()) << typed;
    }
}

// A locale whose decimal point is "," must change neither reading nor writing.
TEST(AmountText, IgnoresTheProcessLocale) {
    const CommaLocale comma;
    // Without such a locale the checks would pass and prove nothing, so the test reports itself as
    // skipped.
    if (!comma.set()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(groupThousandsSigned("1234.5"), "1,234.50");
    EXPECT_EQ(formatFixed(1234.5), "1234.50");
    EXPECT_EQ(formatAmount(1234567.891), "1,234,567.89");
}

}  // namespace

/*
 * Checks with two tables and one locale case that readDecimalNumber gives the exact double for a
 * plain decimal text and no value for other text.
 */
#include "platform/decimal_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/comma_locale.h"

namespace {

std::string utf8Of(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
    return narrow;
}

TEST(DecimalNumber, ReadsPlainDecimalNumbers) {
    struct Case {
        const char16_t* text;
        double value;
    };
    const Case
        cases[] =
            {
                {u"0", 0},    {u" 12 ", 12},       {u"-3.25", -3.25},   {u"+7", 7},
                {u".5", 0.5}, {u"5.", 5},          {u"1e3", 1000},      {u"2.5E-1", 0.25},
                {u"-0", 0},   {u"12.345", 12.345}, {u"1e-320", 1e-320},  // below the normal doubles, still
                                                                         // not zero
            };
    // An empty result equals no number, so a refused text fails here too. The comparison is exact,
    // but -0.0 == 0, so the sign of zero is not checked.
    for (const Case& c : cases) EXPECT_EQ(readDecimalNumber(c.text), c.value) << utf8Of(c.text);
}

TEST(DecimalNumber, RefusesWhatIsNotOne) {
    // Size matters as well as syntax: 1e400 is too large for a double and 1e-400 would round to
    // zero, so both are refused, while 1e-320 above is still read.
    const char16_t* cases[] = {
        u"",       u" ",       u"nan", u"NaN", u"-nan",  u"inf", u"-inf",  u"Infinity",     u"0x10",
        u"0X1p3",  u"0x1.8p1", u"abc", u"-",   u"+",     u".",   u",",     u"1,5",          u"1,000",
        u"1.2.3",  u"1e",      u"1e+", u"e5",  u"12abc", u"1 2", u"--1",   u"+-1",          u"1e400",
        u"-1e400", u"1e-400",  u"\t1", u"1\n", u"$5",    u"5%",  u"2.5cm", u"\uFF11\uFF12", u"1\u00A0000",
    };
    for (const char16_t* text : cases) EXPECT_FALSE(readDecimalNumber(text)) << utf8Of(text);
}

// A locale whose decimal point is "," must not change the reading.
TEST(DecimalNumber, IgnoresTheProcessLocale) {
    const CommaLocale comma;
    if (!comma.set()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(readDecimalNumber(u"2.5"), 2.5);
}

}  // namespace

/*
 * Checks the conversion of numbers to Roman numerals, directly and through the TNumberToRoman
 * wrapper, which can be read as a numeral but not set from one.
 */
#include "money/roman_numerals.h"

#include "money/number_to_text.h"

#include <gtest/gtest.h>

namespace {

TEST(CardToRoman, SubtractivePairsAndThousands) {
    struct Case {
        uint32_t number;
        const char* roman;
    };
    // Zero has no numeral and gives empty text. Above 3999 the M is simply repeated.
    const Case cases[] = {
        {0, ""},    {1, "I"},    {4, "IV"},         {9, "IX"},           {14, "XIV"},    {40, "XL"},
        {90, "XC"}, {400, "CD"}, {1994, "MCMXCIV"}, {3999, "MMMCMXCIX"}, {4000, "MMMM"},
    };
    for (const Case& c : cases) EXPECT_EQ(CardToRoman(c.number), c.roman) << c.number;
}

TEST(NumberToRoman, ReadsButRefusesWriting) {
    TNumberToRoman roman;
    roman.SetNumber(2024);
    EXPECT_EQ(roman.GetRomanNumber(), "MMXXIV");
    try {
        roman.SetRomanNumber("X");
        FAIL() << "SetRomanNumber accepted a text";
    } catch (const NumberConvertError& error) {
        EXPECT_STREQ(error.what(), "TNumberToRoman.SetRomanNumber() Unsupported feature.");
    }
    // The refused text must not disturb the number set before.
    EXPECT_EQ(roman.GetNumber(), 2024u);
}

}  // namespace

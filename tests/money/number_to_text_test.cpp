/*
 * Checks TNumberToText, which spells a number in words from tables of small numbers and of order
 * words such as thousand. A speller is set up once, then given a number with SetNumber and asked
 * for the words with GetText, where a number it cannot spell is refused with an exception. The
 * built-in English tables are tested first, with sign, fraction, separator and the option to omit
 * a count of one. A derived class then fills in tables of its own to test the choice of inflected
 * forms and the fallbacks.
 */
#include "money/number_to_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
    long double number;
    const char16_t* words;
};

// The speller is passed by reference and keeps its language, separator and options between cases;
// only the number is replaced. The cast to double is for the failure message alone.
void expectWords(TNumberToText& speller, const Case& c) {
    speller.SetNumber(c.number);
    EXPECT_EQ(speller.GetText(), c.words) << double(c.number);
}

TEST(NumberToText, AmericanWholeNumbers) {
    // Quadrillion is the last scale word, so 1e18 is counted as a thousand of them.
    const Case cases[] = {
        {0, u"zero"},
        {7, u"seven"},
        {15, u"fifteen"},
        {21, u"twenty one"},
        {99, u"ninety nine"},
        {100, u"one hundred"},
        {115, u"one hundred fifteen"},
        {200, u"two hundred"},
        {1000, u"one thousand"},
        {1005, u"one thousand five"},
        {5000, u"five thousand"},
        {12345, u"twelve thousand three hundred forty five"},
        {100000, u"one hundred thousand"},
        {123456, u"one hundred twenty three thousand four hundred fifty six"},
        {1000000, u"one million"},
        {2000000000, u"two billion"},
        {2147483647,
         u"two billion one hundred forty seven million four hundred eighty three "
         u"thousand six hundred forty seven"},
        {1e12L, u"one trillion"},
        {1e15L, u"one quadrillion"},
        {1e18L, u"one thousand quadrillion"},
    };
    TNumberToText speller;
    for (const Case& c : cases) expectWords(speller, c);
}

TEST(NumberToText, BritishAndAmericanScaleWords) {
    struct ScaleCase {
        long double number;
        const char16_t* american;
        const char16_t* british;
    };
    // The same word can stand for different sizes: "billion" is 1e9 in the American set and 1e12
    // in the British one, where 1e9 is a milliard.
    const ScaleCase cases[] = {
        {1e6L, u"one million", u"one million"},
        {1e9L, u"one billion", u"one milliard"},
        {3e12L, u"three trillion", u"three billion"},
        {1e15L, u"one quadrillion", u"one billiard"},
    };
    TNumberToText american;
    TNumberToText british;
    british.SetLanguage(nlEnglishBritish);
    EXPECT_EQ(british.GetLanguage(), nlEnglishBritish);
    for (const ScaleCase& c : cases) {
        expectWords(american, {c.number, c.american});
        expectWords(british, {c.number, c.british});
    }
}

// Whole numbers have a zero fraction: spelling them must end and add no
// decimal part.
TEST(NumberToText, SignsAndFractions) {
    // Zeros that lead the fraction are spoken, as in "three point zero five", and trailing ones
    // are dropped: 0.0999999999999999 rounds to 0.100000000000 and ends as "point one". Negative
    // zero gets no minus.
    const Case cases[] = {
        {1, u"one"},
        {-0.0L, u"zero"},
        {-42, u"minus forty two"},
        {-0.5L, u"minus zero point five"},
        {0.1, u"zero point one"},  // the double nearest 0.1, as the cheque passes it
        {2.25L, u"two point two five"},
        {3.05L, u"three point zero five"},
        {0.05L, u"zero point zero five"},
        {12.0625L, u"twelve point zero six two five"},
        {0.0999999999999999L, u"zero point one"},
        // Rounding the fraction to twelve digits reaches a whole one.
        {0.9999999999999L, u"one"},
        {-1.9999999999999L, u"minus two"},
    };
    TNumberToText speller;
    for (const Case& c : cases) expectWords(speller, c);
}

TEST(NumberToText, IgnoreOneLeavesOutACountOfOne) {
    // Only a count of one at the very start is left out: 1100 keeps the second "one", and 21000
    // counts twenty one. A plain 1 must still be spelled.
    const Case cases[] = {
        {1, u"one"},
        {100, u"hundred"},
        {1000, u"thousand"},
        {1100, u"thousand one hundred"},
        {21000, u"twenty one thousand"},
        {1000000, u"million"},
    };
    TNumberToText speller;
    speller.SetIgnoreOne(true);
    for (const Case& c : cases) expectWords(speller, c);
}

TEST(NumberToText, SeparatorOnlyBetweenWords) {
    TNumberToText speller;
    speller.SetSeparator(u"-");
    expectWords(speller, {1000000, u"one-million"});
    expectWords(speller, {-115.5L, u"minus-one-hundred-fifteen-point-five"});
    speller.SetSeparator(u"");
    expectWords(speller, {21, u"twentyone"});
}

TEST(NumberToText, NumbersItCannotSpellAreRefused) {
    // The magnitude 2^63 is one more than int64_t can hold, so it is refused with either sign.
    const long double cases[] = {
        std::numeric_limits<long double>::quiet_NaN(),
        std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(),
        9223372036854775808.0L,
        -9223372036854775808.0L,
    };
    TNumberToText speller;
    for (long double number : cases) {
        // Setting such a number does not throw; the refusal comes when the words are asked for.
        speller.SetNumber(number);
        EXPECT_THROW(speller.GetText(), NumberConvertError) << double(number);
    }
    // 2^63 - 1 is still spelled. A long double no wider than double would round this literal up to
    // 2^63, which is refused.
    speller.SetNumber(9223372036854775807.0L);
    EXPECT_NO_THROW(speller.GetText());
}

TEST(NumberToText, UnsupportedOperationsChangeNothing) {
    TNumberToText speller;
    speller.SetNumber(5);
    try {
        speller.SetText(u"six");
        FAIL() << "SetText accepted a text";
    } catch (const NumberConvertError& error) {
        EXPECT_STREQ(error.what(), "TNumberToText.SetText() Unsupported feature.");
    }
    EXPECT_THROW(speller.SetLanguage(nlSerbian), NumberConvertError);
    EXPECT_THROW(speller.SetLanguage(nlSerbianFont), NumberConvertError);
    // The refused calls must leave the language and number as they were.
    EXPECT_EQ(speller.GetLanguage(), nlEnglishUS);
    EXPECT_EQ(speller.GetText(), u"five");
}

// A language whose order words and small numbers change form with the count;
// the words are made up so that every chosen form is visible.
class InflectingSpeller : public TNumberToText {
public:
    // Each name has a plain and a feminine form. Where the feminine one is empty the plain one
    // serves, so 5000 is "pet T5" even with a feminine order word. There is no name for 4, which a
    // later test relies on.
    explicit InflectingSpeller(TNumberOrder thousand) {
        SetLanguage(nlCustom);
        decimalSeparator = u"comma";
        minusName = u"less";
        names = {
            {0, u"nil", u""},  {1, u"un", u"una"}, {2, u"du", u"dua"},   {3, u"tri", u""},       {5, u"pet", u""},
            {10, u"des", u""}, {11, u"edes", u""}, {12, u"dvades", u""}, {20, u"dvadeset", u""},
        };
        orders = {thousand};
    }
};

// The order is the power of ten, so 3 means thousand. Each form has its own text, so a wrong
// choice shows in the result.
TNumberOrder thousandInAllForms() { return {3, gFeminine, u"T", u"T1", u"T2", u"T5"}; }

TEST(NumberToText, CustomTablesChooseFormsByCount) {
    // The last digit of the count picks the form: 21 takes T1 like 1, and 22 takes T2 like 2. 11
    // and 12 are exceptions and take T5. The feminine applies only to the count before the order
    // word, so 1001 ends in the plain "un".
    const Case cases[] = {
        {1000, u"una T1"},           {1001, u"una T1 un"},          {2000, u"dua T2"},     {3000, u"tri T2"},
        {5000, u"pet T5"},           {11000, u"edes T5"},           {12000, u"dvades T5"}, {21000, u"dvadeset una T1"},
        {22000, u"dvadeset dua T2"}, {-1.5L, u"less un comma pet"},
    };
    InflectingSpeller speller(thousandInAllForms());
    for (const Case& c : cases) expectWords(speller, c);
    speller.SetIgnoreOne(true);
    // With the count of one left out, the form without a number is used, not T1.
    expectWords(speller, {1000, u"T"});
}

TEST(NumberToText, MissingOrderFormsFallBack) {
    // An order with a single form uses it for any count, whichever of these two fields holds it.
    InflectingSpeller onlyOne({3, gMasculine, u"", u"X1", u"", u""});
    expectWords(onlyOne, {2000, u"du X1"});
    InflectingSpeller onlySingle({3, gMasculine, u"X", u"", u"", u""});
    expectWords(onlySingle, {5000, u"pet X"});

    // With no form at all there is nothing to fall back on, and the message names the order at
    // fault.
    InflectingSpeller none({3, gMasculine, u"", u"", u"", u""});
    none.SetNumber(2000);
    try {
        none.GetText();
        FAIL() << "an order without words was spelled";
    } catch (const NumberConvertError& error) {
        EXPECT_STREQ(error.what(), "NumberToText() Name of the order 3 is not set.");
    }
    // Below the order the words are not needed.
    expectWords(none, {22, u"dvadeset du"});
}

TEST(NumberToText, MissingSmallNumberIsRefused) {
    InflectingSpeller speller(thousandInAllForms());
    speller.SetNumber(4);  // no name of 4: the largest names that fit, 3 then 1
    EXPECT_EQ(speller.GetText(), u"tri un");
    class NoOne : public InflectingSpeller {
    public:
        // Erases the second entry, the name of 1. Spelling 4 then takes 3 and is left with a 1
        // that no name fits, which must throw and not loop or drop the rest.
        NoOne() : InflectingSpeller(thousandInAllForms()) { names.erase(names.begin() + 1); }
    } noOne;
    noOne.SetNumber(4);
    EXPECT_THROW(noOne.GetText(), NumberConvertError);
}

TEST(TrimRightZeros, DropsTrailingDecimalZeros) {
    struct TrimCase {
        int64_t in, out;
    };
    // Zero needs its own care, since dividing it by ten would never end. Zeros inside a number
    // stay, as in 1001.
    const TrimCase cases[] = {{1200, 12}, {0, 0}, {7, 7}, {1001, 1001}, {-1200, -12}, {500000000000, 5}};
    for (const TrimCase& c : cases) EXPECT_EQ(TrimRightZeros(c.in), c.out) << c.in;
}

}  // namespace

/*
 * Spells a number in words from two tables, the names of small numbers and the named powers of
 * ten, which SetLanguage fills for the two English languages. GetText splits the stored number
 * into sign, whole part and fraction, gives the whole part to spellWhole and spells the fraction
 * digit by digit. spellWhole takes the largest order that fits, calls itself for the count before
 * it and for the rest, and uses the small names once no order fits. The pieces go through join, so
 * an empty one adds no separator.
 */
#include "money/number_to_text.h"

#include <cmath>
#include <string>

namespace {

const TNumberNames& englishNames() {
    static const TNumberNames names = {
        {0, u"zero", u""},     {1, u"one", u""},        {2, u"two", u""},       {3, u"three", u""},
        {4, u"four", u""},     {5, u"five", u""},       {6, u"six", u""},       {7, u"seven", u""},
        {8, u"eight", u""},    {9, u"nine", u""},       {10, u"ten", u""},      {11, u"eleven", u""},
        {12, u"twelve", u""},  {13, u"thirteen", u""},  {14, u"fourteen", u""}, {15, u"fifteen", u""},
        {16, u"sixteen", u""}, {17, u"seventeen", u""}, {18, u"eighteen", u""}, {19, u"nineteen", u""},
        {20, u"twenty", u""},  {30, u"thirty", u""},    {40, u"forty", u""},    {50, u"fifty", u""},
        {60, u"sixty", u""},   {70, u"seventy", u""},   {80, u"eighty", u""},   {90, u"ninety", u""},
    };
    return names;
}

// English order words have one form only, whatever the count.
TNumberOrder englishOrder(int32_t exponent, TGender gender, const char16_t* word) {
    TNumberOrder order;
    order.exponent = exponent;
    order.gender = gender;
    // The other three forms stay empty; spellWhole falls back on this one for every count.
    order.singleWord = word;
    return order;
}

// The last order is 10^15, so larger numbers get a count of a thousand or more in front of it:
// 10^18 is "one thousand quadrillion" in American English.
TNumberOrders englishOrders(bool british) {
    return {
        englishOrder(2, gFeminine, u"hundred"),
        englishOrder(3, gFeminine, u"thousand"),
        englishOrder(6, gMasculine, u"million"),
        englishOrder(9, gFeminine, british ? u"milliard" : u"billion"),
        englishOrder(12, gMasculine, british ? u"billion" : u"trillion"),
        englishOrder(15, gFeminine, british ? u"billiard" : u"quadrillion"),
    };
}

// The exponent must be at most 19; 10^20 no longer fits 64 bits.
uint64_t powerOfTen(int32_t exponent) {
    uint64_t power = 1;
    for (int32_t i = 0; i < exponent; ++i) power *= 10;
    return power;
}

// The decimal fraction is spelled to twelve digits.
constexpr int64_t fractionScale = 1000000000000;

}  // namespace

// SetLanguage does not touch the separator, so it is set here and a later change of language keeps
// the caller's. Called from a constructor, SetLanguage runs in this class's version even when a
// derived class overrides it.
TNumberToText::TNumberToText() : separator(u" ") { SetLanguage(nlEnglishUS); }

void TNumberToText::SetLanguage(TNumberLanguage newLanguage) {
    switch (newLanguage) {
        case nlEnglishUS:
        case nlEnglishBritish:
            decimalSeparator = u"point";
            minusName = u"minus";
            names = englishNames();
            orders = englishOrders(newLanguage == nlEnglishBritish);
            break;
        case nlCustom: break;
        default: throw NumberConvertError("TNumberToText.SetLanguage() Unsupported language.");
    }
    language = newLanguage;
}

std::u16string TNumberToText::join(const std::u16string& left, const std::u16string& right) const {
    if (left.empty()) return right;
    if (right.empty()) return left;
    return left + separator + right;
}

std::u16string TNumberToText::nameOf(int32_t value) const {
    for (const TNumberName& name : names)
        if (name.value == value) return name.word;
    return {};
}

std::u16string TNumberToText::spellWhole(uint64_t n, TGender gender, bool ignore) const {
    const TNumberOrder* order = nullptr;
    uint64_t power = 0;
    for (const TNumberOrder& candidate : orders) {
        // Besides overflow above 19, an exponent of 0 must stay out: its power is 1, the count
        // would be n itself, and the call for the count would never end.
        if (candidate.exponent < 1 || candidate.exponent > 19) continue;
        uint64_t candidatePower = powerOfTen(candidate.exponent);
        if (candidatePower <= n && (!order || candidate.exponent > order->exponent)) {
            order = &candidate;
            power = candidatePower;
        }
    }

    std::u16string result;
    if (!order) {
        // Greedy from the largest name that fits: 42 takes "forty", leaves 2 and takes "two". The
        // name for 0 is passed over because it would never make n smaller. For n = 0 the result is
        // empty, which lets a rest of zero vanish in join.
        while (n > 0) {
            const TNumberName* best = nullptr;
            for (const TNumberName& name : names)
                if (name.value > 0 && uint64_t(name.value) <= n && (!best || name.value > best->value)) best = &name;
            if (!best)
                throw NumberConvertError("NumberToText() Name of the number " + std::to_string(n) + " is not set.");
            bool feminine = gender == gFeminine && !best->feminineWord.empty();
            result = join(result, feminine ? best->feminineWord : best->word);
            n -= uint64_t(best->value);
        }
        return result;
    }

    uint64_t count = n / power;
    uint64_t rest = n % power;
    bool spoken = !(count == 1 && ignore);

    const std::u16string* word;
    uint64_t lastTwo = count % 100;
    uint64_t last = count % 10;
    // The last two digits go first, so that 11 to 14 take the "many" form although they end in 1
    // to 4: 11 is "many", 21 is "one", 112 is "many", 22 is "few".
    if (lastTwo >= 5 && lastTwo <= 20)
        word = &order->manyWord;
    else if (last == 1)
        word = spoken ? &order->oneWord : &order->singleWord;
    else if (last >= 2 && last <= 4)
        word = &order->fewWord;
    else
        word = &order->manyWord;
    if (word->empty()) word = &order->oneWord;
    if (word->empty()) word = &order->singleWord;
    if (word->empty())
        throw NumberConvertError("NumberToText() Name of the order " + std::to_string(order->exponent) +
                                 " is not set.");

    // The count keeps `ignore`, the rest does not: with it set, 100000 is "hundred thousand" but
    // 1100 is "thousand one hundred".
    if (spoken) result = spellWhole(count, order->gender, ignore);
    result = join(result, *word);
    return join(result, spellWhole(rest, gMasculine, false));
}

std::u16string TNumberToText::GetText() const {
    // 2^63: the whole part must fit a signed 64-bit integer.
    constexpr long double wholeLimit = 9223372036854775808.0L;
    if (!std::isfinite(number) || std::fabs(number) >= wholeLimit)
        throw NumberConvertError("NumberToText() Number out of range.");

    long double whole = std::trunc(number);
    uint64_t magnitude = uint64_t(std::fabs(whole));
    long double fraction = std::fabs(number - whole);

    std::u16string fractionWords;
    if (fraction > 0) {
        // Leading zeros of the fraction; the tolerance lets 0.0999... read as 0.1.
        int zeros = 0;
        // Each leading zero is counted and shifted out, so the twelve digits start at the first
        // one that is not zero: 0.05 becomes 0.5 with one zero, then 5 after trimming, and reads
        // "point zero five".
        while (10 * fraction < 1 - 1e-12L) {
            fraction *= 10;
            ++zeros;
        }
        int64_t digits = int64_t(std::round(fractionScale * fraction));
        // Only a fraction of 1 - 5e-13 or more without leading zeros rounds
        // up to a whole one: it belongs to the whole part.
        if (digits >= fractionScale) {
            // 1.9999999999999 rounds to a full 10^12 here and reads "two", without a fraction.
            ++magnitude;
            digits = 0;
        }
        digits = TrimRightZeros(digits);
        if (digits != 0) {
            for (int i = 0; i < zeros; ++i) fractionWords = join(fractionWords, nameOf(0));
            for (char digit : std::to_string(digits)) fractionWords = join(fractionWords, nameOf(digit - '0'));
            fractionWords = join(decimalSeparator, fractionWords);
        }
    }

    std::u16string text;
    // The sign comes from the number, not from its whole part, so -0.5 reads "minus zero point
    // five". A whole part of 0 needs nameOf because spellWhole gives no words for it.
    if (number < 0) text = minusName;
    text = join(text, magnitude == 0 ? nameOf(0) : spellWhole(magnitude, gMasculine, ignoreOne));
    return join(text, fractionWords);
}

void TNumberToText::SetText(const std::u16string&) {
    throw NumberConvertError("TNumberToText.SetText() Unsupported feature.");
}

// Zero divides by ten without end, so the test for it is what stops the loop; GetText passes 0
// after a carry into the whole part.
int64_t TrimRightZeros(int64_t x) {
    while (x != 0 && x % 10 == 0) x /= 10;
    return x;
}

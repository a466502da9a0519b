/*
 * Builds a Roman numeral by taking off the largest symbol value that still fits until nothing is
 * left.
 */
#include "money/roman_numerals.h"

#include "money/number_to_text.h"

std::string CardToRoman(uint32_t n) {
    struct Symbol {
        uint32_t value;
        const char* text;
    };
    // The values must descend, with the pairs in their places: 1994 takes M, CM, XC and IV.
    static const Symbol symbols[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"},
    };
    std::string text;
    for (const Symbol& symbol : symbols) {
        while (n >= symbol.value) {
            text += symbol.text;
            n -= symbol.value;
        }
    }
    return text;
}

void TNumberToRoman::SetRomanNumber(const std::string&) {
    throw NumberConvertError("TNumberToRoman.SetRomanNumber() Unsupported feature.");
}

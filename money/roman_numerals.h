// Roman numerals for unsigned 32-bit numbers, written with the subtractive
// pairs (IV, IX, XL, XC, CD, CM) and as many M as the thousands need: there is
// no symbol above M, so 4000 is MMMM. 0 is the empty text.
#pragma once

#include <cstdint>
#include <string>

std::string CardToRoman(uint32_t n);

class TNumberToRoman {
public:
    uint32_t GetNumber() const { return number; }
    void SetNumber(uint32_t value) { number = value; }

    std::string GetRomanNumber() const { return CardToRoman(number); }
    // Always throws NumberConvertError (number_to_text.h); nothing changes.
    void SetRomanNumber(const std::string& text);

private:
    uint32_t number = 0;
};

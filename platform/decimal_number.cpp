#include "platform/decimal_number.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the digits that start at i.
size_t afterDigits(std::string_view text, size_t i) {
    while (i < text.size() && isDigit(text[i])) ++i;
    return i;
}

}  // namespace

std::optional<double> readDecimalNumber(std::u16string_view wide) {
    // A number is ASCII; any other character cannot belong to one.
    std::string text;
    text.reserve(wide.size());
    for (char16_t c : wide) {
        if (c >= 0x80) return std::nullopt;
        text += char(c);
    }
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return std::nullopt;
    const std::string_view number = std::string_view(text).substr(begin, text.find_last_not_of(' ') + 1 - begin);

    size_t i = 0;
    const bool negative = number[0] == '-';
    if (number[0] == '+' || number[0] == '-') ++i;
    const size_t mantissa = i;
    i = afterDigits(number, i);
    size_t digits = i - mantissa;
    if (i < number.size() && number[i] == '.') {
        const size_t fraction = i + 1;
        i = afterDigits(number, fraction);
        digits += i - fraction;
    }
    if (digits == 0) return std::nullopt;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
        const size_t exponent = i;
        i = afterDigits(number, i);
        if (i == exponent) return std::nullopt;
    }
    if (i != number.size()) return std::nullopt;

    // from_chars reads the checked unsigned part without any locale; it
    // refuses a value out of a double's range either way.
    double value = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data() + mantissa, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

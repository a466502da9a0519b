#include "money/amount_text.h"

#include "money/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Below this magnitude an amount is written as "0".
constexpr double zeroBand = 0.0001;
// Beyond this magnitude the display text is "NAN".
constexpr double displayLimit = 1e14;

// The whole part of x (x >= 0, finite) in decimal digits, and the first
// three decimals of its fraction (0 to 999), both read from the shortest
// decimal text that gives x back: 1.005, held slightly below it, has
// thousandths 5, as typed. Rounding these digits is Money::fromStored's
// rounding, so an amount shows as the cheque made from it prints.
struct SplitAmount {
    std::string whole;
    int thousandths;
};

SplitAmount split(double x) {
    char buffer[400];  // the shortest fixed text of any double fits
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    const std::string_view text(buffer, size_t(written.ptr - buffer));
    const size_t point = std::min(text.find('.'), text.size());
    int thousandths = 0;
    for (size_t i = point + 1; i < point + 4; ++i)
        thousandths = thousandths * 10 + (i < text.size() ? text[i] - '0' : 0);
    return {std::string(text.substr(0, point)), thousandths};
}

// The decimal digits of a whole number plus one.
std::string plusOne(std::string digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

// "-" before the text of a magnitude. Appended rather than written as
// "-" + text, which g++ 12 at -O2 takes for an overlapping copy (-Wrestrict).
std::string negative(const std::string& magnitude) {
    std::string text(1, '-');
    text += magnitude;
    return text;
}

}  // namespace

std::string formatFixed(double x, int decimals) {
    if (!std::isfinite(x)) return "NAN";
    if (x > -zeroBand && x < zeroBand) return "0";
    if (x < 0) return negative(formatFixed(-x, decimals));
    if (decimals == -1) decimals = 2;

    auto [whole, t] = split(x);
    switch (decimals) {
        case 0: return t + 500 <= 999 ? whole : plusOne(whole);
        case 1: {
            int u = t + 50;
            if (u <= 99) return whole + ".0";
            if (u <= 999) return whole + "." + std::to_string(u / 100);
            return plusOne(whole) + ".0";
        }
        case 2: {
            int u = t + 5;
            if (u <= 9) return whole + ".00";
            if (u <= 99) return whole + ".0" + std::to_string(u / 10);
            if (u <= 999) return whole + "." + std::to_string(u / 10);
            return plusOne(whole) + ".00";
        }
        case 3:
            if (t < 1) return whole;
            if (t <= 9) return whole + ".00" + std::to_string(t);
            if (t <= 99) return whole + ".0" + std::to_string(t);
            if (t <= 999) return whole + "." + std::to_string(t);
            return plusOne(whole);
        default: return "0";
    }
}

std::string formatCompact(double x) {
    if (!std::isfinite(x)) return "NAN";
    if (x > -zeroBand && x < zeroBand) return "0";
    if (x < 0) return negative(formatCompact(-x));

    auto [whole, t] = split(x);
    int u = t + 5;
    if (u <= 9) return whole;
    if (u <= 99) return whole + ".0" + std::to_string(u / 10);
    if (u <= 999) return whole + "." + std::to_string(u / 10);
    return plusOne(whole);
}

std::string groupThousands(std::string_view digits) {
    std::string result;
    result.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        size_t fromRight = digits.size() - i;
        if (i > 0 && fromRight % 3 == 0) result += ',';
        result += digits[i];
    }
    return result;
}

std::string groupThousandsSigned(std::string_view text) {
    std::string signs;
    while (text.size() > 1 && text[0] == '-') {
        signs += '-';
        text.remove_prefix(1);
    }
    const Money::Reading amount = Money::readRounded(text);
    if (!amount.ok()) throw AmountConversionError("\"" + std::string(text) + "\" is not a valid amount");
    return signs + amount.money.groupedText();
}

std::string storedAmountText(const std::optional<Money>& amount, bool grouped) {
    if (!amount) return "NAN";
    return grouped ? amount->groupedText() : amount->plainText();
}

std::string formatAmount(double x, bool compact, int decimals) {
    if (x > -zeroBand && x < zeroBand) return "0";
    if (!(x >= -displayLimit && x <= displayLimit)) return "NAN";
    if (x < 0) return negative(formatAmount(-x, compact, decimals));
    if (!compact) return groupThousandsSigned(formatFixed(x, decimals));
    std::string s = formatCompact(x);
    if (s.find('.') != std::string::npos) return groupThousandsSigned(s);
    return groupThousands(s);
}

#include "money/amount_text.h"

#include "money/money.h"

#include <charconv>
#include <cmath>

namespace {

// Below this magnitude an amount is written as "0".
constexpr double zeroBand = 0.0001;
// Beyond this magnitude the display text is "NAN".
constexpr double displayLimit = 1e14;

// The whole part of x (x >= 0, finite) in decimal digits, and the thousandths
// of its fraction from 0 to 1000.
struct SplitAmount {
    std::string whole;
    int thousandths;
};

SplitAmount split(double x) {
    double w = std::floor(x);
    char buffer[400];  // the largest double has 309 digits
    auto written = std::to_chars(buffer, buffer + sizeof buffer, w, std::chars_format::fixed, 0);
    return {std::string(buffer, written.ptr), int((x - w + zeroBand) * 1000)};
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
    if (decimals != -1 && decimals != 2)
        return x < 0 ? negative(formatAmount(-x, compact, decimals)) : groupThousandsSigned(formatFixed(x, decimals));
    // An amount of money: Money's rounding, as the cheque made from it.
    const std::optional<Money> money = Money::fromStored(x);
    if (!money) return "NAN";
    const std::string text = money->groupedText();
    if (compact && money->cents() != 0 && money->cents() % 100 == 0) return text.substr(0, text.size() - 3);
    return text;
}

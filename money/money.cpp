#include "money/money.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The largest exponent worth reading: beyond it every non-zero amount is out
// of range one way or the other.
constexpr int64_t exponentLimit = 100'000;

enum class Rounding { refuse, halfAwayFromZero };

// A decimal number as read() accepts it (commas already dropped) in cents.
Money::Reading readDecimal(std::string_view text, Rounding rounding) {
    using Error = Money::ReadError;
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    text = text.substr(begin, end - begin);

    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;  // every mantissa digit, the point dropped
    int64_t point = 0;   // digits before the point
    while (i < text.size() && isDigit(text[i])) digits += text[i++];
    point = int64_t(digits.size());
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) digits += text[i++];
    }
    if (digits.empty()) return {{}, Error::notANumber};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        if (i == text.size() || !isDigit(text[i])) return {{}, Error::notANumber};
        int64_t exponent = 0;
        while (i < text.size() && isDigit(text[i])) {
            exponent = std::min(exponentLimit, exponent * 10 + (text[i++] - '0'));
        }
        point += negativeExponent ? -exponent : exponent;
    }
    if (i != text.size()) return {{}, Error::notANumber};

    // Leading zeros carry nothing.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return {{}, Error::none};
    digits.erase(0, first);
    point -= int64_t(first);

    // Whole dollars: the digits before the point (zeros where the point lies
    // past the digits).
    constexpr int64_t maxWholeDigits = 15;  // maxDollars has 15 digits
    if (point > maxWholeDigits) return {{}, Error::tooLarge};
    // The digit at index k stands at the place point - 1 - k (0 the units,
    // -2 the cents): the cents are the digits up to index point + 1.
    int64_t cents = 0;
    for (int64_t k = 0; k < point + 2; ++k)
        cents = cents * 10 + (k < int64_t(digits.size()) ? digits[size_t(k)] - '0' : 0);
    // Digits past the second decimal.
    const int64_t restFrom = std::max<int64_t>(0, point + 2);
    const bool restNonZero =
        restFrom < int64_t(digits.size()) && digits.find_first_not_of('0', size_t(restFrom)) != std::string::npos;
    if (restNonZero) {
        if (rounding == Rounding::refuse) return {{}, Error::moreThanTwoDecimals};
        // The first digit past the cents decides: 5 and above rounds away
        // from zero. Where the digits start further right, that place is 0.
        const int64_t decider = point + 2;
        const int digit = decider >= 0 ? digits[size_t(decider)] - '0' : 0;
        if (digit >= 5) ++cents;
    }
    if (cents > Money::maxCents) return {{}, Error::tooLarge};
    return {Money::fromCents(negative ? -cents : cents), Error::none};
}

// The characters of an amount text without its commas; nothing when one is
// not ASCII (amounts are ASCII; anything else cannot belong to one).
template <class Char>
std::optional<std::string> amountCharacters(std::basic_string_view<Char> text) {
    std::string kept;
    kept.reserve(text.size());
    for (Char c : text) {
        if (uint32_t(std::make_unsigned_t<Char>(c)) >= 0x80) return std::nullopt;
        if (c != Char(',')) kept += char(c);
    }
    return kept;
}

template <class Char>
Money::Reading readAmount(std::basic_string_view<Char> text, Rounding rounding) {
    const std::optional<std::string> kept = amountCharacters(text);
    return kept ? readDecimal(*kept, rounding) : Money::Reading{{}, Money::ReadError::notANumber};
}

std::string grouped(std::string_view digits) {
    std::string result;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
        result += digits[i];
    }
    return result;
}

struct Parts {
    bool negative;
    std::string whole;
    std::string cents;  // two digits
};

Parts partsOf(int64_t cents) {
    const bool negative = cents < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
    const uint64_t c = magnitude % 100;
    return {negative, std::to_string(magnitude / 100), {char('0' + c / 10), char('0' + c % 10)}};
}

}  // namespace

Money::Reading Money::read(std::string_view text) { return readAmount(text, Rounding::refuse); }

Money::Reading Money::read(std::u16string_view text) { return readAmount(text, Rounding::refuse); }

Money::Reading Money::readRounded(std::string_view text) { return readAmount(text, Rounding::halfAwayFromZero); }

Money::Reading Money::readRounded(std::u16string_view text) { return readAmount(text, Rounding::halfAwayFromZero); }

std::optional<Money> Money::fromStored(double dollars) {
    if (!std::isfinite(dollars) || std::fabs(dollars) > double(maxDollars) + 1) return std::nullopt;
    char buffer[400];  // the shortest fixed text of the smallest double has 326 characters
    // Fixed notation, the fewest digits that read back as the same double.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, dollars, std::chars_format::fixed);
    if (written.ec != std::errc()) return std::nullopt;
    const Reading reading =
        readDecimal(std::string_view(buffer, size_t(written.ptr - buffer)), Rounding::halfAwayFromZero);
    if (!reading.ok()) return std::nullopt;
    return reading.money;
}

double Money::stored() const {
    const std::string text = plainText();
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string Money::plainText() const {
    if (cents_ == 0) return "0";
    const Parts p = partsOf(cents_);
    std::string text = p.negative ? "-" : "";
    text.append(p.whole).append(1, '.').append(p.cents);
    return text;
}

std::string Money::groupedText() const {
    if (cents_ == 0) return "0";
    const Parts p = partsOf(cents_);
    std::string text = p.negative ? "-" : "";
    text.append(grouped(p.whole)).append(1, '.').append(p.cents);
    return text;
}

std::optional<Money> Money::plus(Money other) const {
    int64_t sum = 0;
    if (__builtin_add_overflow(cents_, other.cents_, &sum)) return std::nullopt;
    return Money(sum);
}

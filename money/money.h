// Money: an amount of dollars held as a whole number of cents (64-bit).
//
// The one place where amounts of money are read from text, written as text
// and rounded:
//  - read() takes an amount as a user types it: blanks around it, an optional
//    sign, decimal digits with "," anywhere (thousands separators, dropped),
//    at most one ".", an optional exponent ("1.5e3"). The value must be whole
//    cents: a third decimal that is not zero is refused, never rounded.
//  - readRounded() takes the same texts, but rounds digits past the cents to
//    the nearest cent, halves away from zero, from the decimal digits as
//    written (never through a double): "12.345" is 12.35, "1.005" 1.01,
//    "-0.005" -0.01, "1e-9" 0. For the payee and record editors and the
//    payee import, which take amounts with more decimals than cents.
//  - fromStored() takes the double a record keeps (dollars) to the nearest
//    cent, halves away from zero, reading the double as the shortest decimal
//    text that gives it back: 1.005, stored slightly below it, is 1.01 as it
//    was typed.
//  - stored() is the double a record keeps; the nearest double to the cents.
//  - plainText() writes "1234.50", groupedText() "1,234.50"; zero is "0" in
//    both; a negative amount begins with "-".
// readRounded() and fromStored() are the only roundings of money, and they
// round the same decimal digits the same way.
//
// Range: at most maxDollars either way, so that a sum of many amounts is
// checked rather than wrapped (plus()). Neither reading nor the locale of the
// process changes "." as the decimal point.
//
// A value type without state beyond its cents; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Money {
public:
    // 10^14 dollars: the largest amount a text is read as or a record taken
    // from; 92,233 such amounts still sum within 64 bits.
    static constexpr int64_t maxDollars = 100'000'000'000'000;
    static constexpr int64_t maxCents = maxDollars * 100;

    enum class ReadError {
        none,
        notANumber,           // not a decimal number at all
        moreThanTwoDecimals,  // a third decimal that is not zero
        tooLarge,             // beyond maxDollars
    };
    struct Reading;

    constexpr Money() = default;
    static constexpr Money fromCents(int64_t cents) { return Money(cents); }

    static Reading read(std::string_view text);
    static Reading read(std::u16string_view text);
    // Never moreThanTwoDecimals.
    static Reading readRounded(std::string_view text);
    static Reading readRounded(std::u16string_view text);
    // Nothing for a value that is not finite or beyond maxDollars.
    static std::optional<Money> fromStored(double dollars);

    constexpr int64_t cents() const { return cents_; }
    double stored() const;
    std::string plainText() const;
    std::string groupedText() const;

    // The sum; nothing when it would leave the range.
    std::optional<Money> plus(Money other) const;

    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(int64_t cents) : cents_(cents) {}
    int64_t cents_ = 0;
};

struct Money::Reading {
    Money money;  // zero unless ok()
    ReadError error = ReadError::none;
    bool ok() const { return error == ReadError::none; }
};

// A measure typed as a plain decimal number (centimetres, millimetres), read
// into a double. Not for money: amounts are read by Money, in cents.
//
// Accepted: blanks (' ') around the number, an optional sign, digits with at
// most one "." (".5" and "5." included), an optional exponent ("2.5E-1").
// Refused: the empty or blank text, "," anywhere, any other character
// (tabs, full-width digits included), "nan", "inf", hexadecimal forms, and a
// value a double cannot hold (too large, or so small it would read as 0).
// The locale of the process changes nothing: "." is the decimal point.
//
// A plain function without state; any thread.
#pragma once

#include <optional>
#include <string_view>

std::optional<double> readDecimalNumber(std::u16string_view text);

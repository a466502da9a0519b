// Texts of amounts of money: an amount is a double, a number of dollars.
//
// Every text here uses "." as the decimal point, "," as the thousands
// separator and a leading "-" for negative values, whatever the process
// locale says. Nothing here reads an amount into a double: texts are read by
// Money (money/money.h).
//
// formatFixed and formatCompact write lengths and other measures: they round
// on the thousandths of the fraction, nudged up by 0.0001 so that a
// conversion a hair below a half (5.715 cm from 216 pixels) rounds up.
// Amounts of money are written through Money instead (storedAmountText,
// formatAmount), which rounds the decimal digits of the stored double as
// written, the cheque's rounding: 99.9949 is 99.99 there, where the nudge
// would make it 100.00.
//
// Plain functions without state; any thread may call them.
#pragma once

#include "money/money.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised for a text that does not read as an amount.
class AmountConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// x with a fixed number of decimals and no separators. Decimals -1 means 2;
// 0 to 3 round half up at the third decimal (3 cuts there and writes a whole
// number alone when the thousandths are zero); any other count gives "0".
// |x| below 0.0001 gives "0"; a value that is not finite gives "NAN".
std::string formatFixed(double x, int decimals = -1);

// Two decimals, or none when they round to zero: 5 gives "5", 5.1 "5.10".
std::string formatCompact(double x);

// "," inserted every three characters from the right: "1234567" gives
// "1,234,567".
std::string groupThousands(std::string_view digits);

// The amount text read again (Money::readRounded), written with two decimals
// and grouped: "-1234.5" gives "-1,234.50", "0.00" gives "0". Throws
// AmountConversionError for text that does not read as an amount of money,
// the empty text and one beyond Money::maxDollars included.
std::string groupThousandsSigned(std::string_view text);

// What a window shows for an amount a record keeps, as Money::fromStored
// reads it: Money's plain text ("1234.50", zero "0") or grouped text
// ("1,234.50"); "NAN" for a stored value that is no amount of money.
std::string storedAmountText(const std::optional<Money>& amount, bool grouped = false);

// The display text of an amount of money with thousands separators:
// Money::fromStored(x)->groupedText(), "1,234,567.89"; "0" for whatever
// rounds to 0.00; "NAN" beyond ±1e14 and for a value that is not a number.
// Compact drops two zero decimals. Decimals other than -1 (2) write
// groupThousandsSigned(formatFixed(x, decimals)).
std::string formatAmount(double x, bool compact = false, int decimals = -1);

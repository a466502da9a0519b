// The checks a payee passes before the payee editor may end with OK, in the
// order the editor makes them; the first failure names the field that gets
// the focus and the message to show (UTF-8, untranslated).
#pragma once

#include "money/money.h"

#include <string>

enum class PayeeField { none, category, expenseCategory, name, id, amount };

struct PayeeInput {
    bool categoryChosen = false;
    bool expenseCategoryChosen = false;
    std::u16string name;
    std::u16string id;      // the payee number as typed
    std::u16string amount;  // the default amount as typed
};

struct PayeeRefusal {
    PayeeField field = PayeeField::none;
    const char* message = nullptr;
    bool ok() const { return field == PayeeField::none; }
};

// Category, expense category, name (blanks count as a name), number (blank
// after leading blanks is refused; one the code page cannot hold is refused
// too, never stored with '?'), amount (a plain decimal number; "," and the
// empty text refused; 0 for none, else an amount a cheque can carry, so a
// negative one or one too large for the words is refused as the cheque
// refuses it).
PayeeRefusal checkPayee(const PayeeInput& input);

// True when the text reads as a plain decimal amount as the editors accept
// it: no "," (the thousands separator is refused), not blank, no "nan",
// "inf" or hexadecimal form, within Money's range. Decimals past the cents
// are accepted and rounded (Money::readRounded).
bool isDecimalAmount(const std::u16string& text);

// The amount of a text the amount check accepted, rounded to the cent; zero
// for any other text.
Money payeeAmount(const std::u16string& text);

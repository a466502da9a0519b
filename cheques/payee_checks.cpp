/*
 * Checks a payee's input step by step and returns the first refusal, or a default one when all is
 * well. Amounts are read by Money::readRounded both for the check and for the value.
 */
#include "cheques/payee_checks.h"

#include "engine/ansi_codec.h"
#include "money/amount_words.h"
#include "money/money.h"

bool isDecimalAmount(const std::u16string& text) {
    // Refused before reading, so "1,000" fails whatever the reader would make of it.
    if (text.find(u',') != std::u16string::npos) return false;
    return Money::readRounded(text).ok();
}

PayeeRefusal checkPayee(const PayeeInput& input) {
    if (!input.categoryChosen) return {PayeeField::category, "請選擇類別"};
    if (!input.expenseCategoryChosen) return {PayeeField::expenseCategory, "請選擇支出類別"};
    if (input.name.empty()) return {PayeeField::name, "名稱錯誤"};
    // True for an empty number and for one of spaces only.
    if (input.id.find_first_not_of(u' ') == std::u16string::npos) return {PayeeField::id, "編號錯誤"};
    if (!AnsiCodec::fromWideExactly(input.id)) return {PayeeField::id, "編號有不能儲存的字."};
    if (!isDecimalAmount(input.amount)) return {PayeeField::amount, "金額錯誤"};
    const Money amount = payeeAmount(input.amount);
    // Zero skips the range check, so a payee needs no preset amount.
    if (amount != Money() && !amountInRange(amount)) return {PayeeField::amount, "金額錯誤"};
    return {};
}

Money payeeAmount(const std::u16string& text) { return Money::readRounded(text).money; }

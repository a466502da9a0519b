/*
 * Reads one live payee and copies its cheque defaults into a value that the caller can keep after
 * the read scope ends.
 */
#include "cheques/cheque_payee.h"

#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/transaction.h"

std::optional<ChequePayee> chequePayee(oid_t id) {
    ReadScope reading;
    korvexCursor<Customer> payees;
    const Customer* payee = id != 0 ? payees.positionOnLive(dbReference<Customer>(id)) : nullptr;
    if (payee == nullptr) return std::nullopt;
    ChequePayee result;
    result.name = wideText(payee->name);
    result.amount = Money::fromStored(payee->amount);
    result.description = wideText(payee->description);
    result.expenseCategory = payee->expenseCategory.getOid();
    result.layout = payee->cheque;
    // The category's id is kept even when its row is gone, so a nonzero id with an empty name is a
    // possible result.
    if (result.expenseCategory != 0) {
        korvexCursor<ExpenseCategory> categories;
        if (const ExpenseCategory* category = categories.positionOnLive(payee->expenseCategory))
            result.expenseCategoryName = category->name ? category->name : "";
    }
    return result;
}

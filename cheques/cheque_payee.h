// What the payee list fills into the cheque print window for one payee: the
// payee's name, default amount, description, expense category and default
// layout. GUI thread only; reads in a read scope of its own.
#pragma once

#include "engine/field_types.h"
#include "engine/reference.h"
#include "money/money.h"
#include "store/cheque_layout.h"

#include <optional>
#include <string>

struct ChequePayee {
    std::u16string name;
    std::optional<Money> amount;  // nothing when the stored amount is no amount of money
    std::u16string description;
    oid_t expenseCategory = 0;          // null: none
    std::string expenseCategoryName;    // 8-bit as stored; empty when none or gone
    dbReference<ChequeHKSetup> layout;  // null: none
};

// The cheque defaults of a payee; nothing when the id is not a live payee.
// A category that no longer exists gives an empty name.
std::optional<ChequePayee> chequePayee(oid_t payee);

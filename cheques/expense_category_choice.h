// The expense categories offered by the cheque print window's category list,
// in table order. Reads inside the GUI thread's transaction; GUI thread only.
#pragma once

#include "engine/field_types.h"

#include <string>
#include <vector>

struct ExpenseCategoryChoice {
    oid_t id = 0;
    std::string name;  // 8-bit text as stored
};

std::vector<ExpenseCategoryChoice> expenseCategoryChoices();

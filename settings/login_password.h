// The login password as the settings window changes it: the stored form of
// the one AboutConfig row (store/password.h), read and replaced.
//
// GUI thread only: each call in a scope of its own (store/transaction.h).
#pragma once

#include <string>
#include <string_view>

#include "store/outcome.h"

// The stored form; empty when no password is set (or there is no settings row).
std::string storedLoginPassword();

// Stores hashPassword(password) ("" for the empty password: no login asked
// at start-up) in the settings row, creating the row when missing, and
// commits. Refused, nothing written, when the password cannot be hashed (a
// character Big5 lacks, or the system refuses).
Outcome storeLoginPassword(std::u16string_view password);

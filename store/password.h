// The stored form of the login password (AboutConfig.password).
//
//  - "" : no password.
//  - passwordHashMark followed by a yescrypt setting-and-digest ("$y$...",
//    random salt per stored value) of the password's Big5 bytes: the hashed
//    form. The mark is a control byte that no keyboard types, so a hashed
//    value is never mistaken for a plain one and typing the stored text
//    itself never logs in.
//  - anything else: a plain password an earlier version stored, still
//    accepted byte for byte.
//
// Passwords are typed as UTF-16 and hashed or compared as Big5 (AnsiCodec); a
// character Big5 cannot express is refused, never replaced by '?'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr char passwordHashMark = '\x01';

// The Big5 bytes of a typed password, or nothing when a character does not
// convert.
std::optional<std::string> passwordBytes(std::u16string_view password);

// The stored form: "" for the empty password, else the marked hash; nothing
// when a character does not convert to Big5 or the system cannot hash.
std::optional<std::string> hashPassword(std::u16string_view password);

// True when the typed password matches the stored form: the hash branch for
// a marked value, the plain branch otherwise, never both. Compares in
// constant time for equal lengths.
bool passwordMatches(std::string_view stored, std::u16string_view typed);

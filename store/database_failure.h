// The program's words for the engine errors after which its database file
// can no longer be trusted or kept: the file is damaged, or it was removed or
// replaced while the program had it open (every later save is refused). The
// windows show these instead of the engine's text, and never an empty list or
// a save that seemed to succeed.
//
// Texts are the built-in ones; the window translates them (showInfo).
#pragma once

#include <exception>

// The message for such an error, or null for any other.
const char* databaseFailureMessage(const std::exception& error);

// Telling the user that the database file can no longer be trusted or kept
// (damaged, or removed or replaced under the program; store/database_failure.h),
// or that it is full, in the program's words, where a window would otherwise show the engine's
// text, an empty list, or nothing at all.
//
// GUI thread only.
#pragma once

#include <exception>

class QWidget;

// For such an error: rolls the running transaction back (nothing of the
// failed action is left for a later commit to save), shows the message over
// parent and answers true. Any other engine error: shows the program's
// general words with the engine's text after them, true. An exception of
// another kind: nothing done, false.
bool tellDatabaseFailure(const std::exception& error, QWidget* parent);

// Makes the application object tell the engine errors that no window caught,
// over the active window, in the program's words.
void tellUncaughtDatabaseFailures();

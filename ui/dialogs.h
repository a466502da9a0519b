// The program's three modal dialogs. Each translates its texts through
// translateText, so callers pass the built-in text.
#pragma once

#include <QString>

class LoadedText;
class QWidget;

// Shows a message with one button; returns when it was closed in any way.
void showInfo(const QString& text, QWidget* owner);

// Asks a yes/no question; true when the user answered yes (button, F4, Y).
bool askYesNo(const QString& text, QWidget* owner, bool yesFirst = false);

// Asks for a one-line text. On OK stores the entered text (untrimmed) into
// text and returns true; otherwise leaves text as it was and returns false.
// A blank text is refused unless allowEmpty. A text longer than the box
// holds is told first, and comes back whole while the user has not edited it.
bool askText(const QString& prompt, QString& text, QWidget* owner, bool allowEmpty = false);

// Tells that the box of a field (its built-in name) was given a text longer
// than it holds, and that an unedited text is saved whole; nothing otherwise.
void tellCutText(const QString& field, const LoadedText& text, QWidget* owner);

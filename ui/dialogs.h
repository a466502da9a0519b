// The program's three modal dialogs. Each translates its texts through
// translateText, so callers pass the built-in text.
#pragma once

#include <QString>

class QWidget;

// Shows a message with one button; returns when it was closed in any way.
void showInfo(const QString& text, QWidget* owner);

// Asks a yes/no question; true when the user answered yes (button, F4, Y).
bool askYesNo(const QString& text, QWidget* owner, bool yesFirst = false);

// Asks for a one-line text. On OK stores the entered text (untrimmed) into
// text and returns true; otherwise leaves text as it was and returns false.
// A blank text is refused unless allowEmpty.
bool askText(const QString& prompt, QString& text, QWidget* owner, bool allowEmpty = false);

// Showing an Outcome (store/outcome.h) over a window: the one place where a
// window turns the logic's refusal or failure into a message.
//
// GUI thread only.
#pragma once

#include <QString>

class Outcome;
class QWidget;

// The text of a refusal or a failure as showInfo takes it (showInfo
// translates a built-in text; a refusal with an argument comes translated and
// filled in): a failure gives the program's words for a damaged, lost or
// full database file, else the program's general words and the engine's text
// after them. Empty for a done outcome.
QString outcomeText(const Outcome& outcome);

// Shows a refusal or a failure over parent; nothing for a done outcome nor
// for a silent refusal. True when the outcome is done.
bool showOutcome(const Outcome& outcome, QWidget* parent);

// The help pages the program carries inside itself (folders "help" and
// "server_help", with their style sheet and pictures), written into the data
// folder so the windows' F1 finds them on a machine that never had them.
//
// A page already in the data folder is never touched: the user may have
// changed it. Each page is written whole (a temporary file renamed into
// place), so an interrupted start-up leaves no half page that would then be
// kept for good.
#pragma once

#include <QString>
#include <QStringList>

// The pages carried, as paths relative to the data folder ("help/index.htm").
QStringList carriedHelpPages();

// Writes every carried page missing from dataFolder; false when one could not
// be written (the others are still written).
bool installHelpPages(const QString& dataFolder);

// Help pages: files in the folder "help" (or "server_help") of the data
// folder, opened with the desktop's program only when the file exists, as a
// window's F1 does. Nothing happens for a missing page.
//
// GUI thread only.
#pragma once

#include <QString>

// The path of a help page: dataFolder/folder/page.
QString helpPagePath(const QString& page, const QString& folder = QStringLiteral("help"));

// Opens the page when it exists; false when it does not (or the desktop refused).
bool openHelpPage(const QString& page, const QString& folder = QStringLiteral("help"));

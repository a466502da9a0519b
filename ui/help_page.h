// Help pages: files in the folder "help" (or "server_help") of the data
// folder, shown in the program's help window (help_form.h) only when the file
// exists, as a window's F1 does. Nothing happens for a missing page. The
// window is modal above its owner.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The path of a help page: dataFolder/folder/page.
QString helpPagePath(const QString& page, const QString& folder = QStringLiteral("help"));

// Shows the page when it exists; false when it does not.
bool openHelpPage(const QString& page, QWidget* owner, const QString& folder = QStringLiteral("help"));

// Shows those of the pages (paths relative to the data folder, "help/index.htm")
// that exist, in this order, in one window; false when none exists.
bool openHelpPages(const QStringList& pages, QWidget* owner);

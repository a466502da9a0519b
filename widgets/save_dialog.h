// The save-file dialog of the program: Qt's own dialog (never the desktop's),
// run through runModal so that a test chooses the file, and without the
// dialog's overwrite question (the caller asks through its own question).
//
// GUI thread only.
#pragma once

#include <QString>

class QWidget;

struct SaveChoice {
    QString fileName;        // empty when the user cancelled
    QString selectedFilter;  // the filter line chosen, e.g. "Comma 分隔檔案 (*.csv)"
};

// filter: "Name|*.ext|Name|*.ext" lines as the window designs give them;
// a name typed without an extension takes the chosen filter's (defaultSuffix,
// without the dot, when that filter names none). The chosen file's folder must
// exist. initialPath, when given, is the folder the dialog starts in, or a
// file name in it that the dialog proposes.
SaveChoice askSaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix,
                       const QString& initialPath = QString());

// The open-file dialog, likewise: an existing file chosen, or empty.
QString askOpenFile(QWidget* parent, const QString& title, const QString& filter,
                    const QString& initialPath = QString());

// The extension ("xls") of a filter line "Excel File (*.xls)"; empty when none.
QString filterExtension(const QString& filterLine);

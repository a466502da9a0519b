// Answers the next save dialog (askSaveFile) with a file name, as a user
// typing it and pressing Save; a filter line, when given, is chosen first.
#pragma once

#include "platform/modal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

inline void answerSaveDialog(const QString& fileName, const QString& filterLine = QString()) {
    ModalSeam::answer([fileName, filterLine](QDialog& w) {
        auto& dialog = static_cast<QFileDialog&>(w);
        if (!filterLine.isEmpty()) dialog.selectNameFilter(filterLine);
        dialog.setDirectory(QFileInfo(fileName).absolutePath());
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(fileName).fileName());
        static_cast<QDialog&>(dialog).accept();
    });
}

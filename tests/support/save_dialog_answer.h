// Answers the next save dialog (askSaveFile) with a file name, as a user
// typing it and pressing Save; a filter line, when given, is chosen first.
// beforeAccept, when given, runs just before the dialog is accepted.
#pragma once

#include "widgets/modal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <functional>

inline void answerSaveDialog(const QString& fileName, const QString& filterLine = QString(),
                             std::function<void()> beforeAccept = {}) {
    ModalSeam::answer([fileName, filterLine, beforeAccept](QDialog& w) {
        auto& dialog = static_cast<QFileDialog&>(w);
        if (!filterLine.isEmpty()) dialog.selectNameFilter(filterLine);
        dialog.setDirectory(QFileInfo(fileName).absolutePath());
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(fileName).fileName());
        if (beforeAccept) beforeAccept();
        static_cast<QDialog&>(dialog).accept();
    });
}

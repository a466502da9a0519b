// Files the program hands to the desktop to open (shellOpen), noted in order
// instead of opened while the object lives. Opening is restored when it goes,
// also when a test ends early at a failed assertion, so no later test calls a
// handler that points at a list gone.
#pragma once

#include "platform/shell_open.h"

#include <QString>
#include <QStringList>

class OpenedFiles : public QStringList {
public:
    OpenedFiles() {
        ShellOpenSeam::setHandler([this](const QString& path) {
            append(path);
            return true;
        });
    }
    ~OpenedFiles() { ShellOpenSeam::setHandler({}); }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;
};

/*
 * Passes a path to the handler when one is set, else to the desktop as a local file URL.
 */
#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

ShellOpenSeam::Handler& handler() {
    static ShellOpenSeam::Handler h;
    return h;
}

}  // namespace

bool shellOpen(const QString& path) {
    if (handler()) return handler()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ShellOpenSeam::setHandler(Handler h) { handler() = std::move(h); }

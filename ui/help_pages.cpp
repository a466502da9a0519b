#include "ui/help_pages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The resource root the build embeds the repository's help folders under.
const QString root = QStringLiteral(":/help_pages/");

bool writeWhole(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    if (!QDir().mkpath(QFileInfo(target).path())) return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(in.readAll()) != in.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace

QStringList carriedHelpPages() {
    Q_INIT_RESOURCE(help_pages);
    QStringList pages;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) pages << it.next().mid(root.size());
    pages.sort();
    return pages;
}

bool installHelpPages(const QString& dataFolder) {
    // The resource lives in a static library: without this nothing refers to
    // it and the linker leaves it out.
    Q_INIT_RESOURCE(help_pages);
    bool ok = true;
    for (const QString& page : carriedHelpPages()) {
        const QString target = dataFolder + QLatin1Char('/') + page;
        if (QFileInfo::exists(target)) continue;
        if (!writeWhole(root + page, target)) ok = false;
    }
    return ok;
}

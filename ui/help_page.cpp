#include "ui/help_page.h"

#include "platform/shell_open.h"
#include "store/the_database.h"

#include <QFileInfo>

QString helpPagePath(const QString& page, const QString& folder) {
    return QString::fromStdString(theDatabase.dataPath((folder + QLatin1Char('/') + page).toStdString()));
}

bool openHelpPage(const QString& page, const QString& folder) {
    const QString path = helpPagePath(page, folder);
    if (!QFileInfo(path).isFile()) return false;
    return shellOpen(path);
}

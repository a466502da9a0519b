#include "ui/help_page.h"

#include "store/the_database.h"
#include "ui/help_form.h"

#include <QFileInfo>

QString helpPagePath(const QString& page, const QString& folder) {
    return QString::fromStdString(theDatabase.dataPath((folder + QLatin1Char('/') + page).toStdString()));
}

bool openHelpPage(const QString& page, QWidget* owner, const QString& folder) {
    return openHelpPages({folder + QLatin1Char('/') + page}, owner);
}

bool openHelpPages(const QStringList& pages, QWidget* owner) {
    QStringList existing;
    for (const QString& page : pages) {
        const QString path = QString::fromStdString(theDatabase.dataPath(page.toStdString()));
        if (QFileInfo(path).isFile()) existing << path;
    }
    if (existing.isEmpty()) return false;
    THelpForm window(owner, existing);
    window.showModal();
    return true;
}

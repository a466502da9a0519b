#include "ui/database_failure_notice.h"

#include <QApplication>

#include "engine/error.h"
#include "store/database_failure.h"
#include "store/the_database.h"
#include "ui/dialogs.h"
#include "widgets/application.h"

bool tellDatabaseFailure(const std::exception& error, QWidget* parent) {
    const char* message = databaseFailureMessage(error);
    if (message == nullptr) return false;
    try {
        theDatabase.rollback();
    } catch (const dbException&) {
        // Nothing more can be undone; the message matters more.
    }
    showInfo(QString::fromUtf8(message), parent);
    return true;
}

void tellUncaughtDatabaseFailures() {
    Application::setExceptionTeller(
        [](const std::exception& error) { return tellDatabaseFailure(error, QApplication::activeWindow()); });
}

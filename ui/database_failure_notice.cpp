/*
 * Shows engine errors to the user and answers false for other exceptions, which the caller then
 * has to handle. tellUncaughtDatabaseFailures installs this as the application's exception teller,
 * with the active window as parent.
 */
#include "ui/database_failure_notice.h"

#include <QApplication>

#include "engine/error.h"
#include "store/database_failure.h"
#include "store/the_database.h"
#include "ui/captions.h"
#include "ui/dialogs.h"
#include "widgets/application.h"

bool tellDatabaseFailure(const std::exception& error, QWidget* parent) {
    const auto* engine = dynamic_cast<const dbException*>(&error);
    if (engine == nullptr) return false;
    const QString message = QString::fromUtf8(databaseFailureMessage(error));
    if (databaseFailureOf(*engine) == DatabaseFailure::other) {
        showInfo(translateText(message) + QLatin1Char('\n') + Application::exceptionText(error), parent);
        return true;
    }
    // Comes before the message, so that the transaction is not held open while the user reads it.
    try {
        theDatabase.rollback();
    } catch (const dbException&) {
        // Nothing more can be undone; the message matters more.
    }
    showInfo(message, parent);
    return true;
}

void tellUncaughtDatabaseFailures() {
    Application::setExceptionTeller(
        [](const std::exception& error) { return tellDatabaseFailure(error, QApplication::activeWindow()); });
}

#include "ui/outcome_notice.h"

#include "store/database_failure.h"
#include "store/outcome.h"
#include "ui/captions.h"
#include "ui/dialogs.h"
#include "widgets/application.h"

QString outcomeText(const Outcome& outcome) {
    if (outcome.done()) return {};
    const QString message = QString::fromStdString(outcome.message());
    if (!outcome.argument().empty()) return translateText(message).arg(QString::fromStdString(outcome.argument()));
    const dbException* failure = outcome.failure();
    // The program's words first; the engine's own text of an error that is
    // not about the file follows as detail.
    if (failure != nullptr && databaseFailureOf(*failure) == DatabaseFailure::other)
        return translateText(message) + QLatin1Char('\n') + Application::exceptionText(*failure);
    return message;
}

bool showOutcome(const Outcome& outcome, QWidget* parent) {
    if (outcome.done()) return true;
    if (outcome.isRefused() && outcome.message().empty()) return false;  // silent: gone meanwhile
    showInfo(outcomeText(outcome), parent);
    return false;
}

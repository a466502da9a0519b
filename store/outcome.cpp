/*
 * Builds the failed Outcome of an engine error; null words become an empty message.
 */
#include "store/outcome.h"

#include "store/database_failure.h"

Outcome Outcome::failed(const dbException& error) {
    const char* words = databaseFailureMessage(error);
    Outcome outcome(Kind::failed, 0, words != nullptr ? words : "", {});
    outcome.failure_ = error;
    return outcome;
}

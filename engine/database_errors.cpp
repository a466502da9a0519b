// The error half of dbDatabase: reporting, formatting and the fatal stop.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/database.h"

void dbDatabase::reportError(int code, const char* message, int argument) {
    if (code == 0) return;
    if (message == nullptr) message = dbDefaultErrorMessage(code);
    if (code == int(dbErrorCode::DatabaseOpenError) ||
        (code == int(dbErrorCode::InconsistentInverseReference) &&
         dbNoTableDescriptorRegistered())) {
        fprintf(stderr, "%s\n", message ? message : "");
        return;
    }
    throw dbException(code, message, argument);
}

void dbDatabase::formatError(char* buffer, size_t bufferSize, int code, const char* message,
                             int argument) {
    if (bufferSize == 0) return;
    if (message == nullptr) message = "";
    char systemText[256];
    switch (code) {
        case 1: snprintf(buffer, bufferSize, "%s in position %d", message, argument); break;
        case 2:
        case 4:
        case 11: snprintf(buffer, bufferSize, "%s", message); break;
        case 3: snprintf(buffer, bufferSize, "Index %d is out of range", argument); break;
        case 5:
            snprintf(buffer, bufferSize, "%s: %s", message,
                     systemErrorText(argument, systemText, sizeof systemText));
            break;
        case 6:
            snprintf(buffer, bufferSize, "Not enough memory: failed to allocate %d bytes",
                     argument);
            break;
        case 7:
            snprintf(buffer, bufferSize,
                     "Deadlock is caused by upgrading shared locks to exclusive");
            break;
        case 8: snprintf(buffer, bufferSize, "Null object reference is accessed"); break;
        case 9: snprintf(buffer, bufferSize, "Lock is revoked by some other client"); break;
        case 12: snprintf(buffer, bufferSize, "Attempt to modify readonly database"); break;
        case 13: snprintf(buffer, bufferSize, "Assertion failed %s at line %d", message, argument);
                 break;
        default: snprintf(buffer, bufferSize, "Error %d: %s", code, message); break;
    }
}

void dbDatabase::fatalStop() { abort(); }

void dbDatabase::assertionFailed(const char* module, const char* condition, int line) {
    std::string text = std::string(module) + ":" + condition;
    reportError(int(dbErrorCode::AssertionFailed), text.c_str(), line);
}

// The error half of dbDatabase: reporting, formatting and the fatal stop.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/database.h"

// Turns an error code into either a printed line or a dbException, and an exception's parts into
// text. Reporting throws for most codes, so control leaves the caller there; a DatabaseOpenError
// is printed and returns, and the caller must then fail by its own return value, as open does with
// false. Formatting is a separate step for whoever catches the exception: the catch in open passes
// its code, message and argument back in.
void dbDatabase::reportError(dbErrorCode code, const char* message, int argument) {
    if (code == dbErrorCode::NoError) return;
    if (message == nullptr) message = dbDefaultErrorMessage(code);
    // Set before the throw, since nothing after it runs. close reads the flag and then leaves the
    // file's dirty mark as it is; the next open clears the flag.
    if (code == dbErrorCode::DeletedObject || code == dbErrorCode::AssertionFailed) damageReported = true;
    if (code == dbErrorCode::DatabaseOpenError ||
        (code == dbErrorCode::InconsistentInverseReference && dbNoTableDescriptorRegistered())) {
        // The default text may be null too, and %s needs a string.
        fprintf(stderr, "%s\n", message ? message : "");
        return;
    }
    throw dbException(code, message, argument);
}

// The code decides what `argument` means: a query position, an index, a system error number, a
// byte count or a line. Text too long for the buffer is cut and still terminated.
void dbDatabase::formatError(char* buffer, size_t bufferSize, dbErrorCode code, const char* message, int argument) {
    if (bufferSize == 0) return;
    if (message == nullptr) message = "";
    char systemText[256];
    switch (code) {
        case dbErrorCode::QuerySyntaxError: snprintf(buffer, bufferSize, "%s in position %d", message, argument); break;
        case dbErrorCode::ArithmeticError:
        case dbErrorCode::DatabaseOpenError:
        case dbErrorCode::InconsistentInverseReference: snprintf(buffer, bufferSize, "%s", message); break;
        case dbErrorCode::IndexOutOfRange: snprintf(buffer, bufferSize, "Index %d is out of range", argument); break;
        case dbErrorCode::FileAccessError:
            snprintf(buffer, bufferSize, "%s: %s", message, systemErrorText(argument, systemText, sizeof systemText));
            break;
        case dbErrorCode::OutOfMemory:
            snprintf(buffer, bufferSize, "Not enough memory: failed to allocate %d bytes", argument);
            break;
        case dbErrorCode::Deadlock:
            snprintf(buffer, bufferSize, "Deadlock is caused by upgrading shared locks to exclusive");
            break;
        case dbErrorCode::NullReference: snprintf(buffer, bufferSize, "Null object reference is accessed"); break;
        case dbErrorCode::LockRevoked: snprintf(buffer, bufferSize, "Lock is revoked by some other client"); break;
        case dbErrorCode::ReadOnlyDatabase: snprintf(buffer, bufferSize, "Attempt to modify readonly database"); break;
        case dbErrorCode::AssertionFailed:
            snprintf(buffer, bufferSize, "Assertion failed %s at line %d", message, argument);
            break;
        default: snprintf(buffer, bufferSize, "Error %d: %s", int(code), message); break;
    }
}

// abort unwinds nothing and runs no destructors, so close does not run and a dirty file stays
// marked dirty.
void dbDatabase::fatalStop() { abort(); }

void dbDatabase::assertionFailed(const char* module, const char* condition, int line) {
    std::string text = std::string(module) + ":" + condition;
    reportError(dbErrorCode::AssertionFailed, text.c_str(), line);
}

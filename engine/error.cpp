/*
 * Carries an error from its code and text to the caller, and lets the caller tell special cases
 * apart afterwards. A dbException copies its text on construction, and the predicates at the end
 * recognise a case by its code together with the wording of that text. Rewording a report can
 * therefore change how it is classified. Tracing and the heap wrappers stand apart from this path.
 */
#include "engine/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Indexed by the number of the dbErrorCode, 0 to 17, so the order must match the enum and a new
// code needs its text at the end.
const char* const defaultMessages[] = {
    "No error",
    "Query syntax error",
    "Arithmetic exception",
    "Index out of range",
    "Database open error",
    "File access error",
    "Out of memory",
    "Deadlock",
    "Null reference",
    "Lock revoked",
    "File limit exeeded",
    "Inconsistent inverse reference",
    "Attempt to modify read-only database",
    "Assertion failed",
    "Access to deleted object",
    "No current record",
    "Cursor is read-only",
    "Incompatible schema change",
};

// The copy comes from new[], so its owner must release it with delete[]. Null stays null, which
// keeps "no message" distinct from an empty one.
char* copyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = new char[n];
    memcpy(copy, text, n);
    return copy;
}

void traceToStderr(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}
}  // namespace

const char* dbDefaultErrorMessage(dbErrorCode code) {
    const int number = int(code);
    if (number < 0 || number >= int(sizeof defaultMessages / sizeof *defaultMessages)) return nullptr;
    return defaultMessages[number];
}

dbException::dbException(dbErrorCode code, const char* message, int argument)
    : errorCode(int32_t(code)), message(copyText(message)), argument(argument) {}

dbException::dbException(const dbException& other)
    : std::exception(other), errorCode(other.errorCode), message(copyText(other.message)), argument(other.argument) {}

dbException& dbException::operator=(const dbException& other) {
    if (this != &other) {
        // Copied before the old text is freed: if new[] throws, this exception keeps its message
        // intact.
        char* copy = copyText(other.message);
        delete[] message;
        message = copy;
        errorCode = other.errorCode;
        argument = other.argument;
    }
    return *this;
}

dbException::~dbException() { delete[] message; }

char* systemErrorText(int errorNumber, char* buffer, size_t bufferSize) {
    if (bufferSize == 0) return buffer;
    const char* text = strerrordesc_np(errorNumber);
    if (text != nullptr) {
        snprintf(buffer, bufferSize, "%s", text);
    } else {
        // Printed as unsigned, so -1 shows as 4294967295.
        snprintf(buffer, bufferSize, "unknown error code %u", unsigned(errorNumber));
    }
    return buffer;
}

bool dbTraceEnabled = true;
dbTraceOutput dbTraceFunction = traceToStderr;

void dbTrace(const char* format, ...) {
    if (!dbTraceEnabled) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts longer output to 1023 characters and the terminator.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    dbTraceFunction(text);
}

void* dbHeapAlloc(size_t size) {
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void dbHeapFree(void* pointer) { free(pointer); }

bool dbIsQueryError(dbErrorCode code) {
    return code == dbErrorCode::QuerySyntaxError || code == dbErrorCode::ArithmeticError ||
           code == dbErrorCode::IndexOutOfRange || code == dbErrorCode::NullReference;
}

bool dbIsDamage(const dbException& error) { return dbIsDamage(error.code(), error.getMessage()); }

bool dbIsDamage(dbErrorCode code, const char* message) {
    // Leaving out the terminator makes this a prefix test, so details may follow the fixed text.
    return code == dbErrorCode::DeletedObject && message != nullptr &&
           strncmp(message, dbDamageMessage, sizeof dbDamageMessage - 1) == 0;
}

bool dbIsLostFile(const dbException& error) {
    const char* text = error.getMessage();
    return error.code() == dbErrorCode::FileAccessError && text != nullptr &&
           (strncmp(text, dbFileRemovedMessage, sizeof dbFileRemovedMessage - 1) == 0 ||
            strncmp(text, dbFileReplacedMessage, sizeof dbFileReplacedMessage - 1) == 0);
}

bool dbIsFileFull(const dbException& error) {
    const char* text = error.getMessage();
    return error.code() == dbErrorCode::FileLimitExceeded && text != nullptr &&
           strncmp(text, dbFileFullMessage, sizeof dbFileFullMessage - 1) == 0;
}

bool dbIsRefusedStart(const dbException& error) {
    const char* text = error.getMessage();
    return error.code() == dbErrorCode::FileAccessError && text != nullptr &&
           strcmp(text, dbFileOverwrittenMessage) == 0;
}

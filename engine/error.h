// Engine errors: the one exception type that crosses the engine's boundary.
//
// Every failing engine operation reports through dbDatabase::reportError
// (database.h), which throws dbException for all codes but NoError and the
// open errors. dbCheck is the internal consistency check: it throws NoError
// without going through the reporter.
//
// Invariants
//  - Codes are named by dbErrorCode everywhere; the numbers are fixed (they
//    travel as a signed byte and peers compare them), so a new code only ever
//    takes the next free number.
//  - An exception owns its message text; copies own copies.
//  - what() never returns null: an exception without a message answers "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

enum class dbErrorCode : int8_t {
    NoError = 0,
    QuerySyntaxError = 1,
    ArithmeticError = 2,
    IndexOutOfRange = 3,
    DatabaseOpenError = 4,
    FileAccessError = 5,
    OutOfMemory = 6,
    Deadlock = 7,
    NullReference = 8,
    LockRevoked = 9,
    FileLimitExceeded = 10,
    InconsistentInverseReference = 11,
    ReadOnlyDatabase = 12,
    AssertionFailed = 13,
    DeletedObject = 14,
    NoCurrentRecord = 15,
    CursorReadOnly = 16,
    IncompatibleSchemaChange = 17,
};

// The message a reporter uses when it passes none; null for a value that names
// no code.
const char* dbDefaultErrorMessage(dbErrorCode code);

class dbException : public std::exception {
public:
    explicit dbException(dbErrorCode code, const char* message = nullptr, int argument = 0);
    dbException(const dbException& other);
    dbException& operator=(const dbException& other);
    ~dbException() override;

    // The message, or null when the reporter gave none.
    const char* getMessage() const { return message; }
    const char* what() const noexcept override { return message ? message : ""; }
    dbErrorCode code() const { return static_cast<dbErrorCode>(errorCode); }

    int32_t errorCode;  // a dbErrorCode; read it through code()
    char* message;      // owned copy, or null
    int32_t argument;
};

// True for the errors of a query itself, its text or its evaluation
// (QuerySyntaxError, ArithmeticError, IndexOutOfRange, NullReference), which a
// select answers with no rows; every other error (a damaged file, a failed
// access, memory, locks) reaches the select's caller.
bool dbIsQueryError(dbErrorCode code);

// Every report of a damaged file (DeletedObject) starts with this text.
inline constexpr char dbDamageMessage[] = "Database file was corrupted";
// True when the exception reports a damaged database file.
bool dbIsDamage(const dbException& error);
// The same for a report before it is thrown (dbDatabase::reportError).
bool dbIsDamage(dbErrorCode code, const char* message);

// A commit refused because the open file was removed, or its name now names
// another file, or it was written over (FileAccessError): the report starts
// with one of these texts.
inline constexpr char dbFileRemovedMessage[] = "Database file was removed";
inline constexpr char dbFileReplacedMessage[] = "Database file was replaced";
// The same for a file written over in place while open (its image changed
// under the process): every transaction is refused, reads too.
inline constexpr char dbFileOverwrittenMessage[] =
    "Database file was replaced: something else wrote over it while it was open";
// True when the exception reports such a refused commit.
bool dbIsLostFile(const dbException& error);
// Ends the report of a commit refused so.
inline constexpr char dbNothingSavedMessage[] = ": nothing was saved";
// True when the exception refused a transaction as it began, in an image
// written over from outside (the report is dbFileOverwrittenMessage alone):
// nothing of it had changed.
bool dbIsRefusedStart(const dbException& error);

// A change refused because the file has no room left for it where objects
// may lie (file_header.h, dbObjectSpaceEnd): FileLimitExceeded, its report
// starting with this text. The file is sound and the change is rolled back;
// freeing space (removing records) makes room again.
inline constexpr char dbFileFullMessage[] = "Database file is full";
// True when the exception reports such a refused change.
bool dbIsFileFull(const dbException& error);

// Internal check: a false condition throws NoError, without message or argument.
inline void dbCheck(bool condition) {
    if (!condition) throw dbException(dbErrorCode::NoError);
}

// The system's text for an errno value, at most bufferSize - 1 characters,
// "unknown error code %u" when the system has none. Always zero-terminated.
char* systemErrorText(int errorNumber, char* buffer, size_t bufferSize);

// Trace output: on from the start; lines go to standard error unless another
// output function is installed.
using dbTraceOutput = void (*)(const char* text);
extern bool dbTraceEnabled;
extern dbTraceOutput dbTraceFunction;
void dbTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine's heap wrappers (descriptors, query elements, large buffers).
void* dbHeapAlloc(size_t size);
void dbHeapFree(void* pointer);

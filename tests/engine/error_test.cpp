/*
 * Exercises the path from an error code, an optional message and an integer argument to a thrown
 * dbException and to readable text. reportError decides whether an error throws, prints or is
 * ignored, while formatError only builds text in a buffer the caller supplies. The exception
 * carries the raw parts, so throwing and formatting are checked separately with the same inputs.
 * Further tests pin the numeric codes, the limit on buffer writes, who owns a message, and the
 * text for system error numbers. The tests share no state and can run in any order.
 */
#include "engine/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "engine/database.h"

namespace {

// Returning the local array builds a std::string from it, so the text outlives the buffer.
// Expected texts must fit in 255 characters plus the terminator.
std::string formatted(dbErrorCode code, const char* message, int argument) {
    dbDatabase db;
    char buffer[256];
    db.formatError(buffer, sizeof buffer, code, message, argument);
    return buffer;
}

TEST(ErrorReporting, ThrowsWithCodeMessageAndArgument) {
    dbDatabase db;
    try {
        db.reportError(dbErrorCode::QuerySyntaxError, "Bad integer constant", 7);
        // Reached only if nothing was thrown; FAIL also leaves the test, so the formatting check
        // below is skipped.
        FAIL() << "reportError returned";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, 1);  // the number peers compare
        EXPECT_EQ(e.code(), dbErrorCode::QuerySyntaxError);
        EXPECT_STREQ(e.getMessage(), "Bad integer constant");
        EXPECT_EQ(e.argument, 7);
    }
    // The exception keeps the bare message; the position is added only when the error is
    // formatted.
    EXPECT_EQ(formatted(dbErrorCode::QuerySyntaxError, "Bad integer constant", 7),
              "Bad integer constant in position 7");
}

TEST(ErrorReporting, DefaultMessagesAndReturningCodes) {
    dbDatabase db;
    try {
        // With no message given, the text expected from what() is the default one for this code.
        db.reportError(dbErrorCode::DeletedObject);
        FAIL();
    } catch (const dbException& e) {
        EXPECT_STREQ(e.what(), "Access to deleted object");
    }
    // This call must return: an exception here would escape the test and fail it.
    db.reportError(dbErrorCode::NoError, "ignored", 0);
    testing::internal::CaptureStderr();
    // This code prints its message and a newline to stderr and then returns to the caller.
    db.reportError(dbErrorCode::DatabaseOpenError, "Failed to open database monitor", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open database monitor\n");
}

TEST(ErrorReporting, EveryCodeFormats) {
    struct Case {
        dbErrorCode code;
        const char* message;
        int argument;
        const char* text;
    };
    // A null message marks rows whose text comes from the code and argument alone. Codes without
    // wording of their own fall back to "Error <number>: <message>", as the value -1 shows. For
    // FileAccessError the argument is a system error number, so 2 adds the system's text for it.
    const Case cases[] = {
        {dbErrorCode::QuerySyntaxError, "Name too long", 3, "Name too long in position 3"},
        {dbErrorCode::ArithmeticError, "Division by zero", 0, "Division by zero"},
        {dbErrorCode::IndexOutOfRange, nullptr, 5, "Index 5 is out of range"},
        {dbErrorCode::DatabaseOpenError, "Database file size in header differs", 0,
         "Database file size in header differs"},
        {dbErrorCode::FileAccessError, "Failed to read file", 2, "Failed to read file: No such file or directory"},
        {dbErrorCode::OutOfMemory, nullptr, 100, "Not enough memory: failed to allocate 100 bytes"},
        {dbErrorCode::Deadlock, nullptr, 0, "Deadlock is caused by upgrading shared locks to exclusive"},
        {dbErrorCode::NullReference, nullptr, 0, "Null object reference is accessed"},
        {dbErrorCode::LockRevoked, nullptr, 0, "Lock is revoked by some other client"},
        {dbErrorCode::FileLimitExceeded, "File limit exeeded", 0, "Error 10: File limit exeeded"},
        {dbErrorCode::InconsistentInverseReference, "Failed to locate referenced table x", 0,
         "Failed to locate referenced table x"},
        {dbErrorCode::ReadOnlyDatabase, nullptr, 0, "Attempt to modify readonly database"},
        {dbErrorCode::AssertionFailed, "file.cpp:opened", 42, "Assertion failed file.cpp:opened at line 42"},
        {dbErrorCode::DeletedObject, "Access to deleted object", 0, "Error 14: Access to deleted object"},
        {dbErrorCode::NoCurrentRecord, "No current record", 0, "Error 15: No current record"},
        {dbErrorCode::CursorReadOnly, "Cursor is read-only", 0, "Error 16: Cursor is read-only"},
        {dbErrorCode::IncompatibleSchemaChange, "Incompatible schema change", 0,
         "Error 17: Incompatible schema change"},
        {dbErrorCode::NoError, "No error", 0, "Error 0: No error"},
        {static_cast<dbErrorCode>(-1), "odd", 0, "Error -1: odd"},
    };
    // EXPECT_EQ lets the loop continue after a mismatch, and the streamed number tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(formatted(c.code, c.message, c.argument), c.text) << int(c.code);
}

// Peers and stored reports carry the numbers, not the names.
TEST(ErrorReporting, CodesKeepTheirNumbers) {
    // The numbers are written out rather than derived from the enum, so inserting or reordering a
    // code fails here.
    const std::pair<dbErrorCode, int> cases[] = {
        {dbErrorCode::NoError, 0},
        {dbErrorCode::QuerySyntaxError, 1},
        {dbErrorCode::ArithmeticError, 2},
        {dbErrorCode::IndexOutOfRange, 3},
        {dbErrorCode::DatabaseOpenError, 4},
        {dbErrorCode::FileAccessError, 5},
        {dbErrorCode::OutOfMemory, 6},
        {dbErrorCode::Deadlock, 7},
        {dbErrorCode::NullReference, 8},
        {dbErrorCode::LockRevoked, 9},
        {dbErrorCode::FileLimitExceeded, 10},
        {dbErrorCode::InconsistentInverseReference, 11},
        {dbErrorCode::ReadOnlyDatabase, 12},
        {dbErrorCode::AssertionFailed, 13},
        {dbErrorCode::DeletedObject, 14},
        {dbErrorCode::NoCurrentRecord, 15},
        {dbErrorCode::CursorReadOnly, 16},
        {dbErrorCode::IncompatibleSchemaChange, 17},
    };
    for (const auto& [code, number] : cases) {
        EXPECT_EQ(int(code), number);
        EXPECT_EQ(dbException(code).errorCode, number);
    }
}

TEST(ErrorReporting, FormatNeverOverrunsItsBuffer) {
    dbDatabase db;
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // The size passed is 5 although the array has 8 bytes: four characters and the terminator fill
    // indexes 0 to 4, and index 5 must keep its 'x'.
    db.formatError(buffer, 5, dbErrorCode::Deadlock, nullptr, 0);
    EXPECT_STREQ(buffer, "Dead");
    EXPECT_EQ(buffer[5], 'x');
}

TEST(ErrorReporting, CopiesOwnTheirMessage) {
    auto* first = new dbException(dbErrorCode::ArithmeticError, "Division by zero", 0);
    dbException copy(*first);
    // Destroying the source before reading the copy shows that the copy does not depend on the
    // source's message storage.
    delete first;
    EXPECT_STREQ(copy.what(), "Division by zero");
    dbException none(dbErrorCode::NoError);
    // A missing message stays null in getMessage(), while what() gives an empty string that can be
    // read without a null check.
    EXPECT_EQ(none.getMessage(), nullptr);
    EXPECT_STREQ(none.what(), "");
    EXPECT_THROW(dbCheck(false), dbException);
}

TEST(ErrorReporting, SystemErrorTextFallsBackForUnknownNumbers) {
    char buffer[64];
    // The number is printed as unsigned 32-bit, so -1 becomes 2^32 - 1 = 4294967295.
    EXPECT_STREQ(systemErrorText(-1, buffer, sizeof buffer), "unknown error code 4294967295");
    char tiny[4];
    // Four bytes hold three characters and the terminator, so the system text is cut to "No " with
    // its trailing space.
    EXPECT_STREQ(systemErrorText(2, tiny, sizeof tiny), "No ");
}

}  // namespace

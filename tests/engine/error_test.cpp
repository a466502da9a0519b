#include "engine/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/database.h"

namespace {

std::string formatted(int code, const char* message, int argument) {
    dbDatabase db;
    char buffer[256];
    db.formatError(buffer, sizeof buffer, code, message, argument);
    return buffer;
}

TEST(ErrorReporting, ThrowsWithCodeMessageAndArgument) {
    dbDatabase db;
    try {
        db.reportError(1, "Bad integer constant", 7);
        FAIL() << "reportError returned";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, 1);
        EXPECT_STREQ(e.getMessage(), "Bad integer constant");
        EXPECT_EQ(e.argument, 7);
    }
    EXPECT_EQ(formatted(1, "Bad integer constant", 7), "Bad integer constant in position 7");
}

TEST(ErrorReporting, DefaultMessagesAndReturningCodes) {
    dbDatabase db;
    try {
        db.reportError(14);
        FAIL();
    } catch (const dbException& e) {
        EXPECT_STREQ(e.what(), "Access to deleted object");
    }
    db.reportError(0, "ignored", 0);
    testing::internal::CaptureStderr();
    db.reportError(4, "Failed to open database monitor", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open database monitor\n");
}

TEST(ErrorReporting, EveryCodeFormats) {
    struct Case { int code; const char* message; int argument; const char* text; };
    const Case cases[] = {
        {1, "Name too long", 3, "Name too long in position 3"},
        {2, "Division by zero", 0, "Division by zero"},
        {3, nullptr, 5, "Index 5 is out of range"},
        {4, "Database file size in header differs", 0, "Database file size in header differs"},
        {5, "Failed to read file", 2, "Failed to read file: No such file or directory"},
        {6, nullptr, 100, "Not enough memory: failed to allocate 100 bytes"},
        {7, nullptr, 0, "Deadlock is caused by upgrading shared locks to exclusive"},
        {8, nullptr, 0, "Null object reference is accessed"},
        {9, nullptr, 0, "Lock is revoked by some other client"},
        {10, "File limit exeeded", 0, "Error 10: File limit exeeded"},
        {11, "Failed to locate referenced table x", 0, "Failed to locate referenced table x"},
        {12, nullptr, 0, "Attempt to modify readonly database"},
        {13, "file.cpp:opened", 42, "Assertion failed file.cpp:opened at line 42"},
        {14, "Access to deleted object", 0, "Error 14: Access to deleted object"},
        {15, "No current record", 0, "Error 15: No current record"},
        {16, "Cursor is read-only", 0, "Error 16: Cursor is read-only"},
        {17, "Incompatible schema change", 0, "Error 17: Incompatible schema change"},
        {0, "No error", 0, "Error 0: No error"},
        {-1, "odd", 0, "Error -1: odd"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatted(c.code, c.message, c.argument), c.text) << c.code;
}

TEST(ErrorReporting, FormatNeverOverrunsItsBuffer) {
    dbDatabase db;
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    db.formatError(buffer, 5, 7, nullptr, 0);
    EXPECT_STREQ(buffer, "Dead");
    EXPECT_EQ(buffer[5], 'x');
}

TEST(ErrorReporting, CopiesOwnTheirMessage) {
    auto* first = new dbException(2, "Division by zero", 0);
    dbException copy(*first);
    delete first;
    EXPECT_STREQ(copy.what(), "Division by zero");
    dbException none(0);
    EXPECT_EQ(none.getMessage(), nullptr);
    EXPECT_STREQ(none.what(), "");
    EXPECT_THROW(dbCheck(false), dbException);
}

TEST(ErrorReporting, SystemErrorTextFallsBackForUnknownNumbers) {
    char buffer[64];
    EXPECT_STREQ(systemErrorText(-1, buffer, sizeof buffer), "unknown error code 4294967295");
    char tiny[4];
    EXPECT_STREQ(systemErrorText(2, tiny, sizeof tiny), "No ");
}

}  // namespace

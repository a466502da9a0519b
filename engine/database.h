// dbDatabase: the engine's database object.
//
// Every engine error passes through reportError, which callers may replace:
//  - code 0 returns at once;
//  - code 4 (open errors) prints "%s\n" to standard error and returns, and the
//    open that reported it returns false;
//  - code 11 while no table descriptor is registered does the same;
//  - every other code throws dbException.
//
// This header grows with the engine: storage, transactions, opening and
// queries add their members here. Keep additions grouped by concern.
#pragma once

#include <cstddef>

#include "engine/error.h"

class dbDatabase {
public:
    dbDatabase();
    virtual ~dbDatabase();

    dbDatabase(const dbDatabase&) = delete;
    dbDatabase& operator=(const dbDatabase&) = delete;

    virtual void reportError(int code, const char* message = nullptr, int argument = 0);
    virtual void formatError(char* buffer, size_t bufferSize, int code, const char* message,
                             int argument);
    [[noreturn]] virtual void fatalStop();

    // Internal check that reports code 13 with "module:condition" and the line.
    void assertionFailed(const char* module, const char* condition, int line);
};

// Reports a failed internal condition of the engine as code 13 through db.
#define dbAssert(db, condition)                                                \
    do {                                                                       \
        if (!(condition)) (db)->assertionFailed(__FILE__, #condition, __LINE__); \
    } while (0)

// True while no table descriptor is registered in the process-wide chain. The
// descriptor module provides it; code 11 is printed rather than thrown then.
bool dbNoTableDescriptorRegistered();

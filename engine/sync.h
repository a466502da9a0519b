// In-process locking: the engine's mutex, its scoped lock, and the fatal
// check that every synchronisation primitive uses.
//
// Invariants
//  - dbMutex is recursive: a thread that holds it may lock it again and must
//    unlock it as often. While its initialised flag is clear (before the
//    constructor of a static object has run, or after its destructor) lock
//    and unlock do nothing.
//  - A failure of the operating system's locking or waiting calls is not an
//    error the engine can report: dbSyncCheck prints the failed condition
//    with module "sync" and the line to standard error and aborts, in every
//    build type (it is not assert).
//
// Callers: any thread; none of these take a database lock.
#pragma once

#include <pthread.h>

[[noreturn]] void dbSyncFailure(const char* condition, int line);

#define dbSyncCheck(condition)                                 \
    do {                                                       \
        if (!(condition)) dbSyncFailure(#condition, __LINE__); \
    } while (0)

class dbMutex {
public:
    dbMutex();
    ~dbMutex();
    dbMutex(const dbMutex&) = delete;
    dbMutex& operator=(const dbMutex&) = delete;

    void lock();
    void unlock();
    bool isInitialized() const { return initialized; }

private:
    pthread_mutex_t mutex;
    bool initialized;
};

// Holds a dbMutex for the lifetime of the object.
class dbCriticalSection {
public:
    explicit dbCriticalSection(dbMutex& guard) : mutex(guard) { mutex.lock(); }
    ~dbCriticalSection() { mutex.unlock(); }
    dbCriticalSection(const dbCriticalSection&) = delete;
    dbCriticalSection& operator=(const dbCriticalSection&) = delete;

private:
    dbMutex& mutex;
};

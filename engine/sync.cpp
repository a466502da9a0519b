/*
 * Wraps a recursive pthread mutex and checks the results of its setup, lock and unlock calls,
 * ending the process on a failure.
 */
#include "engine/sync.h"

#include <cstdio>
#include <cstdlib>

void dbSyncFailure(const char* condition, int line) {
    fprintf(stderr, "Assertion failed: %s, file sync, line %d\n", condition, line);
    fflush(stderr);
    abort();
}

dbMutex::dbMutex() : initialized(false) {
    pthread_mutexattr_t attributes;
    dbSyncCheck(pthread_mutexattr_init(&attributes) == 0);
    dbSyncCheck(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0);
    dbSyncCheck(pthread_mutex_init(&mutex, &attributes) == 0);
    pthread_mutexattr_destroy(&attributes);
    // Set last, so that lock and unlock touch the mutex only once it is ready.
    initialized = true;
}

dbMutex::~dbMutex() {
    if (initialized) {
        // Cleared before the mutex goes.
        initialized = false;
        pthread_mutex_destroy(&mutex);
    }
}

void dbMutex::lock() {
    if (initialized) dbSyncCheck(pthread_mutex_lock(&mutex) == 0);
}

void dbMutex::unlock() {
    if (initialized) dbSyncCheck(pthread_mutex_unlock(&mutex) == 0);
}

/*
 * Wraps a robust process-shared mutex and mirrors whether it is held in a separate counter, which
 * create, enter and leave store.
 */
#include "engine/shared_critical_section.h"

#include <atomic>
#include <cerrno>

#include "engine/sync.h"

void dbSharedCriticalSectionState::initialize() {
    pthread_mutexattr_t attributes;
    dbSyncCheck(pthread_mutexattr_init(&attributes) == 0);
    dbSyncCheck(pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0);
    dbSyncCheck(pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0);
    // Error checking makes a thread that enters twice get EDEADLK, which stops the process in
    // enter instead of hanging it.
    dbSyncCheck(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0);
    dbSyncCheck(pthread_mutex_init(&mutex, &attributes) == 0);
    pthread_mutexattr_destroy(&attributes);
}

void dbSharedCriticalSection::create(dbSharedCriticalSectionState* shared, int32_t* count) {
    shared->initialize();
    std::atomic_ref<int32_t>(*count).store(1);
    open(shared, count);
}

void dbSharedCriticalSection::open(dbSharedCriticalSectionState* shared, int32_t* count) {
    state = shared;
    counter = count;
}

bool dbSharedCriticalSection::enter() {
    dbSyncCheck(state != nullptr);
    int rc;
    do {
        rc = pthread_mutex_lock(&state->mutex);
    } while (rc == EINTR);
    bool ownerDied = rc == EOWNERDEAD;
    // EOWNERDEAD still grants the lock, but unlocking without marking the mutex consistent would
    // make it unusable for good.
    if (ownerDied) rc = pthread_mutex_consistent(&state->mutex);
    dbSyncCheck(rc == 0);
    std::atomic_ref<int32_t>(*counter).store(0);
    return ownerDied;
}

void dbSharedCriticalSection::leave() {
    // Stored before the unlock; afterwards it could overwrite the 0 of the next holder.
    std::atomic_ref<int32_t>(*counter).store(1);
    dbSyncCheck(pthread_mutex_unlock(&state->mutex) == 0);
}

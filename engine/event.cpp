/*
 * Signals and awaits an event whose whole state is one atomic word, on which waiting threads sleep
 * as on a futex.
 */
#include "engine/event.h"

#include <climits>

#include "engine/sync.h"

void dbEvent::create(bool manualReset, bool initiallySignalled) {
    own.initialize(manualReset, initiallySignalled);
    state = &own;
}

void dbEvent::set() {
    dbSyncCheck(state != nullptr);
    state->signalled.store(1);
    dbFutexWake(state->signalled, state->manualReset ? INT_MAX : 1);
}

void dbEvent::reset() {
    dbSyncCheck(state != nullptr);
    state->signalled.store(0);
}

bool dbEvent::consume() {
    if (state->manualReset) return state->signalled.load() != 0;
    int32_t expected = 1;
    return state->signalled.compare_exchange_strong(expected, 0);
}

bool dbEvent::wait(uint32_t timeoutMs) {
    dbSyncCheck(state != nullptr);
    dbDeadline deadline(timeoutMs);
    for (;;) {
        if (consume()) return true;
        // Sleeps only while the word is still 0, so a set just after consume is not missed.
        if (!dbFutexWait(state->signalled, 0, deadline)) return consume();
    }
}

void dbEvent::wait(dbMutex& mutex) {
    // A set between unlock and wait is kept: the word stays 1 until consumed or reset.
    mutex.unlock();
    bool signalled = wait(dbWaitForever);
    mutex.lock();
    dbSyncCheck(signalled);
}

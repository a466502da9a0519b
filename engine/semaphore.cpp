/*
 * Keeps one atomic count that takers lower by compare-and-swap and sleep on as a futex while it is
 * zero.
 */
#include "engine/semaphore.h"

#include "engine/sync.h"

void dbSemaphore::create(int32_t initialCount) {
    own.initialize(initialCount);
    state = &own;
}

void dbSemaphore::release(int32_t n) {
    dbSyncCheck(state != nullptr && n >= 0);
    if (n == 0) return;
    int32_t before = state->count.fetch_add(n);
    dbSyncCheck(before + n <= dbMaxSemaphoreCount);
    dbFutexWake(state->count, n);
}

bool dbSemaphore::tryTake() {
    int32_t c = state->count.load();
    while (c > 0) {
        if (state->count.compare_exchange_weak(c, c - 1)) return true;
    }
    return false;
}

bool dbSemaphore::wait(uint32_t timeoutMs) {
    dbSyncCheck(state != nullptr);
    dbDeadline deadline(timeoutMs);
    for (;;) {
        if (tryTake()) return true;
        // A wake grants nothing, since another taker may win the count, so the loop tries again;
        // the last try catches a release that came with the time-out.
        if (!dbFutexWait(state->count, 0, deadline)) return tryTake();
    }
}

void dbSemaphore::wait(dbMutex& mutex) {
    // A release between the unlock and the wait is not lost, as it stays in the count.
    mutex.unlock();
    bool taken = wait(dbWaitForever);
    mutex.lock();
    dbSyncCheck(taken);
}

void dbSemaphore::drain() {
    dbSyncCheck(state != nullptr);
    while (tryTake()) {
    }
}

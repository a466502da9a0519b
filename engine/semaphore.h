// dbSemaphore: a counting semaphore (maximum 1,000,000), private to the
// process or living in the shared segment (named objects, see
// named_objects.h).
//
// Invariants
//  - The whole state is one 32-bit count with no pointer and no lock, so it
//    works at any address in shared memory and survives a process that dies
//    while it waits.
//  - A release that would pass the maximum, and a wait that fails in any
//    other way than by timing out, stop the process (dbSyncCheck).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/futex.h"

class dbMutex;

constexpr int32_t dbMaxSemaphoreCount = 1000000;

struct dbSemaphoreState {
    std::atomic<int32_t> count;

    void initialize(int32_t initialCount) { count.store(initialCount); }
};

class dbSemaphore {
public:
    dbSemaphore() : state(nullptr) {}
    dbSemaphore(const dbSemaphore&) = delete;
    dbSemaphore& operator=(const dbSemaphore&) = delete;

    // An unnamed semaphore of this process.
    void create(int32_t initialCount);
    // A named semaphore: its count lives in the shared segment.
    void attach(dbSemaphoreState* shared) { state = shared; }
    void close() { state = nullptr; }
    bool isOpen() const { return state != nullptr; }

    void release(int32_t n = 1);
    // Leaves the mutex, waits without limit for a count, takes the mutex again.
    void wait(dbMutex& mutex);
    // True when a count was taken, false on time-out.
    bool wait(uint32_t timeoutMs = dbWaitForever);
    // Takes every count that is left.
    void drain();
    int32_t count() const { return state->count.load(); }

private:
    bool tryTake();
    dbSemaphoreState own;
    dbSemaphoreState* state;
};

// dbEvent: a manual- or automatic-reset event, private to the process or
// living in the shared segment (named objects, see named_objects.h).
//
// Invariants
//  - The whole state is one 32-bit word (1 signalled, 0 not) and the reset
//    kind; it holds no pointer and no lock, so it works at any address in
//    shared memory, and a process that dies while waiting or setting leaves
//    it usable.
//  - A manual-reset event stays signalled until reset and releases every
//    waiter; an automatic-reset event releases exactly one waiter per set and
//    is not signalled afterwards. Setting a signalled event changes nothing.
//  - A wait that fails in any other way than by timing out stops the process
//    (dbSyncCheck).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/futex.h"

class dbMutex;

struct dbEventState {
    std::atomic<int32_t> signalled;
    int32_t manualReset;

    void initialize(bool manual, bool initiallySignalled) {
        manualReset = manual ? 1 : 0;
        signalled.store(initiallySignalled ? 1 : 0);
    }
};

class dbEvent {
public:
    dbEvent() : state(nullptr) {}
    dbEvent(const dbEvent&) = delete;
    dbEvent& operator=(const dbEvent&) = delete;

    // An unnamed event of this process.
    void create(bool manualReset, bool initiallySignalled);
    // A named event: its state lives in the shared segment.
    void attach(dbEventState* shared) { state = shared; }
    void close() { state = nullptr; }
    bool isOpen() const { return state != nullptr; }

    void set();
    void reset();
    // Leaves the mutex, waits without limit, takes the mutex again.
    void wait(dbMutex& mutex);
    // True when signalled, false on time-out (dbWaitForever waits without limit).
    bool wait(uint32_t timeoutMs = dbWaitForever);

private:
    bool consume();
    dbEventState own;
    dbEventState* state;
};

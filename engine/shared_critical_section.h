// dbSharedCriticalSection: a critical section shared by the processes that
// map one shared segment; it guards every read-modify-write of the shared
// monitor (monitor.h).
//
// Invariants
//  - Waiting is done by a robust, process-shared mutex in the segment: when
//    the holder dies the kernel hands the section to the next process, whose
//    enter() answers true so that it knows the guarded state may be half
//    written. A section that can no longer be recovered stops the process.
//  - The counter beside it (the monitor's csCount or mutatorCsCount) is 1
//    while the section is free and 0 while it is held. Waiters are kept by
//    the kernel, not counted there.
//  - Not recursive: a thread must not enter a section it holds. No semaphore
//    or event is waited on inside the section.
#pragma once

#include <pthread.h>
#include <cstdint>

struct dbSharedCriticalSectionState {
    pthread_mutex_t mutex;

    // Done once by the first opener, before any other process maps the state.
    void initialize();
};

class dbSharedCriticalSection {
public:
    dbSharedCriticalSection() : state(nullptr), counter(nullptr) {}
    dbSharedCriticalSection(const dbSharedCriticalSection&) = delete;
    dbSharedCriticalSection& operator=(const dbSharedCriticalSection&) = delete;

    // First opener: initialises the state and sets the counter to 1.
    void create(dbSharedCriticalSectionState* shared, int32_t* count);
    // Later openers: use what the first opener initialised.
    void open(dbSharedCriticalSectionState* shared, int32_t* count);
    void close() {
        state = nullptr;
        counter = nullptr;
    }

    // True when the previous holder died inside the section.
    bool enter();
    void leave();

private:
    dbSharedCriticalSectionState* state;
    int32_t* counter;
};

// Holds a shared critical section for the lifetime of the object.
class dbSharedCriticalSectionLock {
public:
    explicit dbSharedCriticalSectionLock(dbSharedCriticalSection& cs) : section(cs) { ownerDied = section.enter(); }
    ~dbSharedCriticalSectionLock() { section.leave(); }
    dbSharedCriticalSectionLock(const dbSharedCriticalSectionLock&) = delete;
    dbSharedCriticalSectionLock& operator=(const dbSharedCriticalSectionLock&) = delete;

    bool previousOwnerDied() const { return ownerDied; }

private:
    dbSharedCriticalSection& section;
    bool ownerDied;
};

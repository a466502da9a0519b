// Futex waits under events and semaphores, in process-private or shared
// memory alike, with time-outs measured on CLOCK_MONOTONIC.
//
// Invariants
//  - A wait returns when woken, when the word no longer holds the expected
//    value, on a signal (EINTR: the caller re-tests its condition and waits
//    again for the time left) or when the deadline has passed.
//  - The kernel keeps no state for a futex word, so a process that dies while
//    it waits leaves nothing behind that could block another process.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

constexpr uint32_t dbWaitForever = 0xFFFFFFFFu;  // a time-out that never ends

class dbDeadline {
public:
    explicit dbDeadline(uint32_t timeoutMs);
    bool isForever() const { return forever; }
    // The time left, false once the deadline has passed.
    bool remaining(timespec& left) const;

private:
    timespec end;
    bool forever;
};

// Sleeps while word == expected; false when the deadline passed.
bool dbFutexWait(std::atomic<int32_t>& word, int32_t expected, const dbDeadline& deadline);
void dbFutexWake(std::atomic<int32_t>& word, int32_t count);

static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4,
              "futex words live in shared memory as plain 32-bit integers");

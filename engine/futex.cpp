/*
 * Fixes a millisecond time-out to an end point on CLOCK_MONOTONIC, and sleeps and wakes on a
 * 32-bit word through the raw futex system call. A caller that waits again with the same deadline
 * gets just the time left.
 */
#include "engine/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include "engine/sync.h"

dbDeadline::dbDeadline(uint32_t timeoutMs) : end{}, forever(timeoutMs == dbWaitForever) {
    if (forever) return;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += timeoutMs / 1000;
    end.tv_nsec += long(timeoutMs % 1000) * 1000000;
    // One carry is enough, as both parts are below a second: 700 ms on top of 0.8 s gives
    // 1500000000 ns, stored as one more second and 500000000 ns.
    if (end.tv_nsec >= 1000000000) {
        end.tv_sec += 1;
        end.tv_nsec -= 1000000000;
    }
}

bool dbDeadline::remaining(timespec& left) const {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    left.tv_sec = end.tv_sec - now.tv_sec;
    left.tv_nsec = end.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
        left.tv_sec -= 1;
        left.tv_nsec += 1000000000;
    }
    return left.tv_sec > 0 || (left.tv_sec == 0 && left.tv_nsec > 0);
}

bool dbFutexWait(std::atomic<int32_t>& word, int32_t expected, const dbDeadline& deadline) {
    timespec left;
    const timespec* timeout = nullptr;
    if (!deadline.isForever()) {
        if (!deadline.remaining(left)) return false;
        timeout = &left;  // FUTEX_WAIT takes a relative time on CLOCK_MONOTONIC
    }
    // Not FUTEX_PRIVATE_FLAG: the word may be in memory shared between processes.
    long rc = syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT, expected, timeout, nullptr, 0);
    if (rc == 0) return true;
    // EAGAIN means the word had already changed. Like EINTR it yields true, so true is no proof of
    // a wake.
    dbSyncCheck(errno == EAGAIN || errno == EINTR || errno == ETIMEDOUT);
    return errno != ETIMEDOUT;
}

void dbFutexWake(std::atomic<int32_t>& word, int32_t count) {
    long rc = syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE, count, nullptr, nullptr, 0);
    dbSyncCheck(rc >= 0);
}

// Threads: a joinable thread handle, the calling thread's kernel id, a
// millisecond tick count and the number of processors.
//
// Invariants
//  - A dbThread holds at most one running thread; join waits for its end
//    and forgets it; a handle still held at destruction is detached.
//  - dbThreadId is the kernel's thread id (gettid), unique among the live
//    threads of every process, so it can name a lock owner in shared memory.
//  - dbTickCount is CLOCK_MONOTONIC in milliseconds, wrapping at 32 bits:
//    compare ticks by unsigned subtraction only.
#pragma once

#include <pthread.h>
#include <cstdint>

class dbThread {
public:
    using Function = void (*)(void* argument);

    dbThread() : started(false) {}
    ~dbThread();
    dbThread(const dbThread&) = delete;
    dbThread& operator=(const dbThread&) = delete;

    // Starts the function on a new thread; a thread that cannot be created
    // stops the process.
    void start(Function function, void* argument);
    void join();
    bool isStarted() const { return started; }

private:
    pthread_t thread;
    bool started;
};

uint32_t dbThreadId();
uint32_t dbTickCount();
int dbProcessorCount();

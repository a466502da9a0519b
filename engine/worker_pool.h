// dbThreadPool: worker threads kept for the parallel parts of query execution.
//
// Invariants
//  - startTask hands a task to an idle pooled thread (the one joined last
//    first), or to a new thread when none is idle; join waits for that task
//    and puts its thread first in the idle list.
//  - Tasks run without the pool's mutex held, so tasks of one pool overlap in
//    time; the mutex guards only the idle list and the hand-over.
//  - An exception that escapes a task is caught in the worker and thrown
//    again from join, in the calling thread; the worker stays usable.
//  - The destructor stops and deletes the idle threads. A thread whose task
//    was started but not joined is not idle: join every task first.
//
// Callers: any thread; a pooled thread is joined by the thread that started it.
#pragma once

#include <exception>

#include "engine/semaphore.h"
#include "engine/sync.h"
#include "engine/thread.h"

class dbThreadPool;

class dbPooledThread {
    friend class dbThreadPool;

    explicit dbPooledThread(dbThreadPool* owner);
    ~dbPooledThread();
    void stop();
    static void body(void* self);
    void run();

    dbThread thread;
    dbThreadPool* pool;
    dbPooledThread* next;  // next idle thread
    dbThread::Function function;
    void* argument;
    bool running;
    dbSemaphore startSemaphore;
    dbSemaphore doneSemaphore;
    std::exception_ptr failure;
};

class dbThreadPool {
public:
    dbThreadPool() : freeThreads(nullptr) {}
    ~dbThreadPool();
    dbThreadPool(const dbThreadPool&) = delete;
    dbThreadPool& operator=(const dbThreadPool&) = delete;

    dbPooledThread* startTask(dbThread::Function function, void* argument);
    // Waits for the task; rethrows what the task threw.
    void join(dbPooledThread* thread);

private:
    friend class dbPooledThread;
    dbMutex mutex;
    dbPooledThread* freeThreads;
};

/*
 * Runs tasks on reusable threads, with two semaphores for each thread and one mutex for the pool.
 * startTask fills in the task and releases startSemaphore; the worker's loop calls it and releases
 * doneSemaphore, which join waits for. Each start must be matched by one join, or a later join on
 * the same thread would return before its own task ended.
 */
#include "engine/worker_pool.h"

dbPooledThread::dbPooledThread(dbThreadPool* owner)
    : pool(owner), next(nullptr), function(nullptr), argument(nullptr), running(true) {
    // Both semaphores must exist before the thread starts, because run soon waits on
    // startSemaphore.
    startSemaphore.create(0);
    doneSemaphore.create(0);
    thread.start(body, this);
}

dbPooledThread::~dbPooledThread() { thread.join(); }

void dbPooledThread::body(void* self) { static_cast<dbPooledThread*>(self)->run(); }

void dbPooledThread::run() {
    dbCriticalSection cs(pool->mutex);
    for (;;) {
        startSemaphore.wait(pool->mutex);
        if (!running) break;
        pool->mutex.unlock();  // tasks of one pool run side by side
        try {
            function(argument);
        } catch (...) {
            failure = std::current_exception();
        }
        pool->mutex.lock();
        doneSemaphore.release();
    }
    doneSemaphore.release();
}

// Called with the pool's mutex held.
void dbPooledThread::stop() {
    running = false;
    startSemaphore.release();
    doneSemaphore.wait(pool->mutex);
}

dbPooledThread* dbThreadPool::startTask(dbThread::Function function, void* argument) {
    dbCriticalSection cs(mutex);
    dbPooledThread* t = freeThreads;
    if (t != nullptr) {
        freeThreads = t->next;
    } else {
        t = new dbPooledThread(this);
    }
    t->function = function;
    t->argument = argument;
    t->failure = nullptr;
    t->startSemaphore.release();
    return t;
}

void dbThreadPool::join(dbPooledThread* thread) {
    std::exception_ptr failure;
    {
        dbCriticalSection cs(mutex);
        thread->doneSemaphore.wait(mutex);
        thread->next = freeThreads;
        freeThreads = thread;
        // Moved out before the mutex is released: once the thread is idle, another startTask may
        // take it and clear failure.
        failure = thread->failure;
        thread->failure = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

dbThreadPool::~dbThreadPool() {
    dbCriticalSection cs(mutex);
    while (freeThreads != nullptr) {
        dbPooledThread* t = freeThreads;
        freeThreads = t->next;
        t->stop();
        delete t;  // joins the operating-system thread
    }
}

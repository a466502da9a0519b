// dbThreadContext<T>: one thread-local slot holding a T pointer per thread.
//
// Invariants
//  - A fresh slot answers null on every thread until that thread sets it.
//  - The slot does not own what it points to: whoever sets a pointer deletes
//    the object and clears the slot (the database does so when a thread
//    detaches or the database closes).
//  - A process that runs out of slots stops (dbSyncCheck).
#pragma once

#include <pthread.h>

#include "engine/sync.h"

template <class T>
class dbThreadContext {
public:
    dbThreadContext() { dbSyncCheck(pthread_key_create(&key, nullptr) == 0); }
    ~dbThreadContext() { pthread_key_delete(key); }
    dbThreadContext(const dbThreadContext&) = delete;
    dbThreadContext& operator=(const dbThreadContext&) = delete;

    T* get() const { return static_cast<T*>(pthread_getspecific(key)); }
    void set(T* value) { dbSyncCheck(pthread_setspecific(key, value) == 0); }

private:
    pthread_key_t key;
};

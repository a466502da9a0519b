// dbLockLedger: who holds and who waits for the database locks, one entry per
// thread, beside the shared monitor's counters (it lives in the shared
// segment, see named_objects.h).
//
// Why it exists. The monitor counts lock holders and waiters but does not say
// whose they are; when a process dies its counts would stay forever and every
// other process would wait on them. With an entry per thread, tagged with the
// client id of its process, a survivor can find a dead process's share (its
// client byte in the lock file is free) and take exactly that share out.
//
// Invariants (every change inside the shared critical section)
//  - The monitor's lock counters equal what recount() derives from the
//    entries: nReaders = shared + upgrading entries, nWriters = exclusive
//    entries, waitingReaders = waitingShared entries, waitingWriters =
//    waitingExclusive + upgrading entries, waitForUpgrade = an upgrading
//    entry exists.
//  - A hand-over changes the waiter's entry to the state it waited for before
//    the waiter wakes; the waiter then claims it (claimed = 1). The semaphores
//    only wake waiters: a wake-up without a granted entry is spurious.
//  - A thread has at most one entry per database; (client, threadId) names it.
//  - clients[] lists the client ids of the processes that have the database
//    open; a free slot and a free entry hold client 0.
//
// Nothing here is on disk.
#pragma once

#include <cstdint>

struct dbSharedMonitor;

enum class dbLockState : int32_t {
    free = 0,
    waitingShared = 1,
    waitingExclusive = 2,
    upgrading = 3,  // holds the shared lock and waits for the exclusive one
    shared = 4,
    exclusive = 5,
};

struct dbLockEntry {
    int32_t client;
    int32_t threadId;
    dbLockState state;
    dbLockState waitedAs;  // what a granted but unclaimed entry waited as
    int32_t claimed;       // 1 once the thread knows it holds the lock
    uint32_t ticket;       // order of waiting writers: the oldest is served first
};

struct dbLockLedger {
    static constexpr int maxClients = 64;
    static constexpr int maxEntries = 256;

    uint32_t nextTicket;
    int32_t clients[maxClients];
    dbLockEntry entries[maxEntries];

    // The entry of (client, threadId), or -1.
    int find(int32_t client, int32_t threadId) const;
    // A new entry, or -1 when every entry is taken.
    int add(int32_t client, int32_t threadId, dbLockState state);
    void release(int entry) { entries[entry] = dbLockEntry{}; }
    // The oldest entry waiting in `state`, or -1.
    int oldestWaiting(dbLockState state) const;
    // Sets the monitor's lock counters from the entries.
    void recount(dbSharedMonitor& monitor) const;

    int addClient(int32_t client);  // slot or -1 when full
    void removeClient(int32_t client);
};

/*
 * Keeps the table of lock entries and client slots, and derives the monitor's counters from it.
 * Client 0 marks a free place in both arrays, so searches skip it and additions take the first
 * such place. After entries change, recount brings the monitor back in step by counting afresh.
 */
#include "engine/lock_ledger.h"

#include "engine/monitor.h"

int dbLockLedger::find(int32_t client, int32_t threadId) const {
    if (client == 0) return -1;
    for (int i = 0; i < maxEntries; i++) {
        if (entries[i].client == client && entries[i].threadId == threadId) return i;
    }
    return -1;
}

// Does not look for an existing entry: the caller must know the thread has none. claimed starts at
// 1 even for a waiter, so it tells of a held lock only together with state.
int dbLockLedger::add(int32_t client, int32_t threadId, dbLockState state) {
    for (int i = 0; i < maxEntries; i++) {
        if (entries[i].client == 0) {
            entries[i] = dbLockEntry{client, threadId, state, state, 1, nextTicket++};
            return i;
        }
    }
    return -1;
}

// Example: ticket 0xFFFFFFFE against 2 gives a difference of -4, so the one issued before the wrap
// is older.
int dbLockLedger::oldestWaiting(dbLockState state) const {
    int oldest = -1;
    for (int i = 0; i < maxEntries; i++) {
        if (entries[i].client == 0 || entries[i].state != state) continue;
        // Tickets wrap: compare by signed difference.
        if (oldest < 0 || int32_t(entries[i].ticket - entries[oldest].ticket) < 0) oldest = i;
    }
    return oldest;
}

void dbLockLedger::recount(dbSharedMonitor& monitor) const {
    int32_t readers = 0, writers = 0, waitingReaders = 0, waitingWriters = 0;
    int32_t upgradeClient = 0;
    bool upgrading = false;
    for (const dbLockEntry& e : entries) {
        if (e.client == 0) continue;
        switch (e.state) {
            case dbLockState::waitingShared: waitingReaders++; break;
            case dbLockState::waitingExclusive: waitingWriters++; break;
            case dbLockState::upgrading:
                // Counted on both sides: one shared and one upgrading entry give nReaders 2,
                // waitingWriters 1.
                readers++;
                waitingWriters++;
                upgrading = true;
                upgradeClient = e.client;
                break;
            case dbLockState::shared: readers++; break;
            case dbLockState::exclusive: writers++; break;
            case dbLockState::free: break;
        }
    }
    monitor.nReaders = readers;
    monitor.nWriters = writers;
    monitor.waitingReaders = waitingReaders;
    monitor.waitingWriters = waitingWriters;
    monitor.waitForUpgrade = upgrading ? 1 : 0;
    monitor.upgradeClient = upgradeClient;
    // The owner fields are only cleared here, never set; with a writer present they keep their
    // values.
    if (writers == 0) {
        monitor.lockOwner = 0;
        monitor.writerClient = 0;
    }
}

int dbLockLedger::addClient(int32_t client) {
    for (int i = 0; i < maxClients; i++) {
        if (clients[i] == 0) {
            clients[i] = client;
            return i;
        }
    }
    return -1;
}

void dbLockLedger::removeClient(int32_t client) {
    for (int32_t& c : clients) {
        if (c == client) c = 0;
    }
}

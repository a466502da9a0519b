// dbSharedMonitor: the lock counters, versions and dirty-index-page map that
// every process opening one database shares (it lives in the shared segment,
// see named_objects.h).
//
// Invariants
//  - Every read-modify-write of a field happens inside the shared critical
//    section (csCount's section); the waits for the database locks happen
//    outside it, on the writers', readers' and upgrade semaphores.
//  - nWriters is 0 or 1; while it is 1, lockOwner is the kernel thread id of
//    the holder (dbThreadId) and nReaders is 0 unless a commit has just
//    downgraded the lock.
//  - The first opener sets the monitor to its start state (reset) before any
//    other process can see it; a later opener never resets it.
//  - Layout: int32 fields at fixed offsets (pinned below) so that every build
//    of the program that maps the segment agrees on it.
//
// Nothing here is on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t dbDirtyPageMapSize = 524288;  // bytes: one bit per 1024 index entries
constexpr int dbMaxReaderClients = 64;

struct dbSharedMonitor {
    int32_t csCount;         // shared critical section: 1 free, 0 held
    int32_t mutatorCsCount;  // the same for the mutator critical section
    int32_t nReaders;        // holders of the shared lock (after a hand-over: admitted)
    int32_t nWriters;        // holders of the exclusive lock, 0 or 1
    // 1 when a writer died (or lost its lock) and only a read-only process
    // saw it: the working root holds its half-done changes until the next
    // writer recovers it; readers read the committed root meanwhile.
    int32_t recoveryPending;
    int32_t waitingReaders;  // blocked on the readers' semaphore
    int32_t waitingWriters;  // blocked on the writers' or upgrade semaphore
    int32_t waitForUpgrade;  // 1 while a reader waits to upgrade
    int32_t forcedCommits;   // transactions begun while a delayed commit is pending
    int32_t backupActive;    // commit waits on the backup-completed event while set
    int32_t pendingChanges;  // a thread released its locks without committing
    int32_t currentRoot;     // copy of the header's currentRoot
    int32_t fileSize;        // bytes mapped by the first opener; later openers map this
    int32_t commitActive;    // 1 while a commit writes
    int32_t commitCount;     // every commit and every rollback that undid changes
    int32_t lastRevocationTick;
    int32_t mappingVersion;        // version of the current file mapping, from 1
    int32_t users;                 // processes that have the database open
    int32_t lockOwner;             // kernel thread id of the exclusive lock's holder, 0 none
    int32_t delayedCommitContext;  // meaningful only in the process that set it
    // Bit j (bit j % 32 of word j / 32) is set when an entry among ids
    // 1024 j .. 1024 j + 1023 of the working index changed since the last
    // commit or rollback.
    int32_t dirtyPageMap[dbDirtyPageMapSize / 4];
    int32_t readerClients[dbMaxReaderClients];  // commit copies writerClient into [0]
    int32_t writerClient;                       // cleared at commit and at release of the exclusive lock
    int32_t clientCounter;                      // each open increments it; the new value is its client id
    int32_t upgradeClient;                      // client id of the process waiting to upgrade
    int32_t modified;                           // the running transaction changed something

    // The start state the first opener gives the monitor: everything 0 but
    // both critical sections free, the commit count and the mapping version 1.
    void reset() {
        memset(static_cast<void*>(this), 0, sizeof *this);
        csCount = 1;
        mutatorCsCount = 1;
        commitCount = 1;
        mappingVersion = 1;
    }

    void markIndexPageDirty(uint32_t id) {
        uint32_t page = id / 1024;
        dirtyPageMap[page / 32] |= int32_t(1u << (page % 32));
    }
    bool isIndexPageDirty(uint32_t page) const { return (uint32_t(dirtyPageMap[page / 32]) >> (page % 32)) & 1; }
};

static_assert(sizeof(dbSharedMonitor) == 524640);
static_assert(offsetof(dbSharedMonitor, recoveryPending) == 16);
static_assert(offsetof(dbSharedMonitor, waitingReaders) == 20);
static_assert(offsetof(dbSharedMonitor, mappingVersion) == 64);
static_assert(offsetof(dbSharedMonitor, delayedCommitContext) == 76);
static_assert(offsetof(dbSharedMonitor, dirtyPageMap) == 80);
static_assert(offsetof(dbSharedMonitor, readerClients) == 524368);
static_assert(offsetof(dbSharedMonitor, writerClient) == 524624);
static_assert(offsetof(dbSharedMonitor, modified) == 524636);

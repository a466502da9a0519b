// dbNamedObjects: the kernel objects through which the processes that open
// one database share its locks and state.
//
// Each object the database needs, and what stands for it here:
//
//   "%s.in"   start-up gate mutex     byte 0 of the lock file (OFD lock)
//   (none)    "is anyone else alive"  byte 1 of the lock file, presence
//   "%s.dm"   shared monitor          dbSharedSegment::monitor, in the lock file
//   "%s.cs"   shared critical section robust mutex criticalSection, with
//                                     monitor.csCount
//   "%s.mcs"  mutator critical sect.  robust mutex mutatorCriticalSection,
//                                     with monitor.mutatorCsCount
//   "%s.ws"   writers semaphore       futex count writers
//   "%s.rs"   readers semaphore       futex count readers
//   "%s.us"   upgrade semaphore       futex count upgrade
//   "%s.bce"  backup-completed event  futex word backupCompleted (manual)
//   "%s.dce"  delayed-commit event    futex word delayedCommit (manual)
//   "%s.%d"   versioned file mapping  the database file itself, mapped
//                                     MAP_SHARED; monitor.mappingVersion and
//                                     monitor.fileSize say which size is current
//   (none)    "is client n alive"     byte 64 + n of the lock file
//
// The lock file is "<database file>.lock" beside the database (the file's
// path with symbolic links resolved, so every spelling of the path finds the
// same lock file), and the shared segment is the lock file's own bytes,
// mapped shared: it goes with the database's folder and needs no name of its
// own, so nothing is left behind elsewhere by a process that ends without
// closing or by a database that is deleted. A name that finds another lock
// file (a hard link, a name given while the file is open) is refused while
// the file is open, and a lock file in use for another file is refused too
// (file_binding.h): every process alive that has one file open maps one lock
// file, and every lock file in use stands for one file. Two database files
// opened under one database name never share locks. The lock file is created
// with mode 0600 and refused when another user owns it.
//
// Why this survives a crash. Windows drops a named object with its last
// process, even one that crashed; the lock file and its contents here outlive
// every process. So nothing in the segment is trusted on its own: whether
// other processes are alive is decided by the presence byte, an OFD lock that
// the kernel drops when its holder dies however it dies. A process that takes
// the start-up gate and then gets the presence byte exclusively is the first
// opener: nobody else is alive, so it re-initialises the whole segment (lock
// counters, semaphores, events, critical sections, user count) whatever a
// dead process left there, lays out or recovers the file, and only then holds
// presence shared and opens the gate. A first opener that dies half way drops
// the gate and presence with it, and the next process becomes first opener in
// its turn. A process that dies inside a critical section hands it on through
// the robust mutex (the next enter() reports it); the semaphores and events
// are plain futex words with no owner and no waiter list, so a dead waiter
// leaves nothing behind; a dead holder of a database lock is found through
// its client byte.
//
// Access types that cannot share the file. Each process holds the lock
// file's byte of its access type shared while it has the database open, and
// an opener, still holding the start-up gate, is refused when a process alive
// holds the byte of a type its own cannot share the file with (so two openers
// never both pass). The kernel drops the byte with its holder, so a process
// that died is never counted. Which types share (accessTypesShare):
//  - read-only, read-write: readers take the shared lock and read the working
//    root, which only the holder of the exclusive lock changes;
//  - concurrent read, concurrent update: an updater changes the working root
//    under the mutator section alone, and commit names the new committed
//    root in the monitor at its switch, before it copies into the other
//    root; concurrent readers read the root the monitor names. Every
//    transaction of an updater, a read too, holds the mutator section from
//    its start to its end, so updaters run one at a time;
//  - read-only and concurrent read: neither writes, and no writer can join
//    them (a read-write one conflicts with the concurrent reader, a
//    concurrent updater with the read-only one).
// Any other pair is refused: a read-write writer and a concurrent updater
// change the working root at once (the file is damaged); a concurrent updater
// changes the root read-only readers read without the exclusive lock they
// wait for; a read-write commit copies into the root a concurrent reader
// reads, after the root switch, before the monitor names the new one.
//
// Callers: dbDatabase's open and close (attach, finishFirstOpen, detach) on
// the opening thread; the accessors under the locks of transactions.
#pragma once

#include <cstdint>

#include "engine/event.h"
#include "engine/file_binding.h"
#include "engine/lock_file.h"
#include "engine/lock_ledger.h"
#include "engine/monitor.h"
#include "engine/semaphore.h"
#include "engine/shared_critical_section.h"
#include "engine/shared_memory.h"
#include "engine/storage.h"

struct dbSharedSegment {
    uint32_t layoutSize;  // sizeof(dbSharedSegment) of the build that initialised it
    dbSharedMonitor monitor;
    dbSharedCriticalSectionState criticalSection;
    dbSharedCriticalSectionState mutatorCriticalSection;
    dbSemaphoreState writers;
    dbSemaphoreState readers;
    dbSemaphoreState upgrade;
    dbEventState backupCompleted;
    dbEventState delayedCommit;
    dbLockLedger ledger;  // whose the monitor's lock counts are (lock_ledger.h)
};

// What the start-up gate found: the values of the original gate's answer.
enum class dbOpenerRole { failed = 0, later = 1, first = 2 };

class dbNamedObjects {
public:
    dbNamedObjects() : segment(nullptr), role(dbOpenerRole::failed), client(0) {}
    ~dbNamedObjects() { detach(); }
    dbNamedObjects(const dbNamedObjects&) = delete;
    dbNamedObjects& operator=(const dbNamedObjects&) = delete;

    // attach's answer when a process alive has the file open in an access
    // type that cannot share it with the one asked for. The binding's
    // refusals (dbFileBinding::openThroughAnotherName, nameOfAnotherOpenFile)
    // are attach's answers too.
    static constexpr int accessTypeRefused = -1;
    // Whether processes of the two access types may have one file open at
    // once (see the top of this file).
    static bool accessTypesShare(dbStorage::dbAccessType a, dbStorage::dbAccessType b);

    // Takes the start-up gate, binds the lock file and the database file
    // (creating a missing one for the access types that write) and maps the
    // segment of the database file. The first opener finds a freshly
    // initialised segment (monitor reset, both critical sections free,
    // counts 0, events not signalled) and keeps the gate until
    // finishFirstOpen; a later opener has passed the gate and holds presence
    // when this returns. Either holds the byte of its access type and the
    // binding until detach. Returns 0, accessTypeRefused or a refusal of the
    // binding (nothing held, the segment untouched) or an error number
    // (EPROTO: the segment was laid out by another build).
    int attach(const char* databaseFileName, dbStorage::dbAccessType accessType, dbOpenerRole& openerRole);
    // First opener: the shared state and the file are ready; let others in.
    void finishFirstOpen();
    // Leaves; the segment stays in the lock file for the next first opener.
    void detach();

    dbOpenerRole getRole() const { return role; }
    // Device and inode of the lock file: the same for every process that
    // has one database file open (file_binding.h).
    int fileIdentity(uint64_t& device, uint64_t& inode) const { return lockFile.identity(device, inode); }

    dbSharedMonitor* monitor() { return &segment->monitor; }
    dbLockLedger* lockLedger() { return &segment->ledger; }
    dbSharedCriticalSection& criticalSection() { return cs; }
    dbSharedCriticalSection& mutatorCriticalSection() { return mcs; }
    dbSemaphore& writersSemaphore() { return writers; }
    dbSemaphore& readersSemaphore() { return readers; }
    dbSemaphore& upgradeSemaphore() { return upgrade; }
    dbEvent& backupCompletedEvent() { return backupCompleted; }
    dbEvent& delayedCommitEvent() { return delayedCommit; }

    // True while another process has the database open (attached).
    bool otherProcessesPresent() const { return lockFile.othersPresent(); }
    // Marks this process alive as the given client id (from the monitor's
    // client counter) until detach.
    int holdClient(int32_t clientId);
    bool clientAlive(int32_t clientId) const { return lockFile.clientAlive(clientId); }

private:
    void initializeSegment();
    void bindObjects();
    void release();

    LockFile lockFile;
    dbFileBinding binding;
    dbSharedMemory memory;
    dbSharedSegment* segment;
    dbOpenerRole role;
    int32_t client;
    dbSharedCriticalSection cs;
    dbSharedCriticalSection mcs;
    dbSemaphore writers;
    dbSemaphore readers;
    dbSemaphore upgrade;
    dbEvent backupCompleted;
    dbEvent delayedCommit;
};

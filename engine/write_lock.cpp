// The database lock in its single-process form: a request for the exclusive
// lock records the calling thread as the holder in the shared monitor; a
// shared request needs nothing while only this process uses the file.
//
// Invariants
//  - monitor->nWriters is 1 exactly while lockOwner names the holder; a second
//    request by the holder is a no-op.
//  - Nothing waits: another holder is an internal fault (code 13). Waiting,
//    hand-over between processes, upgrades and revocation belong to the full
//    transaction layer, which replaces this file.
//
// Callers: every record change, before it touches the image.
#include "engine/database.h"
#include "engine/monitor.h"
#include "engine/thread.h"

bool dbDatabase::beginTransaction(int mode) {
    if (mode == 0) return true;
    const int32_t self = int32_t(dbThreadId());
    if (monitor->nWriters == 1 && monitor->lockOwner == self) return true;
    dbAssert(this, monitor->nWriters == 0);
    monitor->nWriters = 1;
    monitor->lockOwner = self;
    return true;
}

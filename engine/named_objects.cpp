#include "engine/named_objects.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/sync.h"

int dbNamedObjects::attach(const char* databaseFileName, dbOpenerRole& openerRole) {
    dbSyncCheck(segment == nullptr);
    openerRole = role = dbOpenerRole::failed;
    // One lock file per database file, whatever path names it: a link or
    // another spelling of the path finds the same one.
    std::error_code ignored;
    std::string lockPath = std::filesystem::weakly_canonical(databaseFileName, ignored).string();
    if (lockPath.empty()) lockPath = databaseFileName;
    lockPath += ".lock";
    int rc = lockFile.open(lockPath.c_str());
    if (rc == 0) rc = lockFile.lockGate();
    if (rc != 0) {
        release();
        return rc;
    }
    const bool first = lockFile.takePresenceExclusive();
    if (first) {
        // Nobody else is alive: the segment is this build's size whatever a
        // dead process of another build left, and gets initialised below.
        rc = lockFile.reserve(sizeof(dbSharedSegment));
    } else if (lockFile.size() < int64_t(sizeof(dbSharedSegment))) {
        rc = EPROTO;  // a live process of another build laid it out
    }
    if (rc == 0) rc = memory.open(lockFile.descriptor(), sizeof(dbSharedSegment));
    if (rc != 0) {
        release();
        return rc;
    }
    segment = static_cast<dbSharedSegment*>(memory.get());
    if (first) {
        initializeSegment();  // whatever a dead process left is stale
        role = dbOpenerRole::first;
    } else {
        if (std::atomic_ref<uint32_t>(segment->layoutSize).load() != sizeof(dbSharedSegment)) {
            release();
            return EPROTO;
        }
        rc = lockFile.holdPresenceShared();
        if (rc != 0) {
            release();
            return rc;
        }
        lockFile.unlockGate();
        role = dbOpenerRole::later;
    }
    bindObjects();
    openerRole = role;
    return 0;
}

void dbNamedObjects::initializeSegment() {
    memset(static_cast<void*>(segment), 0, sizeof *segment);
    segment->monitor.reset();
    segment->criticalSection.initialize();
    segment->mutatorCriticalSection.initialize();
    segment->writers.initialize(0);
    segment->readers.initialize(0);
    segment->upgrade.initialize(0);
    segment->backupCompleted.initialize(true, false);
    segment->delayedCommit.initialize(true, false);
    std::atomic_ref<uint32_t>(segment->layoutSize).store(sizeof(dbSharedSegment));
}

void dbNamedObjects::bindObjects() {
    cs.open(&segment->criticalSection, &segment->monitor.csCount);
    mcs.open(&segment->mutatorCriticalSection, &segment->monitor.mutatorCsCount);
    writers.attach(&segment->writers);
    readers.attach(&segment->readers);
    upgrade.attach(&segment->upgrade);
    backupCompleted.attach(&segment->backupCompleted);
    delayedCommit.attach(&segment->delayedCommit);
}

void dbNamedObjects::finishFirstOpen() {
    dbSyncCheck(role == dbOpenerRole::first);
    dbSyncCheck(lockFile.holdPresenceShared() == 0);
    lockFile.unlockGate();
}

int dbNamedObjects::holdClient(int32_t clientId) {
    int rc = lockFile.holdClient(clientId);
    if (rc == 0) client = clientId;
    return rc;
}

void dbNamedObjects::detach() {
    if (!lockFile.isOpen()) return;
    release();
}

void dbNamedObjects::release() {
    cs.close();
    mcs.close();
    writers.close();
    readers.close();
    upgrade.close();
    backupCompleted.close();
    delayedCommit.close();
    memory.close();
    segment = nullptr;
    lockFile.close();  // drops the gate, presence and client bytes
    role = dbOpenerRole::failed;
    client = 0;
}

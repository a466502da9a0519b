#include "engine/named_objects.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/sync.h"

bool dbNamedObjects::accessTypesShare(dbStorage::dbAccessType a, dbStorage::dbAccessType b) {
    using S = dbStorage;
    // By access type: read-only, read-write, concurrent read, concurrent update.
    static constexpr bool share[4][4] = {
        {true, true, true, false},
        {true, true, false, false},
        {true, false, true, true},
        {false, false, true, true},
    };
    static_assert(S::accessReadOnly == 0 && S::accessReadWrite == 1 && S::accessConcurrentRead == 2 &&
                  S::accessConcurrentUpdate == 3);
    return share[a][b];
}

int dbNamedObjects::attach(const char* databaseFileName, dbStorage::dbAccessType accessType, dbOpenerRole& openerRole) {
    dbSyncCheck(segment == nullptr);
    openerRole = role = dbOpenerRole::failed;
    // A symbolic link or another spelling of the path finds the same lock
    // file; the binding refuses any other name of a file that is open.
    std::error_code ignored;
    std::string lockPath = std::filesystem::weakly_canonical(databaseFileName, ignored).string();
    if (lockPath.empty()) lockPath = databaseFileName;
    lockPath += ".lock";
    int rc = lockFile.open(lockPath.c_str());
    if (rc == 0) rc = lockFile.lockGate();
    const bool writes = accessType == dbStorage::accessReadWrite || accessType == dbStorage::accessConcurrentUpdate;
    if (rc == 0) rc = binding.bind(lockFile, databaseFileName, writes);
    if (rc != 0) {
        release();
        return rc;
    }
    const bool first = lockFile.takePresenceExclusive();
    // Still inside the gate, so no other opener decides meanwhile; a first
    // opener finds nobody alive.
    for (int other = 0; other < 4; other++) {
        if (!accessTypesShare(accessType, dbStorage::dbAccessType(other)) && lockFile.accessHeldByOthers(other)) {
            release();
            return accessTypeRefused;
        }
    }
    rc = lockFile.holdAccess(accessType);
    if (rc != 0) {
        release();
        return rc;
    }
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
    binding.release();
    lockFile.close();  // drops the gate, presence, client and binding bytes
    role = dbOpenerRole::failed;
    client = 0;
}

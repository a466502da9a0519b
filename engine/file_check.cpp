#include "engine/file_check.h"

#include <sys/resource.h>

#include <chrono>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/record_chains_check.h"
#include "engine/storage_access.h"
#include "engine/table_descriptor.h"
#include "engine/thread.h"
#include "engine/transaction_locks.h"

void (*dbFileCheckWalkHook)(const std::atomic<bool>& stopping) = nullptr;

namespace {

// How long the walk waits before it looks again for a free shared lock.
constexpr auto lockRetry = std::chrono::milliseconds(20);

// The walk yields the processor to the program's own threads: it is only
// ever needed by a change that has not come yet. (A change that waits for it
// leaves the processor to it.)
constexpr int walkNice = 10;

// The tables the program reads, as open attached them: the descriptors stay
// attached, their plans unchanged, until close, which stops the walk first.
std::vector<dbTableLayout> layoutsOf(const dbStorage& storage) {
    std::vector<dbTableLayout> layouts;
    for (const dbTableDescriptor* t = storage.tables; t != nullptr; t = t->nextInDatabase) {
        layouts.push_back({t->tableId, t});
    }
    return layouts;
}

}  // namespace

void dbFileCheck::start() {
    std::lock_guard<std::mutex> lock(mutex);
    if (thread.joinable() || answer != Answer::none) return;
    stopping = false;
    thread = std::thread([this] { run(); });
}

void dbFileCheck::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
}

bool dbFileCheck::finished() {
    std::lock_guard<std::mutex> lock(mutex);
    return answer != Answer::none;
}

bool dbFileCheck::foundDamage() {
    std::lock_guard<std::mutex> lock(mutex);
    return answer == Answer::damaged;
}

dbFileCheck::Answer dbFileCheck::take(std::string& what) {
    std::unique_lock<std::mutex> lock(mutex);
    if (answer == Answer::none) {
        stopping = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !walking; });
    }
    what = problem;
    return answer;
}

bool dbFileCheck::yieldToWriter() {
    std::unique_lock<std::mutex> lock(mutex);
    // Also a walk between two tries for its lock: let go on, it could take
    // the lock before the writer asks for it, and the writer would wait.
    if (answer != Answer::none || !thread.joinable()) return false;
    stopping = true;
    changed.notify_all();
    changed.wait(lock, [this] { return !walking; });
    return answer == Answer::none;
}

void dbFileCheck::run() {
    setpriority(PRIO_PROCESS, dbThreadId(), walkNice);
    dbTransactionLocks& locks = *db.transactionLocks;
    locks.attachThread();
    // Walking from before the lock is tried to after it is given up: a
    // writer that stops the walk (yieldToWriter) then finds the lock free.
    struct Attempt {
        dbFileCheck& check;
        ~Attempt() {
            {
                std::lock_guard<std::mutex> lock(check.mutex);
                check.walking = false;
            }
            check.changed.notify_all();
        }
    };
    try {
        for (bool walked = false; !walked;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) break;
                walking = true;
            }
            {
                Attempt attempt{*this};
                if (locks.tryBeginShared()) {
                    walk();
                    walked = true;
                    locks.releaseLocks();
                }
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (!walked && changed.wait_for(lock, lockRetry, [this] { return stopping.load(); })) break;
        }
    } catch (const dbException&) {
        // A lock layer that failed: no answer, the first change walks.
    }
    locks.detachReader();
}

void dbFileCheck::walk() {
    // A file another process grew is mapped here at its new size (no writer
    // grows it while this lock is held; every mapping of the process is
    // made under one mutex, dbDatabase::mapCurrentVersion): walked at the
    // size mapped before, the objects past it would read as damage. An
    // owner that stays idle would otherwise leave the walk without an answer.
    dbDatabase::MappingFailure failure;
    if (!db.mapCurrentVersion(failure)) return;  // no answer: the first change walks
    if (dbFileCheckWalkHook != nullptr) dbFileCheckWalkHook(stopping);
    if (stopping) return;
    dbStorage& storage = dbStorageOf(db);
    // A writer that died is recovered here by the next writer when a process
    // of an access type that only reads took its lock over: until then the
    // committed state may hold what an earlier engine's insert wrote in place
    // (record_chains_check.h), so no answer (the first change, a writer,
    // recovers first and walks). No writer sets it while this lock is held.
    if (storage.monitor->recoveryPending) return;
    const char* found =
        dbCommittedFileProblem(storage.baseAddress, storage.file->getSize(), layoutsOf(storage), &stopping);
    // A walk stopped, or whose lock was revoked, answers nothing.
    if (found == dbWalkStopped || !db.transactionLocks->holdsShared()) return;
    // Reported as soon as found, as a read reports what it meets, and before
    // the answer is given: a program that notes reports of damage (to hold
    // its backups back) has heard of it by the time finished() says so, and
    // before any change is tried. The report's exception ends here.
    if (found != nullptr) {
        try {
            db.reportError(dbErrorCode::DeletedObject, found);
        } catch (const dbException&) {
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    answer = found == nullptr ? Answer::sound : Answer::damaged;
    problem = found == nullptr ? "" : found;
}

void dbStorage::checkBeforeFirstChange() {
    if (objectsChecked || !database()->isOpen()) return;
    std::string problem;
    dbFileCheck* background = database()->fileCheck.get();
    const dbFileCheck::Answer answer = background != nullptr ? background->take(problem) : dbFileCheck::Answer::none;
    if (answer == dbFileCheck::Answer::none) {
        const char* found = dbCommittedFileProblem(baseAddress, file->getSize(), layoutsOf(*this), nullptr);
        problem = found != nullptr ? found : "";
    }
    if (!problem.empty()) {
        reportError(dbErrorCode::DeletedObject, problem.c_str());
        throw dbException(dbErrorCode::NoError);  // a reporter that returns must not let the change go on
    }
    objectsChecked = true;
}

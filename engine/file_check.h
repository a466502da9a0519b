// The whole-file check of the committed state that a read-write open passes
// before its first change, and the thread that makes it in the background.
//
// The check (dbCommittedFileProblem) walks every object of the committed
// root: each lies whole inside the file, clear of both index areas, marked in
// use by the bitmap, no two bitmap pages sharing a byte; every table's record
// chain leads from its first row to its last in its row count, linked both
// ways, its last row linked to nothing, every record's texts and arrays
// inside it at the places its packing gives them, its size their end, its
// references naming 0, a record of their table or (where a removal leaves
// one) a free id, with no record of the index left that no chain reaches
// (record_chains_check.h says what is an orphan and what is not); and every
// hash, T-tree and R-tree index holds its own objects only and each record
// of its table once, where its key puts it (index_check.h). What it cannot
// tell is a value changed inside a record's own data that no index holds:
// the file has no checksums. Open itself checks records only to their
// headers: a start that only reads touches no record it does not read.
//
// Invariants
//  - Nothing is written into a file this check has not passed in this open:
//    the first change (dbStorage::checkBeforeFirstChange, which the allocator
//    calls before anything changes, under the exclusive lock) takes the
//    background answer when the walk has finished, and otherwise stops the
//    walk and makes it itself. Damage found either way refuses every change
//    of the open as DeletedObject ("Database file was corrupted: ...").
//  - A writer of this process never waits for the walk: a thread of the
//    database that asks for the exclusive lock while the walk runs stops it
//    first (yieldToWriter, dbDatabase::beginTransaction), and once it holds
//    the lock makes the check itself, as the first change would.
//  - The background walk reads one committed state: it holds the shared lock
//    from the first object to the last, so no writer of any process changes
//    the file, switches its roots or grows it meanwhile; readers go on
//    reading. It takes the lock only when it is free to take at once
//    (tryBeginShared), so it never queues in front of a writer and never
//    waits where close could not stop it; a writer of another process that
//    asks while it walks waits for its end, as for any reader's.
//  - A file another process has grown since this process last mapped it is
//    mapped by the walk itself, under its lock, so that the walk of an idle
//    owner answers too.
//  - A walk whose lock was revoked (a waiter with a finite lock wait
//    timeout), that was stopped, that could not map the grown file, or that
//    found a dead writer's recovery pending (record_chains_check.h: the
//    last row's next link), answers nothing; the first change then walks
//    itself.
//  - Damage the background walk finds is also reported at once
//    (dbDatabase::reportError on the walk's thread, its exception caught
//    there) before the walk gives its answer, so that a program noting
//    reports of damage knows of it once finished() says so, and before it
//    tries a change; the database's reportError must bear being called from
//    that thread.
//  - stop() returns only when the thread has ended: close and the database's
//    destructor call it while the image is still mapped and the lock layer
//    bound, after the closing thread has given up its own lock.
//
// What the check means per access type: read-write walks in the background
// once the program asks (start); concurrent update walks at its first change
// only, since every transaction of that type, a read too, holds the mutator
// section that would stop this process's own reads for the walk's length;
// read-only and concurrent read never change the file and never walk.
//
// Callers: start, stop and finished from the database's owner thread; take
// from the thread making the first change; yieldToWriter from any thread of
// the database asking for the exclusive lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/record_chains_check.h"

class dbDatabase;

// Tests only (null otherwise): called by the background walk once it holds
// its lock, before it reads the image, with the flag that stops the walk; a
// test makes the walk last as long as it likes by waiting in it.
extern void (*dbFileCheckWalkHook)(const std::atomic<bool>& stopping);

// Null when the committed root of the image mapped at base, fileSize bytes,
// passes the check above, the records of the tables in `layouts` checked
// against their plans; else what is wrong ("Database file was corrupted:
// ..."), or dbWalkStopped (record_chains_check.h) once `stop` (when not null)
// was set. The caller holds a lock under which the committed root does not
// change.
const char* dbCommittedFileProblem(const char* base, uint64_t fileSize, const std::vector<dbTableLayout>& layouts,
                                   const std::atomic<bool>* stop);

class dbFileCheck {
public:
    explicit dbFileCheck(dbDatabase& db) : db(db) {}
    ~dbFileCheck() { stop(); }
    dbFileCheck(const dbFileCheck&) = delete;
    dbFileCheck& operator=(const dbFileCheck&) = delete;

    // Starts the walk on a thread of its own; nothing when one was started.
    void start();
    // Stops the walk and waits for the thread's end.
    void stop();
    // True once the walk has an answer (sound or damaged).
    bool finished();
    // True once the walk's answer is damaged.
    bool foundDamage();

    enum class Answer { none, sound, damaged };
    // The walk's answer, with what is wrong when damaged. Without one the
    // walk is stopped, and this returns once it no longer reads the image:
    // none, and the caller walks itself.
    Answer take(std::string& problem);
    // For a writer of this process about to ask for the exclusive lock: a
    // walk started and without an answer (walking, or between two tries for
    // its lock) is stopped, and this returns once it holds no lock. True
    // when the walk has no answer: the writer makes the check itself once
    // it holds its lock.
    bool yieldToWriter();

private:
    void run();
    // The walk, under the shared lock this thread holds; sets the answer
    // unless stopped.
    void walk();

    dbDatabase& db;
    std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    std::atomic<bool> stopping{false};
    bool walking = false;  // trying for the shared lock, or holding it
    Answer answer = Answer::none;
    std::string problem;
    std::thread thread;
};

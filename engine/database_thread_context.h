// dbDatabaseThreadContext: one thread's transaction state for one database —
// the locks it holds, the cursors it has open, its query compiler.
//
// Invariants
//  - readAccess and writeAccess are never both set; a thread that holds no
//    lock has neither. mutatorLocked is set only under the access type that
//    serialises writers of several processes (concurrent update).
//  - Every cursor in `cursors` belongs to this thread; ending the thread's
//    transaction (commit, rollback, releasing the locks) takes each out of
//    the list and resets it, unless the commit is delayed (the cursors stay
//    with their thread until the delayed commit is taken back or done).
//  - The context lives in the database's context list and in the thread's
//    context slot from attachThread to detachThread or close; while
//    commitDelayed is set the delayed-commit thread may use it, and
//    removeWhenCommitted asks that thread to delete it afterwards.
//
// Callers: the owning thread, and the delayed-commit thread for a context
// handed to it; the context has no lock of its own.
#pragma once

#include <cstdint>

#include "engine/l2list.h"
#include "engine/query_compiler.h"

// The link of an open cursor in its thread's context. A cursor derives from
// it, links itself while it has a selection, and is reset when the
// transaction ends.
class dbCursorLink : public dbL2List {
public:
    // Called after the cursor has left the list: empty the selection and
    // stand on no record.
    virtual void resetAtTransactionEnd() = 0;
    // In some context's list (an element out of every list points at itself).
    bool isLinked() const { return next != this; }

protected:
    ~dbCursorLink() = default;
};

class dbDatabaseThreadContext : public dbL2List {  // the link in the database's list
public:
    dbDatabaseThreadContext();
    ~dbDatabaseThreadContext();

    int32_t readAccess = 0;            // holds the shared lock
    int32_t writeAccess = 0;           // holds the exclusive lock
    int32_t commitCountAtRelease = 0;  // the monitor's commitCount when it last released its locks
    int32_t mutatorLocked = 0;         // holds the mutator critical section
    int32_t wantsWrite = 0;            // asked for the exclusive lock in this transaction
    int32_t lockEntry = -1;            // its ledger entry since it last claimed a lock
    dbL2List cursors;                  // dbCursorLink elements
    dbQueryCompiler compiler;
    uint32_t threadId;
    bool commitDelayed = false;
    bool removeWhenCommitted = false;

    bool holdsLock() const { return readAccess || writeAccess; }
    void addCursor(dbCursorLink* cursor) {
        cursor->unlink();
        cursors.link(cursor);
    }
    // Takes every cursor out of the list and resets it.
    void resetCursors();
};

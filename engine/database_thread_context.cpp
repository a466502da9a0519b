#include "engine/database_thread_context.h"

#include "engine/thread.h"

dbDatabaseThreadContext::dbDatabaseThreadContext() : threadId(dbThreadId()) {}

dbDatabaseThreadContext::~dbDatabaseThreadContext() {
    // Cursors outlive a deleted context only by mistake; leave them unlinked
    // rather than pointing into freed memory.
    while (!cursors.isEmpty()) cursors.next->unlink();
}

void dbDatabaseThreadContext::resetCursors() {
    while (!cursors.isEmpty()) {
        auto* cursor = static_cast<dbCursorLink*>(cursors.next);
        cursor->unlink();
        cursor->resetAtTransactionEnd();
    }
}

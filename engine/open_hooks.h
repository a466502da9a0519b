// dbOpenHooks: the operations of other engine modules that open, close and
// commit call while those modules are still being joined to the database
// object: giving a thread its context, writing the table of tables into a new
// file, loading the schema and ending a thread's transaction.
//
// A null createMetatable or loadSchema is the engine's own operation
// (schema_load.h); tests may put another in its place. A null attachThread
// or detachThread is a step with nothing to do.
//
// Callers: open, close, commit and rollback on the calling thread.
#pragma once

#include "engine/file_header.h"

class dbDatabase;

struct dbOpenHooks {
    // Writes the Metatable row as object 1 into the working index of a new
    // file (the image is mapped, nothing of it is committed yet).
    void (*createMetatable)(dbDatabase& db) = nullptr;
    // Binds the registered descriptors to their rows; runs in a transaction
    // and commits. False: the open fails (the reason is already reported).
    bool (*loadSchema)(dbDatabase& db, bool firstOpener) = nullptr;
    void (*attachThread)(dbDatabase& db) = nullptr;
    // bit 1: commit the thread's work first; bit 2: delete its context.
    void (*detachThread)(dbDatabase& db, int flags) = nullptr;
};

extern dbOpenHooks dbOpenHookTable;

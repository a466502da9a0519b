// dbOpenHooks: the two schema steps of open that a test may replace: writing
// the table of tables into a new file and loading the schema.
//
// A null hook is the engine's own operation (schema_load.h).
//
// Callers: open, on the opening thread.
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
};

extern dbOpenHooks dbOpenHookTable;

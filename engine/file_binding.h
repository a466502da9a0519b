// dbFileBinding: one database file, one lock file, whatever names them.
//
// The lock file is found through the database file's path (named_objects.h).
// A symbolic link or another spelling of the path resolves to the same one,
// but two hard links of one file (or one file renamed while it is open, or a
// folder mounted at a second place) name two lock files, and a file put in
// place of one that a process still has open finds that process's lock file.
// Either way the processes of one file would keep two sets of locks and two
// monitors (two writers at once damage it), or those of two files one (a
// process would take another file's monitor, roots and size for its own).
// So the lock file and the database file are bound to each other:
//
//  - Every process that has the database open holds, shared and until it
//    detaches, the binding byte (LockFile::bindingByteBase + key) of the
//    database file's inode number on the lock file, and the binding byte of
//    the lock file's inode number on the database file itself.
//  - An opener takes both and then looks: a binding byte of another key held
//    on the lock file means another file is open through this lock file; one
//    held on the database file, that the file is open through another lock
//    file (another name). Either refuses the open, before it has decided
//    anything or touched the shared segment; the refused opener drops both.
//  - On the lock file the opener holds the start-up gate, so nobody binds
//    meanwhile. On the database file two openers through two names hold two
//    gates, but each holds its byte before it looks: of two that overlap the
//    one that looks last sees the other's (both may see each other and both
//    be refused; neither goes on unseen).
//
// So every process alive that has one file open shares one lock file, and
// with it the locks, the access-type rule and the monitor; a second name is
// refused while the first is open, and opens once nobody has the file open.
//
// The bytes are open-file-description locks, far past the end of any
// database (keys are inode numbers modulo 2^62): they touch no data and no
// other lock, the kernel drops them with their holder however it dies, and
// nothing is written into either file, so a lock file left by an older build
// binds nothing.
//
// Callers: dbNamedObjects::attach, holding the lock file's start-up gate.
#pragma once

#include <cstdint>

#include "engine/lock_file.h"

class dbFileBinding {
public:
    // bind's refusals: the database file is open through another lock file
    // (another name); the lock file is in use for another database file (the
    // name was given to another file, or its file removed, while the old one
    // is open).
    static constexpr int openThroughAnotherName = -2;
    static constexpr int nameOfAnotherOpenFile = -3;

    dbFileBinding() : fd(-1) {}
    ~dbFileBinding() { release(); }
    dbFileBinding(const dbFileBinding&) = delete;
    dbFileBinding& operator=(const dbFileBinding&) = delete;

    // Binds the open lock file and the database file its name names; a
    // missing file is created empty (mode 0600) when `mayCreate`, as the
    // open would create it, so that it is bound before anything is laid out
    // in it. Returns 0, a refusal above, or the system's error number. A
    // name that names nothing this process can open as a file (missing
    // under a read-only type, unreadable, a folder) binds nothing and
    // answers 0: the open of the file itself refuses it.
    int bind(LockFile& lockFile, const char* databaseFileName, bool mayCreate);
    // Drops the database file's byte (the lock file's goes with the lock file).
    void release();

private:
    int fd;  // the database file, read-only, held for its byte
};

// dbSharedMemory: a named block of memory that every process opening the same
// name maps read-write (POSIX shared memory, /dev/shm).
//
// Invariants
//  - The object is created with mode 0600 and used only when it belongs to
//    the calling user and nobody else may open it: it holds lock state of a
//    database whose file holds payees, amounts and the password hash.
//  - The block is at least the size asked for; a smaller existing block is
//    grown (new bytes read as zero), a larger one keeps its size.
//  - Unlike a Windows section the name outlives every process that used it;
//    the caller decides when its contents are stale (named_objects.h) and
//    when the name is removed.
#pragma once

#include <cstddef>

class dbSharedMemory {
public:
    dbSharedMemory() : address(nullptr), size(0) {}
    ~dbSharedMemory() { close(); }
    dbSharedMemory(const dbSharedMemory&) = delete;
    dbSharedMemory& operator=(const dbSharedMemory&) = delete;

    // Creates or opens the block `name` ("/..." without further slashes) and
    // maps all of it. Returns 0 or the system's error number.
    int open(const char* name, size_t minimumSize);
    void* get() const { return address; }
    size_t getSize() const { return size; }
    void close();
    // Removes the name; processes that have it mapped keep their mapping.
    static int remove(const char* name);

private:
    void* address;
    size_t size;
};

// dbSharedMemory: the first bytes of an open file mapped shared, so that every
// process that maps the same file reads and writes the same memory.
//
// Invariants
//  - The mapping covers bytes the file holds: the caller sizes the file first
//    (LockFile::reserve), so touching the memory never meets a hole that a
//    full disk could not fill (SIGBUS).
//  - The memory lives as long as the file; what in it is stale is the
//    caller's decision (named_objects.h). Unmapping leaves the contents.
#pragma once

#include <cstddef>

class dbSharedMemory {
public:
    dbSharedMemory() : address(nullptr), size(0) {}
    ~dbSharedMemory() { close(); }
    dbSharedMemory(const dbSharedMemory&) = delete;
    dbSharedMemory& operator=(const dbSharedMemory&) = delete;

    // Maps bytes [0, bytes) of the open file fd read-write and shared. The
    // descriptor may be closed afterwards. Returns 0 or the system's error
    // number.
    int open(int fd, size_t bytes);
    void* get() const { return address; }
    size_t getSize() const { return size; }
    void close();

private:
    void* address;
    size_t size;
};

/*
 * Maps a file's first bytes into this process; opening again drops the earlier mapping first, so a
 * failed open leaves none.
 */
#include "engine/shared_memory.h"

#include <sys/mman.h>
#include <cerrno>

int dbSharedMemory::open(int fd, size_t bytes) {
    close();
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return errno;
    address = p;
    size = bytes;
    return 0;
}

void dbSharedMemory::close() {
    if (address != nullptr) munmap(address, size);
    address = nullptr;
    size = 0;
}

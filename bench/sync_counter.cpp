// The program defines these C library functions itself, so every call in the
// process, the shared libraries' ones included, arrives here first.
#include "bench/sync_counter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<uint64_t> syncCalls{0};
std::atomic<bool> syncSuppressed{false};

template <class Function>
Function realFunction(const char* name) {
    // RTLD_NEXT searches the objects after this one, which finds the C library's function. A plain
    // lookup by name could return the replacement below and make it call itself.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace syncCounter {

// The total since the process started, suppressed calls included. Callers take the difference of
// two readings.
uint64_t calls() { return syncCalls.load(); }
void setSuppressed(bool suppressed) { syncSuppressed = suppressed; }

}  // namespace syncCounter

extern "C" {

int fsync(int fd) {
    static auto real = realFunction<int (*)(int)>("fsync");
    ++syncCalls;
    return syncSuppressed ? 0 : real(fd);
}

int fdatasync(int fd) {
    static auto real = realFunction<int (*)(int)>("fdatasync");
    ++syncCalls;
    return syncSuppressed ? 0 : real(fd);
}

int msync(void* address, size_t length, int flags) {
    static auto real = realFunction<int (*)(void*, size_t, int)>("msync");
    // Without MS_SYNC the call does not wait for the data to be written, so it is passed on
    // uncounted, even while syncs are suppressed.
    if (!(flags & MS_SYNC)) return real(address, length, flags);
    ++syncCalls;
    return syncSuppressed ? 0 : real(address, length, flags);
}

int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
    static auto real = realFunction<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    ++syncCalls;
    return syncSuppressed ? 0 : real(fd, offset, bytes, flags);
}

}  // extern "C"

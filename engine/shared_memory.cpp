#include "engine/shared_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int dbSharedMemory::open(const char* name, size_t minimumSize) {
    close();
    int fd;
    do {
        fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st;
    int rc = 0;
    if (fstat(fd, &st) != 0) {
        rc = errno;
    } else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        rc = EACCES;  // planted by another user, or readable by others
    } else if (size_t(st.st_size) < minimumSize && ftruncate(fd, off_t(minimumSize)) != 0) {
        rc = errno;
    }
    size_t mapped = size_t(st.st_size) < minimumSize ? minimumSize : size_t(st.st_size);
    if (rc == 0) {
        void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            rc = errno;
        } else {
            address = p;
            size = mapped;
        }
    }
    ::close(fd);
    return rc;
}

void dbSharedMemory::close() {
    if (address != nullptr) munmap(address, size);
    address = nullptr;
    size = 0;
}

int dbSharedMemory::remove(const char* name) { return shm_unlink(name) == 0 ? 0 : errno; }

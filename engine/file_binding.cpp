/*
 * Ties a lock file and a database file together through lock bytes keyed by each other's inode
 * number. bind drops any earlier binding, takes both bytes and only then looks for foreign ones.
 * The descriptor it keeps carries the database file's byte until release.
 */
#include "engine/file_binding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Read-only is all a shared lock needs; never blocks on a fifo.
int openForBinding(const char* path, int extraFlags) {
    int f;
    do {
        // Without O_CLOEXEC a program started by exec would inherit the descriptor and keep the
        // byte held after release.
        f = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags, 0600);
    } while (f < 0 && errno == EINTR);
    return f;
}

}  // namespace

int dbFileBinding::bind(LockFile& lockFile, const char* databaseFileName, bool mayCreate) {
    release();
    uint64_t device = 0, lockKey = 0;
    if (int rc = lockFile.identity(device, lockKey); rc != 0) return rc;
    lockKey &= LockFile::bindingKeyMask;
    int f = openForBinding(databaseFileName, 0);
    if (f < 0 && errno == ENOENT) {
        // Whoever holds a binding byte here has a removed file open.
        if (lockFile.anyBindingHeld()) return nameOfAnotherOpenFile;
        // Without O_EXCL, a file created since the first open is simply opened.
        if (mayCreate) f = openForBinding(databaseFileName, O_CREAT);
    }
    if (f < 0) return 0;
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(f);
        return 0;
    }
    fd = f;
    const uint64_t fileKey = uint64_t(st.st_ino) & LockFile::bindingKeyMask;
    // From here on a failure or refusal leaves fd open until release, the next bind or
    // destruction.
    if (int rc = lockFile.holdBinding(fileKey); rc != 0) return rc;
    if (int rc = LockFile::holdBinding(fd, lockKey); rc != 0) return rc;
    if (lockFile.otherBindingHeld(fileKey)) return nameOfAnotherOpenFile;
    if (LockFile::otherBindingHeld(fd, lockKey)) return openThroughAnotherName;
    return 0;
}

void dbFileBinding::release() {
    if (fd >= 0) ::close(fd);  // drops its binding byte
    fd = -1;
}

/*
 * Turns questions about other processes into byte-range locks on one descriptor. The hold, take
 * and release methods go through lockRange, which sets a lock, and the questions about others
 * through rangeHeldByOthers, which only probes. Since a probe sees other descriptions' locks
 * alone, a process may ask while holding the same byte itself. The object must be open before any
 * lock call.
 */
#include "engine/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "engine/sync.h"

int LockFile::open(const char* path) {
    // Reopening gives up the former descriptor and its locks even when the new open then fails.
    close();
    int f;
    do {
        f = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (f < 0 && errno == EINTR);
    if (f < 0) return errno;
    struct stat st;
    // Asked of the open descriptor, not the path, so the file checked is the file used even if the
    // path is replaced meanwhile.
    int rc = fstat(f, &st) != 0 ? errno : st.st_uid != geteuid() ? EACCES : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (rc != 0) {
        ::close(f);
        return rc;
    }
    fd = f;
    return 0;
}

void LockFile::close() {
    if (fd >= 0) ::close(fd);  // drops every lock of this description
    fd = -1;
}

int LockFile::lockRange(int fd, short type, int64_t offset, int64_t length, bool wait) {
    // Zeroed because the F_OFD_ commands demand l_pid 0 and fail with EINVAL otherwise.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

bool LockFile::rangeHeldByOthers(int fd, int64_t offset, int64_t length) {
    // A write lock conflicts with every lock of another description, and
    // with none of this one's.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    dbSyncCheck(fcntl(fd, F_OFD_GETLK, &lock) == 0);
    // The kernel sets l_type to F_UNLCK when nothing conflicts; else it describes one conflicting
    // lock.
    return lock.l_type != F_UNLCK;
}

bool LockFile::otherBindingHeld(int fd, uint64_t key) {
    if (key > bindingKeyMask) return rangeHeldByOthers(fd, bindingByteBase, 0);
    // Others that hold the byte of `key` itself share it: only the ranges
    // on either side tell of another key.
    const int64_t own = bindingByteBase + int64_t(key);
    // For key 5 the ranges are base to base + 4, and base + 6 onwards. Key 0 must skip the first:
    // its length would be 0, which means up to the largest offset and would take in the key's own
    // byte.
    return (key > 0 && rangeHeldByOthers(fd, bindingByteBase, int64_t(key))) || rangeHeldByOthers(fd, own + 1, 0);
}

int LockFile::lockGate() { return setLock(F_WRLCK, gateByte, true); }
void LockFile::unlockGate() { setLock(F_UNLCK, gateByte, false); }

bool LockFile::takePresenceExclusive() {
    int rc = setLock(F_WRLCK, presenceByte, false);
    // Only EAGAIN and EACCES mean that another holds the byte; other errors must not pass for that
    // answer.
    dbSyncCheck(rc == 0 || rc == EAGAIN || rc == EACCES);
    return rc == 0;
}

int LockFile::holdPresenceShared() { return setLock(F_RDLCK, presenceByte, true); }
void LockFile::releasePresence() { setLock(F_UNLCK, presenceByte, false); }
bool LockFile::othersPresent() const { return heldByOthers(presenceByte); }

int LockFile::holdAccess(int type) { return setLock(F_RDLCK, accessByteBase + type, false); }
bool LockFile::accessHeldByOthers(int type) const { return heldByOthers(accessByteBase + type); }

int LockFile::holdClient(int32_t client) { return setLock(F_WRLCK, clientByteBase + uint32_t(client), false); }
void LockFile::releaseClient(int32_t client) { setLock(F_UNLCK, clientByteBase + uint32_t(client), false); }
bool LockFile::clientAlive(int32_t client) const { return heldByOthers(clientByteBase + uint32_t(client)); }

int LockFile::holdBinding(int fd, uint64_t key) {
    return lockRange(fd, F_RDLCK, bindingByteBase + int64_t(key & bindingKeyMask), 1, false);
}

int LockFile::holdBinding(uint64_t key) { return holdBinding(fd, key); }
bool LockFile::otherBindingHeld(uint64_t key) const { return otherBindingHeld(fd, key & bindingKeyMask); }
bool LockFile::anyBindingHeld() const { return otherBindingHeld(fd, ~uint64_t(0)); }

int LockFile::identity(uint64_t& device, uint64_t& inode) const {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    device = st.st_dev;
    inode = st.st_ino;
    return 0;
}

int LockFile::reserve(uint64_t bytes) {
    // Truncation comes first because posix_fallocate can only lengthen a file, never cut it to the
    // exact size.
    if (ftruncate(fd, off_t(bytes)) != 0) return errno;
    int rc;
    do {
        // Returns its error number directly, so the loop tests rc and not errno.
        rc = posix_fallocate(fd, 0, off_t(bytes));
    } while (rc == EINTR);
    return rc;
}

int64_t LockFile::size() const {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

#include "engine/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/error.h"
#include "engine/file_header.h"

namespace {

constexpr size_t readChunkBytes = 16 * 1024 * 1024;

int lastError() { return errno != 0 ? errno : -1; }

size_t roundUpToPage(size_t size) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

char* copyText(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}

// Faults on the image read no more than the page they need. With read-ahead
// the page cache fills with large folios, and the first store into one
// dirties the whole folio (up to hundreds of kilobytes), which the next
// flush then writes: a commit that changes a few pages of a large image
// would write megabytes. Page-sized folios keep a flush to the pages stored
// into.
void keepFoliosSmall(char* start, size_t length) {
    // Only a hint: without it commits are slower, never wrong.
    (void)madvise(start, length, MADV_RANDOM);
}

// Starts reading a file's bytes into the page cache. A WILLNEED request fills
// it with page-sized folios (only the adaptive read-ahead of faults makes
// large ones). With random access advised, each first touch of a page of the
// image would otherwise wait for a read of its own: opening a large database
// would take seconds instead of one pass over the file. Only a hint.
void readAhead(int fd, size_t size) {
    // A request larger than the device's read-ahead window is cut to it;
    // 128 KB is the smallest usual window.
    constexpr size_t chunk = 128 * 1024;
    for (size_t pos = 0; pos < size; pos += chunk) {
        (void)posix_fadvise(fd, off_t(pos), off_t(std::min(chunk, size - pos)), POSIX_FADV_WILLNEED);
    }
}

// Writes all `size` bytes at `offset`, resuming after short writes and
// signals; `done` counts the bytes written even when an error ends it.
int writeFully(int fd, const void* data, size_t size, off_t offset, size_t& done) {
    const char* p = static_cast<const char*>(data);
    done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, p + done, size - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return EIO;  // no progress: never spin
        done += size_t(n);
    }
    return 0;
}

int openRetrying(const char* path, int oflags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, oflags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

dbFile::dbFile()
    : fd(-1),
      mappingName(nullptr),
      base(nullptr),
      mappedSize(0),
      reservedSize(0),
      flags(0),
      position(0),
      pathForDelete(nullptr) {}

dbFile::~dbFile() {
    // The engine closes explicitly; this only keeps an object that was never
    // closed from leaking its address range and descriptor.
    releaseAll();
}

size_t dbFile::reservationSize() { return sizeof(void*) >= 8 ? size_t(dbMaxFileSize) : size_t(256) << 20; }

int dbFile::reserve() {
    reservedSize = reservationSize();
    void* p = mmap(nullptr, reservedSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        reservedSize = 0;
        return lastError();
    }
    base = static_cast<char*>(p);
    return 0;
}

// Maps the first `size` bytes of the image at base, adding the pages beyond
// the current mapping; pages beyond the new size go back to the inaccessible
// reservation.
int dbFile::mapImage(size_t size) {
    if (size > reservedSize) return ENOMEM;
    size_t newPages = roundUpToPage(size);
    size_t oldPages = roundUpToPage(mappedSize);
    // Only the pages not mapped yet are mapped: mapping the whole range again
    // would drop the page table entries of the whole image, and every page
    // would fault in anew after each growth.
    if (newPages > oldPages) {
        int prot = (flags & read_only) ? PROT_READ : PROT_READ | PROT_WRITE;
        int mapFlags = MAP_SHARED | MAP_FIXED | ((flags & ram_file) ? MAP_ANONYMOUS : 0);
        void* p = mmap(base + oldPages, newPages - oldPages, prot, mapFlags, (flags & ram_file) ? -1 : fd,
                       (flags & ram_file) ? 0 : off_t(oldPages));
        if (p == MAP_FAILED) return lastError();
        if (!(flags & ram_file)) keepFoliosSmall(base + oldPages, newPages - oldPages);
    }
    if (newPages < oldPages) {
        void* p = mmap(base + newPages, oldPages - newPages, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED) return lastError();
    }
    mappedSize = size;
    return 0;
}

// Allocates real blocks up to `size`: a hole would turn a full disk into
// SIGBUS at the first store into it.
int dbFile::growFile(size_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return lastError();
    if (size_t(st.st_size) >= size) return 0;
    int rc;
    do {
        rc = posix_fallocate(fd, st.st_size, off_t(size - st.st_size));
    } while (rc == EINTR);
    if (rc != 0) {
        // Some file systems leave a partly grown file behind.
        if (ftruncate(fd, st.st_size) != 0) { /* the old size was mapped; keep going */
        }
        return rc;
    }
    return 0;
}

void dbFile::setMappingName(const char* name) {
    free(mappingName);
    mappingName = copyText(name);
}

void dbFile::releaseAll() {
    free(mappingName);
    mappingName = nullptr;
    if (base != nullptr) munmap(base, reservedSize);
    base = nullptr;
    mappedSize = reservedSize = 0;
    if (fd >= 0) ::close(fd);
    fd = -1;
    free(pathForDelete);
    pathForDelete = nullptr;
    free(namedPath);
    namedPath = nullptr;
}

int dbFile::open(const char* fileName, const char* mapName, int openFlags, size_t initialSize) {
    flags = openFlags;
    position = 0;
    if ((flags & ram_file) || strcmp(fileName, "/dev/zero") == 0) {
        flags |= ram_file;
        int rc = reserve();
        if (rc == 0) rc = mapImage(initialSize);
        if (rc != 0) releaseAll();
        return rc;
    }
    int oflags = O_CLOEXEC | ((flags & read_only) ? O_RDONLY : O_RDWR | O_CREAT);
    if (flags & write_through) oflags |= O_DSYNC;
    fd = openRetrying(fileName, oflags, 0600);
    if (fd < 0) return lastError();
    posix_fadvise(fd, 0, 0, (flags & sequential) ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
    if (flags & delete_on_close) pathForDelete = copyText(fileName);
    lostError = 0;
    std::error_code absoluteError;
    const std::filesystem::path named = std::filesystem::absolute(fileName, absoluteError);
    free(namedPath);
    namedPath = absoluteError ? nullptr : copyText(named.c_str());
    touch();  // a file that cannot be touched is still usable

    struct stat st;
    if (fstat(fd, &st) != 0) {
        int rc = lastError();
        releaseAll();
        return rc;
    }
    if (uint64_t(st.st_size) >= dbMaxFileSize) {
        releaseAll();
        dbCheck(false);
    }
    size_t size = size_t(st.st_size);
    if (!(flags & read_only) && size == 0) size = initialSize;
    setMappingName(mapName);

    int rc = reserve();
    if (rc == 0 && !(flags & read_only)) rc = growFile(size);
    if (rc == 0) rc = mapImage(size);
    if (rc == 0) readAhead(fd, size_t(st.st_size));
    if (rc != 0) releaseAll();
    return rc;
}

int dbFile::setSize(size_t newSize, const char* newMappingName, bool zero) {
    // New bytes come from posix_fallocate and read as zero whenever this call
    // grows the file; bytes that another process already added are kept, as
    // its mapping of the same version already holds them. `zero` asks for
    // nothing more.
    (void)zero;
    dbCheck(!(flags & ram_file));
    struct stat st;
    if (fstat(fd, &st) != 0) return lastError();
    if (flags & read_only) {
        // A reader follows a file that a writer grew; it never grows one.
        if (size_t(st.st_size) < newSize) return EACCES;
        if (int rc = mapImage(newSize); rc != 0) return rc;
        setMappingName(newMappingName);
        return 0;
    }
    size_t oldSize = mappedSize;
    int rc = growFile(newSize);
    if (rc == 0) rc = mapImage(newSize);
    if (rc != 0) {
        if (size_t(st.st_size) < newSize && ftruncate(fd, st.st_size) != 0) { /* keep old map */
        }
        mapImage(oldSize);  // the old range must stay usable for the caller
        return rc;
    }
    setMappingName(newMappingName);
    return 0;
}

void (*dbFlushHook)(dbFile& file) = nullptr;

int dbFile::flush() {
    if (dbFlushHook != nullptr && !(flags & ram_file) && base != nullptr) dbFlushHook(*this);
    if (flags & (no_sync | ram_file)) return 0;
    // One fdatasync covers the image: on Linux the shared mapping's dirty
    // pages are the file's page cache pages, and msync(MS_SYNC) would only
    // run the same data sync over the mapped range first, doubling the cost
    // of every flush (a commit makes two).
    if (fd >= 0 && fdatasync(fd) != 0) return lastError();
    return 0;
}

int dbFile::writeImage(size_t offset, const void* data, size_t size) {
    if (fd < 0 || (flags & (ram_file | read_only))) return EBADF;
    if (offset > mappedSize || size > mappedSize - offset) return EINVAL;
    size_t done = 0;
    return writeFully(fd, data, size, off_t(offset), done);
}

int dbFile::prepareStores(size_t offset, size_t size) {
    if ((flags & (ram_file | read_only)) || size == 0) return 0;
    if (offset > mappedSize || size > mappedSize - offset) return EINVAL;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t start = offset / page * page;
    // A kernel without MADV_POPULATE_WRITE refuses it; the stores then fault.
    if (madvise(base + start, roundUpToPage(offset + size) - start, MADV_POPULATE_WRITE) != 0) {
        return lastError();
    }
    return 0;
}

int dbFile::close() {
    int rc = 0;
    free(mappingName);
    mappingName = nullptr;
    if (base != nullptr && munmap(base, reservedSize) != 0) rc = lastError();
    base = nullptr;
    mappedSize = reservedSize = 0;
    if (fd >= 0 && ::close(fd) != 0 && rc == 0) rc = lastError();
    fd = -1;
    if (pathForDelete != nullptr) {
        if (unlink(pathForDelete) != 0 && rc == 0) rc = lastError();
        free(pathForDelete);
        pathForDelete = nullptr;
    }
    free(namedPath);
    namedPath = nullptr;
    return rc;
}

// Every commit asks this, so it asks for the file's identity and link count
// only, never its times: a stat that reads a file's change time makes the
// kernel stamp the next change with a fine-grained time, so each commit's
// stores would change the inode and each of its flushes would write the
// inode's block beside the data (a second disk write per sync; with the
// times left unread, writes within one clock tick leave the inode as it is).
int dbFile::checkStillNamed() {
    if (lostError != 0 || namedPath == nullptr || fd < 0) return lostError;
    struct statx opened, named;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_NLINK, &opened) != 0) return 0;
    if (statx(AT_FDCWD, namedPath, 0, STATX_INO, &named) == 0) {
        if (named.stx_dev_major != opened.stx_dev_major || named.stx_dev_minor != opened.stx_dev_minor ||
            named.stx_ino != opened.stx_ino) {
            lostError = ESTALE;
        }
    } else if (errno == ENOENT || errno == ENOTDIR) {
        lostError = ENOENT;
    }
    // A folder this process may no longer look into says nothing about the
    // file; a file with no link left is gone wherever its name is.
    if (lostError == 0 && opened.stx_nlink == 0) lostError = ENOENT;
    return lostError;
}

int dbFile::create(const char* fileName, int createFlags) {
    dbCheck(!(createFlags & ram_file) && strcmp(fileName, "/dev/zero") != 0);
    flags = createFlags;
    position = 0;
    int oflags = O_CLOEXEC | O_WRONLY | O_CREAT | O_TRUNC;
    if (flags & write_through) oflags |= O_DSYNC;
    fd = openRetrying(fileName, oflags, 0600);
    if (fd < 0) return lastError();
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & delete_on_close) pathForDelete = copyText(fileName);
    return 0;
}

int dbFile::write(const void* buffer, size_t& writtenBytes, size_t size) {
    dbCheck(!(flags & ram_file));
    writtenBytes = 0;
    size_t done = 0;
    if (int rc = writeFully(fd, buffer, size, position, done); rc != 0) return rc;
    if (flags & no_buffering) {
        // Written blocks are not kept in the page cache: the archives this
        // writes are read back only on a restore.
        if (fdatasync(fd) != 0) return lastError();
        posix_fadvise(fd, position, off_t(size), POSIX_FADV_DONTNEED);
    }
    position += off_t(done);
    writtenBytes = done;
    return 0;
}

int dbFile::read(void* buffer, size_t& readBytes, size_t size) {
    dbCheck(!(flags & ram_file));
    readBytes = 0;
    char* p = static_cast<char*>(buffer);
    while (size > 0) {
        size_t chunk = size < readChunkBytes ? size : readChunkBytes;
        ssize_t n = pread(fd, p, chunk, position);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        position += off_t(n);
        readBytes += size_t(n);
        if (size_t(n) < chunk) break;
        p += n;
        size -= size_t(n);
    }
    return 0;
}

bool dbFile::writeAll(const void* buffer, size_t size) {
    size_t written = 0;
    return write(buffer, written, size) == 0 && written == size;
}

int dbFile::touch() {
    if (fd < 0) return EBADF;
    return futimens(fd, nullptr) == 0 ? 0 : lastError();
}

// dbFile: the database file and its memory-mapped image, plus plain
// sequential reading and writing of other files (backup archives).
//
// Invariants
//  - The image is mapped MAP_SHARED into one address range reserved at open
//    (PROT_NONE, large enough for the largest file), so growing or shrinking
//    the mapping never moves getBase(): pointers into the image stay valid
//    across setSize. Every process that maps the same file sees the same bytes
//    through the page cache; the mapping name is kept only to tell versions
//    apart (the shared monitor carries the current version and size).
//  - The file is grown with posix_fallocate before the larger mapping is made,
//    so a full disk is an error number (ENOSPC) here and never a SIGBUS when
//    the image is touched. New bytes read as zero.
//  - The mapped image is advised for random access (MADV_RANDOM): its page
//    cache holds page-sized folios, so a flush writes only the pages stored
//    into, not whole large folios around them. Open starts reading an
//    existing file's bytes ahead, as the advice turns off read-ahead.
//  - Every operation returns 0 or the system's error number; turning numbers
//    into engine errors is the caller's business. Only the 4 GB size limit and
//    misuse on an anonymous image throw (dbCheck, NoError).
//  - Files are created with mode 0600: the database holds payees, amounts and
//    the password hash.
//
// Concurrency: a dbFile belongs to one database object and is used under that
// database's locks; it has no lock of its own.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

class dbFile;

// Called at the start of every flush of a mapped file, with the image as the
// flush is about to make it durable; tests set it to record what changed
// between two flushes (a power cut can leave any part of that on disk).
// Null otherwise.
extern void (*dbFlushHook)(dbFile& file);

class dbFile {
public:
    enum Flags {
        read_only = 0x001,
        sequential = 0x004,
        no_buffering = 0x008,
        no_sync = 0x010,
        write_through = 0x040,
        delete_on_close = 0x080,
        ram_file = 0x100,  // anonymous image, no file at all
    };

    dbFile();
    virtual ~dbFile();  // does not close: call close()
    dbFile(const dbFile&) = delete;
    dbFile& operator=(const dbFile&) = delete;

    // Creates or truncates a file for sequential writing; no mapping.
    virtual int create(const char* fileName, int flags = 0);
    // Opens (read-write: creating when missing) and maps the whole file; an
    // empty writable file is given initialSize bytes of zeros. The file name
    // "/dev/zero" or flag ram_file maps initialSize anonymous bytes instead.
    virtual int open(const char* fileName, const char* mappingName, int flags, size_t initialSize);
    virtual void* getBase() { return base; }
    virtual size_t getSize() { return mappedSize; }
    // Maps newSize bytes (growing the file first when needed) at the same base.
    // On failure the old mapping stays in place and the old size is kept. A
    // read-only image only maps what the file already holds (EACCES when it
    // would have to grow).
    virtual int setSize(size_t newSize, const char* newMappingName, bool zero = true);
    // Writes the whole mapped view and the file's data to disk.
    virtual int flush();
    // Writes `size` bytes at `offset` of the mapped image through the file
    // descriptor. The bytes land in the page cache page the mapping shows, so
    // every mapping sees them at once, but no store goes through this
    // process's mapping: a page that writeback has cleaned stays
    // write-protected and takes no fault. Disk order is only that of the
    // flushes. EBADF for an anonymous image (the caller stores instead).
    virtual int writeImage(size_t offset, const void* data, size_t size);
    // Makes the pages of [offset, offset + size) writable in this mapping in
    // one call, before stores into them: a page a flush has cleaned is
    // write-protected, and each first store into it would take a fault of
    // its own. The pages become dirty, so the next flush writes them: call it
    // only for pages about to be changed. Only a hint; 0 when it did nothing.
    virtual int prepareStores(size_t offset, size_t size);
    virtual int close();
    virtual int cleanupAfterLastUser() { return 0; }
    // Sequential I/O at the object's own 64-bit position.
    virtual int write(const void* buffer, size_t& writtenBytes, size_t size);
    virtual int read(void* buffer, size_t& readBytes, size_t size);
    virtual bool writeAll(const void* buffer, size_t size);

    // Sets the file's last-modification time to now.
    int touch();

    // Whether the open file is still the one its name (made absolute at
    // open) names: 0; ENOENT when it was removed (no link left, or nothing
    // at the name); ESTALE when the name now names another file. One fstat
    // and one stat. A loss is kept: once found, every later call answers it.
    // 0 for an anonymous image, or when the name cannot be looked at.
    int checkStillNamed();

    const char* getMappingName() const { return mappingName; }
    int getFlags() const { return flags; }

    // Address space reserved for one image: the file size limit on 64-bit
    // builds, 256 MB where address space is scarce.
    static size_t reservationSize();

private:
    int reserve();
    int mapImage(size_t size);
    int growFile(size_t size);
    void setMappingName(const char* name);
    void releaseAll();

    int fd;
    char* mappingName;  // owned copy, real files only
    char* base;         // start of the reservation; the image starts here
    size_t mappedSize;
    size_t reservedSize;
    int flags;
    off_t position;             // sequential read/write position
    char* pathForDelete;        // owned copy when delete_on_close is set
    char* namedPath = nullptr;  // owned absolute copy of a real file's name
    int lostError = 0;          // what checkStillNamed found, kept
};

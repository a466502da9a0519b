// dbSpaceAllocator: hands out and takes back space in the file image through
// the allocation bitmap, grows the file with new bitmap pages, and makes
// writable (copy-on-write) copies of committed internal objects.
//
// Invariants
//  - Space comes in 16-byte quanta; an allocation whose rounded size is a
//    multiple of 4096 (page path) starts on a page boundary, any other
//    (record path) on a quantum boundary.
//  - The committed state is never written: a bitmap page or internal object
//    whose entry is the same in the working and the committed index is first
//    copied to new space, and the old space stays allocated in the working
//    bitmap until commit frees it. The dirty bit of each index page whose
//    entries change is set in the shared monitor.
//  - A run that has been found but not yet marked is on the reservation
//    stack, so the nested allocations of its own copy-on-write never take it.
//  - The hole cache holds, per bitmap page, a run length in quanta that the
//    page is known not to hold from its start (INT32_MAX: unknown, 0: full).
//  - Everything handed out lies below dbAllocationLimit (dbObjectSpaceEnd,
//    2 GB), and the image grows no further: a request that finds no room
//    below it is refused with FileLimitExceeded (dbFileFullMessage) before
//    it changes anything of its own; what the transaction did before stays
//    in the working root for the caller's rollback.
//  - The image's base never moves (dbFile maps into a fixed reservation), so
//    a growth leaves every pointer into the image valid.
//  - Zeros are written (through the file descriptor, in a transaction that
//    has allocated 64 KB) only beyond the last quantum the bitmap marked when
//    first looked at and beyond `used`, which every allocation of any process
//    raises before its bytes are stored: bytes no state has ever used, which
//    read as zero already.
//
// On disk: the header's `used`, `fileSize` and `dirty`; the working root's
// index entries 2..8193 (bitmap pages) and the entries of copied objects;
// bitmap pages; zeros over never-used space. The working root is
// 1 - currentRoot, the committed root currentRoot; the committed index size
// is the committed root's idsUsed.
//
// Callers: only the thread that holds the database's write lock; the state
// here belongs to one database object and has no lock of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/file_header.h"

class dbDatabase;
class dbFile;
class dbOpenJournal;
struct dbSharedMonitor;

// The end of the space the allocator hands out and grows the image to:
// dbObjectSpaceEnd. Tests lower it (to a multiple of dbBytesPerBitmapPage) to
// reach a full file in moments; nothing else writes it.
extern uint64_t dbAllocationLimit;

class dbSpaceAllocator {
public:
    // growthQuantum: the least space a growth provides for, and the bytes
    // freed after which searches start again from the first bitmap page.
    dbSpaceAllocator(dbDatabase& db, dbFile& file, dbSharedMonitor& monitor, uint32_t growthQuantum, bool readOnly,
                     const char* databaseName);
    dbSpaceAllocator(const dbSpaceAllocator&) = delete;
    dbSpaceAllocator& operator=(const dbSpaceAllocator&) = delete;

    // The state every open starts from: searches at page 2, nothing cached,
    // nothing freed, nothing reserved.
    void reset();

    // Space of `size` bytes; with an object id the object's bytes move there
    // and the id's working entry points at it (keeping the kind bits).
    offs_t allocate(size_t size, oid_t id = 0);
    void deallocate(offs_t pos, size_t size);
    // The address of a writable version of an internal object.
    char* getWritableObject(oid_t id);
    // Writable copies of every bitmap page that covers the range.
    void cloneBitmap(offs_t pos, size_t size);
    // Makes the file at least `end` bytes long and raises `used` to it; a
    // growth that fails leaves `used` as it was.
    void extendFile(uint64_t end);
    // Called first by every change: dirty on disk before anything else.
    void markModified();

    bool isModified() const { return modified; }
    // The end of a transaction (commit, rollback, recovery, layout).
    void clearModified() {
        modified = false;
        allocatedInTransaction = 0;
    }
    // The file version this process has mapped. Another thread may read it
    // without the mapping mutex (dbDatabase::mapCurrentVersion): set only
    // once the mapping of the version is made, it orders the mapping before
    // the reader's use of it.
    int32_t getMappingVersion() const { return mappingVersion.load(std::memory_order_acquire); }
    void setMappingVersion(int32_t version) { mappingVersion.store(version, std::memory_order_release); }

    // The hole cache entry of a bitmap page (for tests and diagnostics).
    int32_t holeCacheOf(oid_t page) const { return holeCache[page]; }

    // While an open runs: keeps every range this allocator hands out or
    // writes zeros over before its first store (open_journal.h). Null else.
    dbOpenJournal* journal = nullptr;

private:
    struct SearchPosition {
        oid_t page;
        uint32_t offset;
    };
    struct ScanResult {
        bool found;
        uint64_t quantum;  // start of the run found
        oid_t endPage;     // the first page not scanned
        uint32_t carry;    // free quanta at the end of the last page scanned
    };
    struct Reservation {
        uint64_t pos;
        uint64_t size;
    };

    char* base() const;
    dbFileHeader* header() const;
    uint32_t* workingIndex() const;
    uint32_t* committedIndex() const;
    uint32_t committedSize() const;
    bool pageExists(oid_t page) const;
    // The first bitmap page id past those that cover dbAllocationLimit.
    static oid_t pageLimit();
    // Refuses a request: the file has no room for it. The report's argument
    // is `size` (the bytes asked for; for a growth, the end asked for).
    [[noreturn]] void reportFull(uint64_t size);
    bool overlapsReservation(uint64_t pos, uint64_t size) const;

    ScanResult scan(oid_t page, uint32_t offset, oid_t stopPage, uint32_t carry, uint32_t quanta, bool pagePath);
    offs_t take(uint64_t quantum, uint64_t size, oid_t id, bool pagePath);
    offs_t grow(oid_t firstMissingPage, uint32_t carry, uint64_t size, oid_t id, bool pagePath);
    void moveObject(oid_t id, uint64_t pos, uint64_t size);
    // Grows the file and its mapping to hold `end` bytes (fileSize doubles).
    void growImage(uint64_t end);
    // Writes zeros over the space no state uses from the end of the last
    // allocation to a little beyond `end`, once; usedBefore is `used` before
    // the allocation ending at `end`.
    void prepareFreshSpace(uint64_t usedBefore, uint64_t end);
    // The end of the last quantum the working bitmap marks.
    uint64_t endOfMarkedSpace() const;
    // Sets or clears `count` bits from quantum `first`, in writable copies of
    // the bitmap pages; clearing also forgets the hole cache of later pages.
    void markQuanta(uint64_t first, uint64_t count, bool used);

    dbDatabase& db;
    dbFile& file;
    dbSharedMonitor& monitor;
    const uint32_t growthQuantum;
    const bool readOnly;
    const char* databaseName;
    mutable char* imageBase = nullptr;  // file.getBase(), once the image is mapped
    // Space no state uses has been written with zeros up to here (0: not
    // yet worked out); every allocation of this allocator ends below it.
    uint64_t preparedEnd = 0;
    // Bytes handed out since the last clearModified: fresh space is prepared
    // only for a transaction that has taken freshSpaceAfter bytes already.
    uint64_t allocatedInTransaction = 0;
    bool modified;
    std::atomic<int32_t> mappingVersion;
    SearchPosition recordPosition;
    SearchPosition pagePosition;
    uint64_t freedSinceReset;
    std::vector<Reservation> reservations;
    int32_t holeCache[dbFirstUserId];
};

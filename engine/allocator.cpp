#include "engine/allocator.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/crash_points.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/open_journal.h"
#include "engine/storage_access.h"

namespace {

constexpr uint32_t quantaPerPage = dbBitsPerPage;                        // 32,768
constexpr uint64_t bitmapPageReach = dbBytesPerBitmapPage - dbPageSize;  // 520,192
// Fresh space is written with zeros ahead of the allocations, in chunks of
// this size (the folio size of the page cache pages made) up to this far
// beyond the end of the last allocation.
constexpr uint64_t freshSpaceChunk = 16384;
constexpr uint64_t freshSpaceAhead = 262144;
// Only a transaction that has taken this many bytes already has its fresh
// space prepared.
constexpr uint64_t freshSpaceAfter = 65536;

constexpr uint64_t roundUp(uint64_t value, uint64_t quantum) { return (value + quantum - 1) / quantum * quantum; }

// Tables over a bitmap byte (bit 0 = lowest address; 0 bits are free quanta).
struct ByteTables {
    uint8_t lowFree[256];        // free bits from bit 0 up to the first used one
    uint8_t highFree[256];       // free bits from bit 7 down to the first used one
    uint8_t longestFree[256];    // longest run of free bits
    uint8_t longestFreeAt[256];  // where the lowest-placed longest run starts

    constexpr ByteTables() : lowFree(), highFree(), longestFree(), longestFreeAt() {
        for (int b = 0; b < 256; b++) {
            int low = 0;
            while (low < 8 && !(b >> low & 1)) low++;
            int high = 0;
            while (high < 8 && !(b >> (7 - high) & 1)) high++;
            int best = 0, bestAt = 0, run = 0;
            for (int bit = 0; bit < 8; bit++) {
                run = (b >> bit & 1) ? 0 : run + 1;
                if (run > best) {
                    best = run;
                    bestAt = bit - run + 1;
                }
            }
            lowFree[b] = uint8_t(low);
            highFree[b] = uint8_t(high);
            longestFree[b] = uint8_t(best);
            longestFreeAt[b] = uint8_t(bestAt);
        }
    }
};
constexpr ByteTables tables;

// Bits [from, to) of one byte: bit i stands for quantum 8 * byte + i.
uint8_t bitsBetween(uint64_t from, uint64_t to) {
    return uint8_t((0xFFu << (from % 8)) & (0xFFu >> (8 - (to - from) - from % 8)));
}

void markByte(uint8_t& byte, uint8_t mask, bool used) {
    if (used)
        byte |= mask;
    else
        byte &= uint8_t(~mask);
}

void markBits(uint8_t* bits, uint64_t from, uint64_t to, bool used) {
    if (from >= to) return;
    if (from / 8 == (to - 1) / 8) {
        markByte(bits[from / 8], bitsBetween(from, to), used);
        return;
    }
    if (from % 8 != 0) {
        const uint64_t head = from + (8 - from % 8);
        markByte(bits[from / 8], bitsBetween(from, head), used);
        from = head;
    }
    if (from + 8 <= to) {
        memset(bits + from / 8, used ? 0xFF : 0, (to - from) / 8);
        from += (to - from) / 8 * 8;
    }
    if (from < to) markByte(bits[from / 8], bitsBetween(from, to), used);
}

}  // namespace

uint64_t dbAllocationLimit = dbObjectSpaceEnd;

dbSpaceAllocator::dbSpaceAllocator(dbDatabase& database, dbFile& imageFile, dbSharedMonitor& sharedMonitor,
                                   uint32_t quantum, bool isReadOnly, const char* name)
    : db(database),
      file(imageFile),
      monitor(sharedMonitor),
      growthQuantum(quantum),
      readOnly(isReadOnly),
      databaseName(name),
      modified(false),
      mappingVersion(1) {
    reset();
}

void dbSpaceAllocator::reset() {
    recordPosition = pagePosition = {dbBitmapId, 0};
    std::fill(std::begin(holeCache), std::end(holeCache), INT32_MAX);
    freedSinceReset = 0;
    reservations.clear();
}

char* dbSpaceAllocator::base() const {
    // The mapping never moves once made, so the address is asked for once.
    if (imageBase == nullptr) imageBase = static_cast<char*>(file.getBase());
    return imageBase;
}
dbFileHeader* dbSpaceAllocator::header() const { return reinterpret_cast<dbFileHeader*>(base()); }

uint32_t* dbSpaceAllocator::workingIndex() const {
    const dbFileHeader* h = header();
    return reinterpret_cast<uint32_t*>(base() + h->roots[1 - h->currentRoot].indexOffset);
}

uint32_t* dbSpaceAllocator::committedIndex() const {
    const dbFileHeader* h = header();
    return reinterpret_cast<uint32_t*>(base() + h->roots[h->currentRoot].indexOffset);
}

uint32_t dbSpaceAllocator::committedSize() const { return header()->roots[header()->currentRoot].idsUsed; }

bool dbSpaceAllocator::pageExists(oid_t page) const { return workingIndex()[page] != dbFreeHandleMarker; }

oid_t dbSpaceAllocator::pageLimit() {
    return oid_t(dbBitmapId + std::min<uint64_t>(dbAllocationLimit / dbBytesPerBitmapPage, dbBitmapPages));
}

void dbSpaceAllocator::reportFull(uint64_t size) {
    const std::string message = std::string(dbFileFullMessage) + ": no room for the change";
    const int bytes = int(std::min<uint64_t>(size, INT32_MAX));
    db.reportError(dbErrorCode::FileLimitExceeded, message.c_str(), bytes);
    // A reporter that returns must not let the change go on.
    throw dbException(dbErrorCode::FileLimitExceeded, message.c_str(), bytes);
}

bool dbSpaceAllocator::overlapsReservation(uint64_t pos, uint64_t size) const {
    for (const Reservation& r : reservations) {
        if (pos < r.pos + r.size && r.pos < pos + size) return true;
    }
    return false;
}

void dbSpaceAllocator::markModified() {
    if (!readOnly) dbStorageOf(db).checkBeforeFirstChange();
    dbFileHeader* h = header();
    if (h->dirty == 0) {
        if (readOnly) {
            db.reportError(dbErrorCode::ReadOnlyDatabase, "Attempt to modify readonly database");
        }
        // The flag reaches the disk before any change it stands for; when it
        // cannot, nothing changes and the next change tries again.
        h->dirty = 1;
        int rc = file.flush();
        if (rc != 0) {
            h->dirty = 0;
            db.reportError(dbErrorCode::FileAccessError, "Failed to flush database file", rc);
        }
    }
    monitor.modified = 1;
    modified = true;
}

dbSpaceAllocator::ScanResult dbSpaceAllocator::scan(oid_t page, uint32_t offset, oid_t stopPage, uint32_t carry,
                                                    uint32_t n, bool pagePath) {
    const uint32_t* index = workingIndex();
    int64_t c = carry;
    // Pages past the limit are never made; a file damaged by a version that
    // made them keeps them unused.
    const oid_t endPage = std::min(stopPage, pageLimit());
    for (; page < endPage && pageExists(page); page++, offset = 0) {
        int64_t h = int64_t(n) - c;
        if (h > int64_t(quantaPerPage) - 1) h = quantaPerPage;
        if (h >= holeCache[page]) {
            c = 0;
            continue;
        }
        const auto* bits = reinterpret_cast<const uint8_t*>(base() + (index[page] & ~dbInternalObjectMarker));
        const uint64_t pageQuantum = uint64_t(page - dbBitmapId) * quantaPerPage;
        const bool fromStart = offset == 0;
        bool jumped = false;
        uint32_t k = offset;
        while (k < dbPageSize) {
            const uint8_t b = bits[k];
            uint64_t candidate;
            if (!pagePath) {
                if (c + tables.lowFree[b] >= n) {
                    candidate = pageQuantum + 8 * k - c;
                } else if (tables.longestFree[b] >= n) {
                    candidate = pageQuantum + 8 * k + tables.longestFreeAt[b];
                } else {
                    c = b == 0 ? c + 8 : tables.highFree[b];
                    k++;
                    continue;
                }
            } else {
                if (b != 0) {
                    c = 0;
                    k = uint32_t(roundUp(k + 1, 32));
                    continue;
                }
                c += 8;
                if (c < n) {
                    k++;
                    continue;
                }
                candidate = pageQuantum + 8 * k + 8 - c;
            }
            if (!overlapsReservation(candidate * dbAllocationQuantum, uint64_t(n) * dbAllocationQuantum)) {
                return {true, candidate, page, 0};
            }
            // Passed over: the run is being marked by an allocation under way.
            jumped = true;
            c = 0;
            k = pagePath ? uint32_t(roundUp(k + n / 8, 32)) : k + (n + 7) / 8;
        }
        if (fromStart && !jumped && c == 0 && h < holeCache[page]) holeCache[page] = int32_t(h);
    }
    return {false, 0, page, uint32_t(c)};
}

offs_t dbSpaceAllocator::allocate(size_t size, oid_t id) {
    markModified();
    uint64_t rounded = roundUp(size == 0 ? 1 : size, dbAllocationQuantum);
    if (rounded > dbAllocationLimit) reportFull(rounded);
    const uint32_t n = uint32_t(rounded / dbAllocationQuantum);
    const bool pagePath = rounded % dbPageSize == 0;
    allocatedInTransaction += rounded;
    const SearchPosition start = pagePath ? pagePosition : recordPosition;
    const uint32_t startOffset = pagePath ? uint32_t(roundUp(start.offset, 32)) : start.offset;

    ScanResult first = scan(start.page, startOffset, dbFirstUserId, 0, n, pagePath);
    if (first.found) return take(first.quantum, rounded, id, pagePath);
    if (start.page != dbBitmapId) {
        // Wrap around: the pages before the start, and the start page's head.
        ScanResult second = scan(dbBitmapId, 0, start.page + 1, 0, n, pagePath);
        if (second.found) return take(second.quantum, rounded, id, pagePath);
    }
    return grow(first.endPage, first.carry, rounded, id, pagePath);
}

offs_t dbSpaceAllocator::take(uint64_t quantum, uint64_t size, oid_t id, bool pagePath) {
    const uint64_t pos = quantum * dbAllocationQuantum;
    const uint64_t n = size / dbAllocationQuantum;
    extendFile(pos + size);
    reservations.push_back({pos, size});
    if (journal != nullptr) journal->keep(pos, size);
    const uint64_t end = quantum + n;
    if (pagePath) {
        pagePosition = {oid_t(end / quantaPerPage + dbBitmapId), uint32_t(end % quantaPerPage / 8)};
    } else {
        const uint64_t last = end - 1;
        recordPosition = {oid_t(last / quantaPerPage + dbBitmapId), uint32_t(last % quantaPerPage / 8)};
    }
    if (id != 0) moveObject(id, pos, size);
    markQuanta(quantum, n, true);
    reservations.pop_back();
    return offs_t(pos);
}

offs_t dbSpaceAllocator::grow(oid_t q, uint32_t c, uint64_t size, oid_t id, bool pagePath) {
    // Every bitmap page below the limit exists and none has room: full.
    const oid_t limit = pageLimit();
    if (q >= limit) reportFull(size);
    uint32_t* currIndex = workingIndex();
    const oid_t i = q;
    dbAssert(&db, currIndex[i] == dbFreeHandleMarker);

    uint64_t k = (std::max<uint64_t>(growthQuantum, size) + bitmapPageReach - 1) / bitmapPageReach;
    if (q + k > limit) {
        k = (size + bitmapPageReach - 1) / bitmapPageReach;
        if (q + k > limit) reportFull(size);
    }
    const uint64_t n = size / dbAllocationQuantum;
    const uint64_t r = n - c;  // quanta of the object in page q's territory
    const uint64_t territory = uint64_t(q - dbBitmapId) * quantaPerPage;
    const uint64_t pagesBit = roundUp(r, 256);
    const uint64_t pagesPos = (territory + pagesBit) * dbAllocationQuantum;
    if (pagesPos + dbPageSize * k > dbAllocationLimit) reportFull(size);
    extendFile(pagesPos + dbPageSize * k);
    const uint64_t pos = (territory - c) * dbAllocationQuantum;
    if (journal != nullptr) {
        journal->keep(pagesPos, dbPageSize * k);
        journal->keep(pos, size);
    }

    // The new pages cover their territory side by side: bit j of the run
    // stands for quantum territory + j.
    auto* bits = reinterpret_cast<uint8_t*>(base() + pagesPos);
    memset(bits, 0, dbPageSize * k);
    markBits(bits, 0, r, true);
    markBits(bits, pagesBit, pagesBit + 256 * k, true);
    for (uint64_t j = 0; j < k; j++) {
        currIndex[q + j] = uint32_t(pagesPos + dbPageSize * j) | dbPageObject;
        monitor.markIndexPageDirty(oid_t(q + j));
    }

    SearchPosition& position = pagePath ? pagePosition : recordPosition;
    position = {oid_t(q + r / quantaPerPage), 0};
    for (oid_t p = q; p < position.page; p++) holeCache[p] = 0;

    if (id != 0) moveObject(id, pos, size);
    if (c > 0) {
        reservations.push_back({pos, size});
        markQuanta(territory - c, c, true);
        reservations.pop_back();
    }
    return offs_t(pos);
}

void dbSpaceAllocator::moveObject(oid_t id, uint64_t pos, uint64_t size) {
    uint32_t* index = workingIndex();
    const uint32_t entry = index[id];
    memcpy(base() + pos, base() + (entry & ~dbInternalObjectMarker), size);
    index[id] = uint32_t(pos) | (entry & dbInternalObjectMarker);
}

void dbSpaceAllocator::markQuanta(uint64_t first, uint64_t count, bool used) {
    const uint64_t end = first + count;
    for (uint64_t q = first; q < end;) {
        const oid_t page = oid_t(q / quantaPerPage + dbBitmapId);
        const uint64_t pageStart = uint64_t(page - dbBitmapId) * quantaPerPage;
        const uint64_t pageEnd = std::min(end, pageStart + quantaPerPage);
        auto* bits = reinterpret_cast<uint8_t*>(getWritableObject(page));
        markBits(bits, q - pageStart, pageEnd - pageStart, used);
        if (!used) {
            holeCache[page] = INT32_MAX;
        } else if (q == pageStart && pageEnd == pageStart + quantaPerPage) {
            holeCache[page] = 0;
        }
        q = pageEnd;
    }
}

char* dbSpaceAllocator::getWritableObject(oid_t id) {
    const uint32_t entry = workingIndex()[id];
    if (id < committedSize() && entry == committedIndex()[id]) {
        dbAssert(&db, !(entry & dbFreeHandleMarker));
        monitor.markIndexPageDirty(id);
        const uint32_t kind = entry & dbInternalObjectMarker;
        const uint64_t old = entry & ~dbInternalObjectMarker;
        const uint64_t size =
            kind == dbRecordObject ? reinterpret_cast<const dbRecord*>(base() + old)->size : dbInternalObjectSize[kind];
        allocate(size, id);
        cloneBitmap(offs_t(old), size);
    }
    return base() + (workingIndex()[id] & ~dbInternalObjectMarker);
}

void dbSpaceAllocator::cloneBitmap(offs_t pos, size_t size) {
    const uint64_t firstQuantum = pos / dbAllocationQuantum;
    const uint64_t quanta = roundUp(size == 0 ? 1 : size, dbAllocationQuantum) / dbAllocationQuantum;
    const oid_t lastPage = oid_t((firstQuantum + quanta - 1) / quantaPerPage + dbBitmapId);
    for (oid_t page = dbBitmapPageOf(pos); page <= lastPage; page++) getWritableObject(page);
}

void dbSpaceAllocator::deallocate(offs_t pos, size_t size) {
    dbAssert(&db, pos != 0 && (pos & (dbAllocationQuantum - 1)) == 0);
    const uint64_t rounded = roundUp(size == 0 ? 1 : size, dbAllocationQuantum);
    const oid_t page = dbBitmapPageOf(pos);
    getWritableObject(page);
    freedSinceReset += rounded;
    if (freedSinceReset >= growthQuantum) {
        // Enough has been freed to be worth searching from the start again.
        freedSinceReset = 0;
        recordPosition = pagePosition = {dbBitmapId, 0};
    } else {
        const bool recordSized = pos % dbPageSize != 0 || rounded < dbPageSize;
        SearchPosition& position = recordSized ? recordPosition : pagePosition;
        const uint32_t byte = dbBitmapByteOf(pos);
        if (position.page == page && byte < position.offset) position.offset = byte;
    }
    holeCache[page] = INT32_MAX;
    markQuanta(pos / dbAllocationQuantum, rounded / dbAllocationQuantum, false);
}

void dbSpaceAllocator::extendFile(uint64_t end) {
    dbFileHeader* h = header();
    if (end > dbAllocationLimit) reportFull(end);
    const uint64_t usedBefore = h->used;
    if (end > h->fileSize) growImage(end);
    // Raised once the image holds the space: a growth that failed (a full
    // disk) leaves the mark inside the file, where a clean file keeps it.
    if (end > h->used) h->used = uint32_t(end);
    if (end <= preparedEnd) return;
    if (allocatedInTransaction >= freshSpaceAfter) {
        prepareFreshSpace(usedBefore, end);
    } else {
        // A small transaction stores into a few pages and its commit writes
        // each page it dirtied whole: a folio of freshSpaceChunk bytes would
        // make it write more than the page. Its space is left as it is (the
        // next preparation starts beyond it).
        if (preparedEnd == 0) preparedEnd = endOfMarkedSpace();
        preparedEnd = std::max(preparedEnd, end);
    }
}

uint64_t dbSpaceAllocator::endOfMarkedSpace() const {
    oid_t pages = 0;
    while (dbBitmapId + pages < dbFirstUserId && pageExists(dbBitmapId + pages)) pages++;
    for (oid_t p = pages; p-- > 0;) {
        const auto* bits =
            reinterpret_cast<const uint8_t*>(base() + (workingIndex()[dbBitmapId + p] & ~dbInternalObjectMarker));
        for (uint32_t k = dbPageSize; k-- > 0;) {
            if (bits[k] == 0) continue;
            const uint64_t quantum = uint64_t(p) * quantaPerPage + 8 * k + (8 - tables.highFree[bits[k]]);
            return quantum * dbAllocationQuantum;
        }
    }
    return 0;
}

void dbSpaceAllocator::prepareFreshSpace(uint64_t usedBefore, uint64_t end) {
    // Beyond every quantum the bitmap marks and beyond `used` (which every
    // allocation raises before its bytes are stored, in any process) no
    // byte belongs to any state, committed or working: writing zeros there
    // changes nothing that is read. (`used` alone is no such bound: the
    // layout puts the first bitmap pages beyond it.) What the write changes
    // is the page cache: the pages come in folios of freshSpaceChunk bytes,
    // made by the kernel without a fault, and the first store into each page
    // through the mapping then takes a light fault instead of one that
    // allocates, clears and maps a single page and converts its extent. Only
    // a hint: when the write fails the stores fault as before.
    static const char zeros[freshSpaceChunk] = {};
    if (preparedEnd == 0) preparedEnd = endOfMarkedSpace();
    const uint64_t from = std::max(preparedEnd, usedBefore);
    const uint64_t to = std::min<uint64_t>(header()->fileSize, roundUp(end, freshSpaceChunk) + freshSpaceAhead);
    preparedEnd = std::max(preparedEnd, to);
    // Through a write-through descriptor every chunk would wait for the disk.
    if (readOnly || (file.getFlags() & dbFile::write_through)) return;
    if (journal != nullptr && from < to) journal->keep(from, to - from);
    for (uint64_t at = from; at < to;) {
        // Chunk by chunk from a chunk boundary: the kernel sizes a folio by
        // the write that makes it.
        const uint64_t chunkEnd = std::min(to, (at / freshSpaceChunk + 1) * freshSpaceChunk);
        if (file.writeImage(size_t(at), zeros, size_t(chunkEnd - at)) != 0) return;
        at = chunkEnd;
    }
}

void dbSpaceAllocator::growImage(uint64_t end) {
    dbFileHeader* h = header();
    const uint32_t oldSize = h->fileSize;
    const uint64_t newSize = std::min(std::max(end, 2 * uint64_t(oldSize)), dbAllocationLimit);
    h->fileSize = uint32_t(newSize);
    // Other processes see the new version and remap at their next transaction.
    const int32_t version = ++monitor.mappingVersion;
    setMappingVersion(version);
    char name[512];
    snprintf(name, sizeof name, "%s.%d", databaseName, version);
    int rc = file.setSize(newSize, name, true);
    if (rc != 0) {
        h->fileSize = oldSize;
        db.reportError(dbErrorCode::FileAccessError, "Failed to extend file", rc);
    }
    dbCrashPoint("grow.afterExtend");
}

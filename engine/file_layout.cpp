/*
 * Lays out a new database file in an image that is already mapped, and recognises one whose layout
 * was cut short. The sizes are worked out first; dbBeginLayout then writes the header, index 0 and
 * the bitmap while initialized is still 0. Once the caller has filled in entry 1, dbFinishLayout
 * copies the reserved entries to index 1 and marks the file initialized between two flushes.
 * dbHoldsOnlyLayout takes the same geometry and tests that the gaps between those areas are still
 * zero.
 */
#include "engine/file_layout.h"

#include <cstring>

#include "engine/file.h"

namespace {
constexpr uint64_t roundUp(uint64_t value, uint64_t quantum) { return (value + quantum - 1) / quantum * quantum; }
// A bitmap page covers 524,288 bytes, of which it occupies 4096 itself.
constexpr uint64_t bitmapPageReach = dbBytesPerBitmapPage - dbPageSize;

// Dividing by the reach, not the full coverage, leaves each page room to map itself: 520,192 bytes
// need one page, 520,193 need two.
uint32_t bitmapPagesFor(uint64_t used) { return uint32_t((used + bitmapPageReach - 1) / bitmapPageReach); }
}  // namespace

dbFileGeometry dbNewFileGeometry(uint64_t initialFileSize, uint64_t initialIndexSize) {
    dbFileGeometry g;
    // A multiple of 1024 entries makes each index end on a page boundary, where the bitmap pages
    // must start; the minimum of 8194 becomes 9216.
    uint64_t n = roundUp(initialIndexSize < dbFirstUserId ? dbFirstUserId : initialIndexSize, 1024);
    uint64_t s = initialFileSize == 0 ? 1048576 : initialFileSize;
    // The two indexes take 8 bytes per entry together, so 16 leaves at least as much again for the
    // bitmap and the first objects.
    if (s < 16 * n) s = 16 * n;
    g.indexCapacity = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
    g.fileSize = roundUp(s, dbBytesPerBitmapPage);
    g.used = dbPageSize + 8 * n;
    g.bitmapPages = bitmapPagesFor(g.used);
    return g;
}

bool dbBeginLayout(char* base, uint64_t mappedSize, uint32_t indexCapacity) {
    const uint64_t n = indexCapacity;
    const uint64_t used = dbPageSize + 8 * n;
    const uint32_t pages = bitmapPagesFor(used);
    const uint64_t end = used + uint64_t(dbPageSize) * pages;
    // Tested before the first write, so a refused image is left untouched. A mapped size below 4
    // GB also keeps the 32-bit casts below from losing bits.
    if (n < dbFirstUserId || end > mappedSize || mappedSize >= dbMaxFileSize || pages > dbBitmapPages) {
        return false;
    }
    memset(base, 0, end);

    auto* header = reinterpret_cast<dbFileHeader*>(base);
    header->fileSize = uint32_t(mappedSize);
    header->currentRoot = 0;
    header->dirty = 0;
    header->initialized = 0;
    const offs_t indexOffset[2] = {dbPageSize, offs_t(dbPageSize + 4 * n)};
    for (int i = 0; i < 2; i++) {
        dbIndexRoot& root = header->roots[i];
        root.indexOffset = indexOffset[i];
        root.shadowIndexOffset = indexOffset[1 - i];
        root.indexCapacity = indexCapacity;
        root.shadowIndexCapacity = indexCapacity;
        root.idsUsed = dbFirstUserId;
        root.freeIdHead = 0;
    }
    header->majorVersion = dbMajorVersion;
    header->minorVersion = dbMinorVersion;
    header->mode = dbDatabaseMode;
    header->used = uint32_t(used);
    dbWriteFileIdentity(base, dbNewFileIdentity());

    auto* index = reinterpret_cast<uint32_t*>(base + indexOffset[0]);
    index[0] = dbFreeHandleMarker;
    for (uint32_t j = 0; j < pages; j++) {
        // Page offsets have their low bits clear, so the kind fits there: with 9216 entries, id 2
        // holds 77824 | 1 = 77825.
        index[dbBitmapId + j] = uint32_t(used + uint64_t(dbPageSize) * j) | dbPageObject;
    }
    for (oid_t id = dbBitmapId + pages; id < dbFirstUserId; id++) index[id] = dbFreeHandleMarker;

    // The bitmap pages lie side by side, so the run for everything below
    // `end` continues from the first page into the following ones.
    memset(base + used, 0xFF, end / (dbAllocationQuantum * 8));
    return true;
}

namespace {
// Whether [from, to) of the image, cut at its end, holds only zeros.
bool zeroBetween(const char* base, uint64_t mappedSize, uint64_t from, uint64_t to) {
    // A range that starts at or past the end of the image becomes empty and counts as zero.
    if (to > mappedSize) to = mappedSize;
    static const char zeros[dbPageSize] = {};
    for (uint64_t at = from; at < to;) {
        const uint64_t n = to - at < dbPageSize ? to - at : dbPageSize;
        if (memcmp(base + at, zeros, n) != 0) return false;
        at += n;
    }
    return true;
}
}  // namespace

bool dbHoldsOnlyLayout(const char* base, uint64_t mappedSize, const dbFileGeometry& geometry,
                       uint64_t firstObjectSize) {
    const uint64_t n = geometry.indexCapacity;
    const uint64_t reserved = uint64_t(dbFirstUserId) * sizeof(uint32_t);
    const uint64_t index[2] = {dbPageSize, dbPageSize + 4 * n};
    const uint64_t bitmapEnd = geometry.used + uint64_t(dbPageSize) * geometry.bitmapPages;
    const uint64_t firstObjectEnd = bitmapEnd + roundUp(firstObjectSize, dbAllocationQuantum);
    // The header's page past the header holds only the identity the layout
    // gave (the commit stamp stays 0 until the first commit).
    const uint64_t identityEnd = dbFileIdentityOffset + sizeof(dbFileIdentity);
    // With 9216 entries, index 0's reserved part ends at 36872, so 36872 to 40960 must be zero,
    // and likewise 73736 to 77824 for index 1.
    return zeroBetween(base, mappedSize, sizeof(dbFileHeader), dbFileIdentityOffset) &&
           zeroBetween(base, mappedSize, identityEnd, index[0]) &&
           zeroBetween(base, mappedSize, index[0] + reserved, index[1]) &&
           zeroBetween(base, mappedSize, index[1] + reserved, geometry.used) &&
           zeroBetween(base, mappedSize, firstObjectEnd, mappedSize);
}

int dbFinishLayout(dbFile& file) {
    char* base = static_cast<char*>(file.getBase());
    auto* header = reinterpret_cast<dbFileHeader*>(base);
    header->dirty = 1;
    memcpy(base + header->roots[1].indexOffset, base + header->roots[0].indexOffset, dbFirstUserId * sizeof(uint32_t));
    int rc = file.flush();
    // A failed flush returns with initialized still 0, so the file is not taken for a complete
    // one.
    if (rc != 0) return rc;
    header->initialized = 1;
    return file.flush();
}

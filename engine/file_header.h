// Database file header: the first 80 bytes of every database file, its two
// index roots, and the constants that fix the image's geometry.
//
// Invariants
//  - Every integer of the image is 32 bits, little-endian; offsets are byte
//    offsets from the start of the file, so a file never reaches 4 GB. The
//    structures below have no pointer-sized member, so their layout is the
//    same for every build (the static_asserts pin it).
//  - currentRoot names the committed root (0 or 1); the other root is the
//    working root of the running transaction.
//  - Every allocation is a multiple of dbAllocationQuantum and starts on such
//    a boundary; page-sized objects start on a page boundary. Every object
//    lies below dbObjectSpaceEnd (2 GB): an index entry's top bit marks a
//    free id.
//  - Object ids 2 to 8193 are the allocation-bitmap pages; the first id for
//    other objects is dbFirstUserId. Id 0 is the null reference and its index
//    entry always holds dbFreeHandleMarker.
//
// On disk: offset 0, 80 bytes; see the field comments. Callers read and write
// the header through the mapped base address under the database's locks.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the file image is read and written in place as little-endian");

using oid_t = uint32_t;   // object id: index into an object index
using offs_t = uint32_t;  // byte offset in the file image

constexpr uint32_t dbPageSize = 4096;
constexpr uint32_t dbAllocationQuantum = 16;
// One bitmap page: 32,768 bits, one per quantum, covering 524,288 bytes.
constexpr uint32_t dbBitsPerPage = dbPageSize * 8;
constexpr uint32_t dbBytesPerBitmapPage = dbBitsPerPage * dbAllocationQuantum;
constexpr uint32_t dbBitmapId = 2;                           // id of the first bitmap page
constexpr uint32_t dbBitmapPages = 8192;                     // 8192 pages cover 4 GB
constexpr oid_t dbFirstUserId = dbBitmapId + dbBitmapPages;  // 8194
constexpr oid_t dbMetatableId = 1;

constexpr uint32_t dbFreeHandleMarker = 0x80000000u;
constexpr uint32_t dbInternalObjectMarker = 7;  // kind bits of an index entry

// Kinds of stored objects, kept in the low 3 bits of an index entry.
enum dbObjectKind : uint32_t {
    dbRecordObject = 0,
    dbPageObject = 1,       // bitmap page or hash bucket page, 4096 bytes
    dbTtreeObject = 2,      // 4 bytes
    dbTtreeNodeObject = 3,  // 512 bytes
    dbHashTableObject = 4,  // 12 bytes
    dbHashItemObject = 5,   // 12 bytes
    dbRtreeObject = 6,      // 8 bytes
    dbRtreePageObject = 7,  // 4084 bytes
};

// Bytes freed for an internal object of a kind (0 for a record: its size is
// in its own header).
constexpr uint32_t dbInternalObjectSize[8] = {0, 4096, 4, 512, 12, 12, 8, 4084};

constexpr int32_t dbMajorVersion = 3;
constexpr int32_t dbMinorVersion = 62;
constexpr int32_t dbDatabaseMode = 0x44;  // 68
// Files of this version (major * 100 + minor) and later must have mode 68.
constexpr int32_t dbFirstVersionWithMode = 329;

constexpr uint64_t dbMaxFileSize = uint64_t(1) << 32;
// An index entry keeps dbFreeHandleMarker in its top bit, so an object must
// start below 2 GB: one placed beyond would read as a free id. The space the
// allocator hands out, and the size it grows a file to, end here; the bitmap
// pages that cover it are ids dbBitmapId to dbBitmapId + 4095. (A file an
// earlier version grew past it keeps its size; that space stays unused.)
constexpr uint64_t dbObjectSpaceEnd = uint64_t(1) << 31;

// The record header at the start of every record (object kind 0).
struct dbRecord {
    uint32_t size;  // bytes of the whole record, this header included
    oid_t next;     // next record of the same table, 0 for the last
    oid_t prev;     // previous record, 0 for the first
};
static_assert(sizeof(dbRecord) == 12);

struct dbIndexRoot {
    offs_t indexOffset;        // this root's object index
    offs_t shadowIndexOffset;  // the area commit gives the other root
    uint32_t indexCapacity;    // entries of 4 bytes
    uint32_t shadowIndexCapacity;
    oid_t idsUsed;     // ids handed out so far: the next new id
    oid_t freeIdHead;  // first free id of the chain, 0 when none
};
static_assert(sizeof(dbIndexRoot) == 24);

struct dbFileHeader {
    uint32_t fileSize;    // equals the mapped size whenever the file is clean
    int32_t currentRoot;  // the committed root: 0 or 1
    int32_t dirty;        // 1 from the first change until a clean close
    int32_t initialized;  // 1 once a new file has been laid out completely
    dbIndexRoot roots[2];
    int32_t majorVersion;
    int32_t minorVersion;
    int32_t mode;
    uint32_t used;  // highest end offset of any allocation; only grows

    // major * 100 + minor, computed without overflow and held to the int32
    // range (a damaged header may hold any values).
    int32_t versionNumber() const {
        const int64_t v = int64_t(majorVersion) * 100 + minorVersion;
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    }
};
static_assert(sizeof(dbFileHeader) == 80);
static_assert(offsetof(dbFileHeader, roots) == 16);
static_assert(offsetof(dbFileHeader, majorVersion) == 64);
static_assert(offsetof(dbFileHeader, used) == 76);

// The commit stamp: a uint32 in the header's page right after the header,
// which every commit that writes counts up by one (wrapping) before its first
// flush. A process keeps the stamp it last saw; a file whose stamp went back
// was written over while open (an older copy put in its place), which
// commit and the start of a transaction refuse (dbDatabase::checkOwnImage).
// Files that predate it hold 0 there: the space was always zero, and no
// object lies below dbHeaderAreaSize.
constexpr uint32_t dbCommitStampOffset = sizeof(dbFileHeader);
// The file's identity: 12 random bytes after the commit stamp, which tell
// one database file from any other (a stamp only tells an older state of the
// same file). A new file gets its identity when it is laid out; a file that
// predates it holds zeros there, and the first open that may write gives it
// one (a read-only open writes nothing). Nothing else changes it, and it is
// given only while no other process has the file open, so a process that
// finds another identity in its image than the one it first read there has
// had another file written over its own (dbDatabase::checkOwnImage).
constexpr uint32_t dbFileIdentityOffset = dbCommitStampOffset + sizeof(uint32_t);
struct dbFileIdentity {
    uint32_t words[3];
    bool operator==(const dbFileIdentity&) const = default;
    bool isZero() const { return (words[0] | words[1] | words[2]) == 0; }
};
static_assert(sizeof(dbFileIdentity) == 12);
// The start of the file that holds no object: the header, the stamp and the
// identity, to the next allocation quantum.
constexpr uint32_t dbHeaderAreaSize = 96;
static_assert(dbFileIdentityOffset + sizeof(dbFileIdentity) <= dbHeaderAreaSize && dbHeaderAreaSize % 16 == 0);

// A new random identity, never all zeros.
dbFileIdentity dbNewFileIdentity();
// The identity the image at base holds (at least dbHeaderAreaSize bytes),
// read word by word as another process may store it. Inline: every
// transaction's start reads it.
inline dbFileIdentity dbReadFileIdentity(const char* base) {
    dbFileIdentity identity;
    auto* words = reinterpret_cast<uint32_t*>(const_cast<char*>(base) + dbFileIdentityOffset);
    for (int i = 0; i < 3; i++) identity.words[i] = std::atomic_ref<uint32_t>(words[i]).load(std::memory_order_relaxed);
    return identity;
}
void dbWriteFileIdentity(char* base, const dbFileIdentity& identity);

// The bitmap page that holds the bit of the quantum at a file offset, and
// where in that page the bit is.
constexpr oid_t dbBitmapPageOf(uint64_t offset) { return oid_t(offset / dbBytesPerBitmapPage + dbBitmapId); }
constexpr uint32_t dbBitmapByteOf(uint64_t offset) { return uint32_t(offset / (dbAllocationQuantum * 8) % dbPageSize); }
constexpr uint32_t dbBitmapBitOf(uint64_t offset) { return uint32_t(offset / dbAllocationQuantum % 8); }

// The open-error message for a file whose format version (major * 100 +
// minor) is newer than this engine's: a newer engine may lay its file out
// otherwise, so nothing in it is read, nor written.
inline constexpr char dbNewerVersionMessage[] = "Database file has a newer format version than this engine";

// What keeps an existing header from being used, tested before anything else
// in the file is trusted: the open-error message, or null when the header is
// usable. A dirty file passes (it is restored instead); its size is not tested.
const char* dbHeaderProblem(const dbFileHeader& header, uint64_t actualFileSize);

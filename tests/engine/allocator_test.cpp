#include "engine/allocator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/database.h"
#include "engine/file.h"
#include "engine/file_layout.h"
#include "engine/monitor.h"
#include "tests/support/temp_folder.h"

namespace {

// A database file laid out with the program's settings (8 MB, index of
// 524,288 entries, bitmap pages 2-10 at 4,198,400) and an allocator on it
// with an extension quantum of 4 MB. Index 1 is the working index.
class Allocator : public testing::Test {
protected:
    static constexpr uint64_t bitmapStart = 4198400;
    static constexpr uint64_t firstFree = bitmapStart + 9 * 4096;  // 4,235,264

    void SetUp() override {
        geometry = dbNewFileGeometry(1048576, 524288);
        ASSERT_EQ(file.open(dir.file("Vellaro.kvx").c_str(), "Vellaro.1", 0, geometry.fileSize), 0);
        ASSERT_TRUE(dbBeginLayout(base(), file.getSize(), geometry.indexCapacity));
        ASSERT_EQ(dbFinishLayout(file), 0);
        monitor->reset();
        allocator = std::make_unique<dbSpaceAllocator>(db, file, *monitor, 4194304, false, "Vellaro");
    }
    void TearDown() override {
        allocator.reset();
        file.close();
    }

    char* base() { return static_cast<char*>(file.getBase()); }
    dbFileHeader* header() { return reinterpret_cast<dbFileHeader*>(base()); }
    uint32_t* index(int root) { return reinterpret_cast<uint32_t*>(base() + header()->roots[root].indexOffset); }
    uint8_t* page(int root, oid_t id) {
        return reinterpret_cast<uint8_t*>(base() + (index(root)[id] & ~dbInternalObjectMarker));
    }
    // Whether the working bitmap marks the quantum at `offset` as used.
    bool used(uint64_t offset) {
        return page(1, dbBitmapPageOf(offset))[dbBitmapByteOf(offset)] >> dbBitmapBitOf(offset) & 1;
    }
    // Frees quanta in the bitmap as the fixture's starting state (both roots
    // share the pages before the first allocation).
    void freeQuanta(uint64_t offset, uint64_t count) {
        for (uint64_t q = 0; q < count; q++, offset += 16) {
            page(1, dbBitmapPageOf(offset))[dbBitmapByteOf(offset)] &= uint8_t(~(1 << dbBitmapBitOf(offset)));
        }
    }

    TempFolder dir;
    dbFile file;
    dbDatabase db;
    dbFileGeometry geometry{};
    std::unique_ptr<dbSharedMonitor> monitor = std::make_unique<dbSharedMonitor>();
    std::unique_ptr<dbSpaceAllocator> allocator;
};

TEST_F(Allocator, RecordsTakeWholeQuantaAndPagesStartOnPageBoundaries) {
    offs_t small = allocator->allocate(20);
    EXPECT_EQ(small, firstFree);
    EXPECT_TRUE(used(small));
    EXPECT_TRUE(used(small + 16));
    EXPECT_FALSE(used(small + 32)) << "20 bytes take a 32-byte run";

    offs_t next = allocator->allocate(20);
    EXPECT_EQ(next, small + 32) << "the record search goes on where it ended";

    offs_t pageSized = allocator->allocate(4096);
    EXPECT_EQ(pageSized % 4096, 0u);
    EXPECT_TRUE(used(pageSized) && used(pageSized + 4080));
    EXPECT_GE(header()->used, pageSized + 4096);
}

TEST_F(Allocator, TheCommittedBitmapIsNeverWritten) {
    std::vector<uint8_t> committedPage10(page(0, 10), page(0, 10) + 4096);
    const uint32_t committedEntry = index(0)[10];

    offs_t pos = allocator->allocate(100);
    allocator->deallocate(pos, 100);
    allocator->allocate(5000);

    EXPECT_EQ(index(0)[10], committedEntry);
    EXPECT_EQ(memcmp(page(0, 10), committedPage10.data(), 4096), 0);
    EXPECT_NE(index(1)[10], committedEntry) << "the working root has its own copy";
    EXPECT_EQ(index(1)[10] & dbInternalObjectMarker, dbPageObject);
    EXPECT_TRUE(monitor->isIndexPageDirty(0));
    EXPECT_EQ(monitor->modified, 1);
    EXPECT_TRUE(allocator->isModified());
    // The old copy stays allocated in the working bitmap until commit frees it.
    EXPECT_TRUE(used(committedEntry & ~dbInternalObjectMarker));
}

TEST_F(Allocator, ARunMaySpanTwoBitmapPages) {
    const uint64_t boundary = 8 * 524288;  // between the territories of pages 9 and 10
    freeQuanta(boundary - 48, 3);          // the last 3 quanta of page 9's territory
    freeQuanta(boundary, 2);               // the first 2 of page 10's
    offs_t pos = allocator->allocate(5 * 16);
    EXPECT_EQ(pos, boundary - 48);
    for (uint64_t q = 0; q < 5; q++) EXPECT_TRUE(used(pos + 16 * q)) << q;
    EXPECT_NE(index(1)[9], index(0)[9]) << "both pages were copied";
    EXPECT_NE(index(1)[10], index(0)[10]);
}

TEST_F(Allocator, FreedSpaceBehindTheSearchPositionIsFoundAgain) {
    offs_t a = allocator->allocate(100);
    offs_t b = allocator->allocate(100);
    EXPECT_GT(b, a);
    allocator->deallocate(a, 100);
    EXPECT_FALSE(used(a));
    EXPECT_EQ(allocator->allocate(100), a);
}

TEST_F(Allocator, FreeingAndTakingRunsAtEveryBitOffsetChangesExactlyTheirBits) {
    // Runs that start at each bit of a byte, stay within it, end on a byte
    // boundary or cross whole bytes: the bits are set and cleared by masks.
    const uint64_t quanta = 64;
    const offs_t block = allocator->allocate(quanta * 16);
    ASSERT_EQ(block, firstFree);
    for (uint64_t start = 0; start < 16; start++) {
        for (uint64_t length = 1; length <= 26; length++) {
            const offs_t run = offs_t(block + start * 16);
            allocator->deallocate(run, length * 16);
            for (uint64_t q = 0; q < quanta + 8; q++) {
                const bool inRun = q >= start && q < start + length;
                ASSERT_EQ(used(block + q * 16), !inRun && q < quanta)
                    << "freed " << length << " from " << start << ", quantum " << q;
            }
            ASSERT_EQ(allocator->allocate(length * 16), run) << length << " from " << start;
            for (uint64_t q = 0; q < quanta + 8; q++) {
                ASSERT_EQ(used(block + q * 16), q < quanta)
                    << "taken " << length << " from " << start << ", quantum " << q;
            }
        }
    }
}

TEST_F(Allocator, AGrowthAddsNineBitmapPagesAfterTheObject) {
    // Page 10's territory ends with 30,208 free quanta; 1,000,000 bytes need
    // 62,500, so the object takes those and 32,292 quanta of page 11's.
    offs_t pos = allocator->allocate(1000000);
    EXPECT_EQ(pos, firstFree);
    const uint64_t pagesAt = (9 * 32768 + 32512) * 16;  // 5,238,784
    for (oid_t j = 0; j < 9; j++) {
        EXPECT_EQ(index(1)[11 + j], (pagesAt + 4096 * j) | dbPageObject) << j;
    }
    EXPECT_EQ(index(1)[20], dbFreeHandleMarker);
    EXPECT_EQ(index(0)[11], dbFreeHandleMarker) << "the committed root has no new page";
    EXPECT_TRUE(used(pos));
    EXPECT_TRUE(used(pos + 1000000 - 16));
    EXPECT_FALSE(used(pos + 1000000)) << "between the object and the new pages";
    EXPECT_TRUE(used(pagesAt) && used(pagesAt + 9 * 4096 - 16));
    EXPECT_EQ(file.getSize(), 8388608u) << "the new pages lie inside the file";
    EXPECT_EQ(header()->fileSize, 8388608u);
    EXPECT_GE(header()->used, pagesAt + 9 * 4096);

    // The next large request runs past the end: the file doubles, at the same base.
    char* before = base();
    offs_t big = allocator->allocate(4000000);
    EXPECT_EQ(base(), before);
    EXPECT_EQ(file.getSize(), 16777216u);
    EXPECT_EQ(header()->fileSize, 16777216u);
    EXPECT_EQ(monitor->mappingVersion, 2);
    EXPECT_STREQ(file.getMappingName(), "Vellaro.2");
    EXPECT_TRUE(used(big) && used(big + 4000000 - 16));
    memset(base() + big, 0x5A, 4000000);  // all of it is mapped
}

// The bytes stored into each allocation, made from its position.
uint8_t patternOf(offs_t pos, size_t i) { return uint8_t(pos / 16 * 7 + i); }

TEST_F(Allocator, StoredBytesSurviveTheZerosWrittenAheadOfLaterAllocations) {
    // Space beyond the last allocation is written with zeros ahead of use in
    // large transactions; records and pages of every size, small and large
    // transactions, a second allocator on the same file (another process)
    // and two growths of the file must find every byte stored before still
    // in place.
    dbSpaceAllocator other(db, file, *monitor, 4194304, false, "Vellaro");
    struct Stored {
        offs_t pos;
        size_t size;
    };
    std::vector<Stored> stored;
    uint32_t state = 7;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int i = 0; i < 6000; i++) {
        const uint32_t r = next() >> 8;
        const size_t size = r % 7 == 0 ? size_t(4096) * (1 + r % 5) : 16 + r % 2500;
        // Runs of allocations by one allocator, then by the other; in
        // stretches every allocation ends a transaction, so it stays small
        // and its space is not prepared.
        dbSpaceAllocator& by = (i / 500) % 2 == 0 ? *allocator : other;
        if (i % 700 < 150) by.clearModified();
        const offs_t pos = by.allocate(size);
        for (size_t k = 0; k < size; k++) base()[pos + k] = char(patternOf(pos, k));
        stored.push_back({pos, size});
    }
    ASSERT_GT(header()->fileSize, 16777216u) << "the test must cross two growths";
    for (const Stored& s : stored) {
        for (size_t k = 0; k < s.size; k++) {
            ASSERT_EQ(uint8_t(base()[s.pos + k]), patternOf(s.pos, k)) << s.pos << " + " << k;
        }
    }
    struct stat st;
    ASSERT_EQ(stat(dir.file("Vellaro.kvx").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), header()->fileSize) << "the zeros never lengthen the file";
    EXPECT_EQ(file.getSize(), header()->fileSize);
}

TEST_F(Allocator, TheSearchWrapsToTheFirstPageBeforeTheFileGrows) {
    offs_t head = allocator->allocate(1000000);  // grows: the record search moves to page 11
    // Fill the new pages' territory up to the last bitmap page (page path).
    const uint64_t restAt = (10 * 32768 + 2304) * 16, restSize = 18 * 524288 - restAt;
    ASSERT_EQ(allocator->allocate(restSize), restAt);
    allocator->deallocate(head, 100000);  // behind the search, in another page
    EXPECT_EQ(allocator->allocate(50000), head);
    EXPECT_EQ(index(1)[20], dbFreeHandleMarker) << "no further growth";
}

// An index entry's top bit marks a free id, so nothing may lie at 2 GB or
// beyond. A 2 GB file (sparse) whose bitmap marks all of it used but the last
// kilobyte: that kilobyte is handed out, and the next request is refused as
// full, without a bitmap page for the space past 2 GB or a larger file.
TEST_F(Allocator, NothingIsHandedOutAtOrPastTwoGigabytes) {
    constexpr uint64_t end = uint64_t(1) << 31;
    ASSERT_EQ(truncate(dir.file("Vellaro.kvx").c_str(), off_t(end)), 0);
    ASSERT_EQ(file.setSize(end, "Vellaro.2", false), 0);
    header()->fileSize = uint32_t(end);
    // The layout's pages (2 to 10) full; pages 11 to 4097 one page of ones,
    // but page 4097's working copy, whose last 8 bytes (64 quanta) are free.
    for (oid_t p = dbBitmapId; p <= 10; p++) memset(page(1, p), 0xFF, 4096);
    const offs_t ones = offs_t(firstFree), lastCopy = offs_t(firstFree + 4096);
    memset(base() + ones, 0xFF, 4096);
    memset(base() + lastCopy, 0xFF, 4096 - 8);
    for (oid_t p = 11; p < 4098; p++) index(0)[p] = index(1)[p] = ones | dbPageObject;
    index(1)[4097] = lastCopy | dbPageObject;

    EXPECT_EQ(allocator->allocate(1024), end - 1024);
    try {
        allocator->allocate(16);
        ADD_FAILURE() << "space at or past 2 GB was handed out";
    } catch (const dbException& e) {
        EXPECT_EQ(e.code(), dbErrorCode::FileLimitExceeded);
        EXPECT_TRUE(dbIsFileFull(e)) << e.what();
    }
    EXPECT_EQ(index(1)[4098], dbFreeHandleMarker);
    EXPECT_EQ(header()->fileSize, end);
    EXPECT_EQ(file.getSize(), end);
}

TEST_F(Allocator, AChangedInternalObjectIsCopiedOnceAndTheCopyKeepsItsKind) {
    // A committed hash-table header (kind 4, 12 bytes) as id 8194.
    offs_t at = allocator->allocate(12);
    memcpy(base() + at, "hash header", 12);
    const uint32_t entry = at | dbHashTableObject;
    index(0)[8194] = index(1)[8194] = entry;
    header()->roots[0].idsUsed = header()->roots[1].idsUsed = 8195;

    char* writable = allocator->getWritableObject(8194);
    EXPECT_NE(writable, base() + at);
    EXPECT_STREQ(writable, "hash header");
    EXPECT_EQ(index(1)[8194] & dbInternalObjectMarker, dbHashTableObject);
    EXPECT_EQ(index(0)[8194], entry);
    EXPECT_TRUE(monitor->isIndexPageDirty(8194 / 1024));
    EXPECT_EQ(allocator->getWritableObject(8194), writable) << "a copy is made once";
}

TEST_F(Allocator, FreeingABadPositionIsAnInternalFault) {
    try {
        allocator->deallocate(firstFree + 8, 16);
        FAIL() << "a misaligned position was freed";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::AssertionFailed));
        EXPECT_NE(strstr(e.getMessage(), "pos != 0 && (pos & (dbAllocationQuantum - 1)) == 0"), nullptr);
    }
}

TEST_F(Allocator, AReadOnlyDatabaseRefusesTheFirstChange) {
    header()->dirty = 0;
    dbSpaceAllocator readOnly(db, file, *monitor, 4194304, true, "Vellaro");
    try {
        readOnly.allocate(16);
        FAIL();
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::ReadOnlyDatabase));
    }
    EXPECT_EQ(header()->dirty, 0);
}

}  // namespace

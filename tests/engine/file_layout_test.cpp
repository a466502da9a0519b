/*
 * Checks the bytes a new database file starts with, and the verdict on a header at open.
 * dbNewFileGeometry turns two requested sizes into a geometry, the file is opened at that size,
 * dbBeginLayout writes into the mapped image and dbFinishLayout then completes it through the
 * file. LaidOutFile runs these steps in order, and tests read words and bitmap bits straight from
 * its mapping. The header cases need no file, as they pass filled-in structs to dbHeaderProblem.
 */
#include "engine/file_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/file.h"
#include "tests/support/temp_folder.h"

namespace {

uint32_t word(const char* base, uint64_t offset) {
    uint32_t value;
    memcpy(&value, base + offset, 4);
    return value;
}

// True when the allocation bitmap marks the quantum at `offset` as used.
bool quantumUsed(const char* base, uint64_t offset) {
    auto* header = reinterpret_cast<const dbFileHeader*>(base);
    // The page is found through root 0's index: dbBitmapPageOf gives an id, at four bytes per
    // entry. An entry is the page's offset with marker bits mixed in, so 4198401 means the page at
    // 4198400.
    uint32_t entry = word(base, header->roots[0].indexOffset + 4 * dbBitmapPageOf(offset));
    EXPECT_EQ(entry & dbInternalObjectMarker, dbPageObject) << offset;
    const char* page = base + (entry & ~dbInternalObjectMarker);
    return (page[dbBitmapByteOf(offset)] >> dbBitmapBitOf(offset)) & 1;
}

// dir is declared before file and so outlives it. base points into the mapping and must not be
// used after the destructor has closed the file.
struct LaidOutFile {
    TempFolder dir;
    dbFile file;
    dbFileGeometry geometry;
    const char* base = nullptr;

    LaidOutFile(uint64_t initialFileSize, uint64_t initialIndexSize) {
        geometry = dbNewFileGeometry(initialFileSize, initialIndexSize);
        std::string path = dir.file("Vellaro.kvx");
        // gtest's ASSERT macros cannot be used in a constructor, hence EXPECT. A failed step is
        // reported, but the steps after it still run.
        EXPECT_EQ(file.open(path.c_str(), "Vellaro.1", 0, geometry.fileSize), 0);
        char* image = static_cast<char*>(file.getBase());
        EXPECT_TRUE(dbBeginLayout(image, file.getSize(), geometry.indexCapacity));
        EXPECT_EQ(dbFinishLayout(file), 0);
        base = image;
    }
    ~LaidOutFile() { file.close(); }
};

// For 10000 ids, 10240 entries of 4 bytes take 40960 bytes, and two such indexes after the
// 4096-byte header page give used = 86016. In the second case the two indexes alone need 4 MB, so
// the requested 1 MB becomes 8 MB.
TEST(FileLayout, GeometryFromTheSettings) {
    struct Case {
        uint64_t fileSize, indexSize;
        uint32_t n;
        uint64_t s, t;
        uint32_t u;
    };
    const Case cases[] = {
        {0, 0, 9216, 1048576, 77824, 1},
        {1048576, 524288, 524288, 8388608, 4198400, 9},  // the program's settings
        {1, 8195, 9216, 524288, 77824, 1},
        {3000000, 10000, 10240, 3145728, 86016, 1},
    };
    for (const auto& c : cases) {
        dbFileGeometry g = dbNewFileGeometry(c.fileSize, c.indexSize);
        EXPECT_EQ(g.indexCapacity, c.n) << c.indexSize;
        EXPECT_EQ(g.fileSize, c.s) << c.fileSize;
        EXPECT_EQ(g.used, c.t) << c.indexSize;
        EXPECT_EQ(g.bitmapPages, c.u) << c.indexSize;
    }
}

TEST(FileLayout, NewFileWithTheProgramsSettings) {
    LaidOutFile f(1048576, 524288);
    ASSERT_EQ(f.file.getSize(), 8388608u);
    const uint32_t marker = dbFreeHandleMarker;
    struct Case {
        uint64_t offset;
        uint32_t value;
        const char* what;
    };
    // Both roots describe the same two indexes with the roles swapped. Ids 2 to 8193 are kept for
    // bitmap pages: nine have a page, the others hold the free marker. Everything below 4198400 +
    // 9 * 4096 = 4235264 is in use; at 16 bytes per bit that takes 33088 bytes of ones, ending 320
    // bytes into the ninth page.
    const Case cases[] = {
        {0, 8388608, "fileSize"},
        {4, 0, "currentRoot"},
        {8, 1, "dirty"},
        {12, 1, "initialized"},
        {16, 4096, "root 0 indexOffset"},
        {20, 2101248, "root 0 shadowIndexOffset"},
        {24, 524288, "root 0 indexCapacity"},
        {28, 524288, "root 0 shadowIndexCapacity"},
        {32, 8194, "root 0 idsUsed"},
        {36, 0, "root 0 freeIdHead"},
        {40, 2101248, "root 1 indexOffset"},
        {44, 4096, "root 1 shadowIndexOffset"},
        {48, 524288, "root 1 indexCapacity"},
        {52, 524288, "root 1 shadowIndexCapacity"},
        {56, 8194, "root 1 idsUsed"},
        {60, 0, "root 1 freeIdHead"},
        {64, 3, "majorVersion"},
        {68, 62, "minorVersion"},
        {72, 68, "mode"},
        {76, 4198400, "used"},
        {4096 + 4 * 0, marker, "index 0 entry 0"},
        {4096 + 4 * 1, 0, "index 0 entry 1 (table of tables, not yet written)"},
        {4096 + 4 * 2, 4198400 + 1, "first bitmap page"},
        {4096 + 4 * 10, 4198400 + 8 * 4096 + 1, "ninth bitmap page"},
        {4096 + 4 * 11, marker, "first bitmap id without a page"},
        {4096 + 4 * 8193, marker, "last bitmap id"},
        {4096 + 4 * 8194, 0, "first id for objects"},
        {2101248 + 4 * 0, marker, "index 1 entry 0"},
        {2101248 + 4 * 10, 4198400 + 8 * 4096 + 1, "index 1 ninth bitmap page"},
        {2101248 + 4 * 8193, marker, "index 1 last bitmap id"},
        {4198400, 0xFFFFFFFF, "bitmap start"},
        {4198400 + 33088 - 4, 0xFFFFFFFF, "last word of the run, in the ninth page"},
        {4198400 + 33088, 0, "first free bitmap word"},
    };
    for (const auto& c : cases) EXPECT_EQ(word(f.base, c.offset), c.value) << c.what;
}

TEST(FileLayout, BitmapMarksExactlyEverythingBelowTheBitmapsEnd) {
    struct Case {
        uint64_t fileSize, indexSize;
    };
    for (const Case c : {Case{0, 0}, Case{1048576, 524288}}) {
        LaidOutFile f(c.fileSize, c.indexSize);
        // The bitmap pages count as used space too, so the border lies after them: 77824 + 4096 =
        // 81920 for the small file. A quantum is 16 bytes, which makes end - 16 the last used one.
        const uint64_t end = f.geometry.used + uint64_t(dbPageSize) * f.geometry.bitmapPages;
        for (uint64_t offset : {uint64_t(0), uint64_t(4096), f.geometry.used, end - 16}) {
            EXPECT_TRUE(quantumUsed(f.base, offset)) << offset;
        }
        EXPECT_FALSE(quantumUsed(f.base, end)) << end;
        // The last quantum that an existing bitmap page covers (a 1 MB file
        // with one page leaves its second half for a page made at growth).
        uint64_t covered =
            std::min<uint64_t>(f.geometry.fileSize, uint64_t(f.geometry.bitmapPages) * dbBytesPerBitmapPage);
        EXPECT_FALSE(quantumUsed(f.base, covered - 16));
    }
}

TEST(FileLayout, AHalfLaidOutFileIsLaidOutAgainFromScratch) {
    // Zero sizes give a 1 MB geometry, the same length as the file opened below, so the two images
    // are comparable.
    LaidOutFile fresh(0, 0);
    TempFolder dir;
    dbFile file;
    ASSERT_EQ(file.open(dir.file("half.kvx").c_str(), "half.1", 0, 1048576), 0);
    char* base = static_cast<char*>(file.getBase());
    memset(base, 0xAB, 1048576);  // what an interrupted layout might leave
    ASSERT_TRUE(dbBeginLayout(base, file.getSize(), fresh.geometry.indexCapacity));
    ASSERT_EQ(dbFinishLayout(file), 0);
    // Byte for byte a fresh layout, but for the identity: each file laid out
    // gets its own.
    const uint64_t end = fresh.geometry.used + dbPageSize;
    const uint64_t identityEnd = dbFileIdentityOffset + sizeof(dbFileIdentity);
    EXPECT_EQ(memcmp(base, fresh.base, dbFileIdentityOffset), 0);
    EXPECT_EQ(memcmp(base + identityEnd, fresh.base + identityEnd, end - identityEnd), 0);
    EXPECT_FALSE(dbReadFileIdentity(base).isZero());
    EXPECT_FALSE(dbReadFileIdentity(fresh.base).isZero());
    EXPECT_NE(dbReadFileIdentity(base), dbReadFileIdentity(fresh.base));
    file.close();
}

// Capacity 524288 needs 4198400 bytes before any bitmap page, far over 1 MB, while 9216 needs
// 81920 with its bitmap page.
TEST(FileLayout, AnImageTooSmallForTheGeometryIsRefused) {
    std::vector<char> image(1048576);
    EXPECT_FALSE(dbBeginLayout(image.data(), image.size(), 524288));
    EXPECT_TRUE(dbBeginLayout(image.data(), image.size(), 9216));
}

TEST(FileHeader, CompatibilityOnOpen) {
    auto header = [](int32_t root, int32_t initialized, int32_t dirty, int32_t major, int32_t minor, int32_t mode,
                     uint32_t size) {
        dbFileHeader h{};
        h.currentRoot = root;
        h.initialized = initialized;
        h.dirty = dirty;
        h.majorVersion = major;
        h.minorVersion = minor;
        h.mode = mode;
        h.fileSize = size;
        return h;
    };
    const char* badRoot = "Database file was corrupted: invalid root index";
    const char* badMode = "Incompatible database mode";
    const char* badSize = "Database file was corrupted: file size in header differs from actual file size";
    struct Case {
        dbFileHeader h;
        uint64_t actual;
        const char* problem;
    };
    // The root index is checked even when the header is uninitialized, as the third case shows.
    // The mode counts from version 3.29 on, so mode 5 passes in 3.28 and fails in 3.29. A size
    // mismatch matters for an initialized, clean file.
    const Case cases[] = {
        {header(0, 1, 0, 3, 62, 68, 4096), 4096, nullptr},
        {header(2, 1, 0, 3, 62, 68, 4096), 4096, badRoot},
        {header(-1, 0, 0, 0, 0, 0, 0), 4096, badRoot},
        {header(0, 1, 0, 3, 20, 0, 4096), 4096, nullptr},  // before the mode word
        {header(0, 1, 0, 3, 28, 5, 4096), 4096, nullptr},
        {header(0, 1, 0, 3, 29, 5, 4096), 4096, badMode},
        {header(0, 1, 0, 3, 62, 0, 4096), 4096, badMode},
        {header(1, 1, 0, 3, 62, 68, 4096), 8192, badSize},
        {header(1, 1, 1, 3, 62, 68, 4096), 8192, nullptr},  // dirty: restored instead
        {header(0, 0, 0, 3, 62, 0, 0), 8192, nullptr},      // laid out again
    };
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        const char* problem = dbHeaderProblem(cases[i].h, cases[i].actual);
        if (cases[i].problem == nullptr) {
            EXPECT_EQ(problem, nullptr) << "case " << i;
        } else {
            EXPECT_STREQ(problem, cases[i].problem) << "case " << i;
        }
    }
}

}  // namespace

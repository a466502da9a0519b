/*
 * Runs dbFile against real files, and against /dev/zero as an image without a file. Calls report
 * an errno-style code with 0 for success, but some refusals arrive as a dbException. The tests
 * write through the mapped base, the descriptor or sequential chunks, then look at the same bytes
 * from another side: a second dbFile, a reopened one or plain system calls. Later tests ask the
 * kernel about faults, cached pages and mapping flags, which ties them to Linux.
 */
#include "engine/file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/error.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr size_t programFileSize = 8388608;

bool allZero(const char* p, size_t n) {
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

TEST(File, OpeningAMissingFileCreatesAZeroImageWithoutHoles) {
    TempFolder dir;
    std::string path = dir.file("new.kvx");
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "new.1", 0, programFileSize), 0);
    EXPECT_EQ(file.getSize(), programFileSize);
    EXPECT_TRUE(allZero(static_cast<char*>(file.getBase()), programFileSize));
    EXPECT_STREQ(file.getMappingName(), "new.1");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(size_t(st.st_size), programFileSize);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Allocated blocks, not a hole: a full disk must show at growth, not as SIGBUS.
    EXPECT_GE(size_t(st.st_blocks) * 512, programFileSize);
    EXPECT_EQ(file.close(), 0);
}

TEST(File, ReadOnlyOpenOfAMissingFileFailsAndCreatesNothing) {
    TempFolder dir;
    std::string path = dir.file("missing.kvx");
    dbFile file;
    EXPECT_EQ(file.open(path.c_str(), "missing.1", dbFile::read_only, programFileSize), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(File, OpeningAnExistingFileTouchesIt) {
    TempFolder dir;
    std::string path = dir.file("old.kvx");
    {
        dbFile file;
        ASSERT_EQ(file.open(path.c_str(), "old.1", 0, 65536), 0);
        file.close();
    }
    // Element 0 is the access time, element 1 the modification time. The date lies so far back
    // that the check below can pass only if the open itself updated the file.
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "old.1", 0, 0), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 946684800 + 86400);
    EXPECT_EQ(file.getSize(), 65536u) << "an existing file keeps its size";
    file.close();
}

TEST(File, GrowingKeepsTheBaseAndEveryPointerIntoTheImage) {
    TempFolder dir;
    std::string path = dir.file("grow.kvx");
    const size_t oldSize = 1 << 20, newSize = 5 << 20;
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "grow.1", 0, oldSize), 0);
    char* base = static_cast<char*>(file.getBase());
    // Seven characters and the terminator fill the last eight bytes of the old size, right where
    // the growth joins on.
    char* marker = base + oldSize - 8;
    memcpy(marker, "before!", 8);

    ASSERT_EQ(file.setSize(newSize, "grow.2"), 0);
    EXPECT_EQ(file.getBase(), base);
    EXPECT_EQ(file.getSize(), newSize);
    EXPECT_STREQ(file.getMappingName(), "grow.2");
    EXPECT_STREQ(marker, "before!");
    EXPECT_TRUE(allZero(base + oldSize, newSize - oldSize));
    memcpy(base + newSize - 8, "after!!", 8);

    // A second mapping of the same file (as another process has) sees the
    // growth once it maps the new size.
    dbFile other;
    ASSERT_EQ(other.open(path.c_str(), "grow.2", 0, 0), 0);
    EXPECT_EQ(other.getSize(), newSize);
    EXPECT_STREQ(static_cast<char*>(other.getBase()) + newSize - 8, "after!!");
    strcpy(static_cast<char*>(other.getBase()), "shared");
    EXPECT_STREQ(base, "shared");
    other.close();

    ASSERT_EQ(file.flush(), 0);
    ASSERT_EQ(file.close(), 0);
    dbFile reopened;
    ASSERT_EQ(reopened.open(path.c_str(), "grow.2", 0, 0), 0);
    EXPECT_EQ(reopened.getSize(), newSize);
    EXPECT_STREQ(static_cast<char*>(reopened.getBase()) + oldSize - 8, "before!");
    reopened.close();
}

TEST(File, ShrinkingTheMappingAndGrowingAgainKeepsTheBase) {
    TempFolder dir;
    std::string path = dir.file("remap.kvx");
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "remap.1", 0, 2 << 20), 0);
    void* base = file.getBase();
    // Byte 2097151 lies outside the 1 MB mapping that follows. It must still be 7 after the growth
    // to 3 MB, so setSize must not zero what the file already holds beyond the mapping.
    static_cast<char*>(base)[(2 << 20) - 1] = 7;
    ASSERT_EQ(file.setSize(1 << 20, "remap.2"), 0);
    ASSERT_EQ(file.setSize(3 << 20, "remap.3"), 0);
    EXPECT_EQ(file.getBase(), base);
    EXPECT_EQ(static_cast<char*>(base)[(2 << 20) - 1], 7) << "the file itself was not cut";
    file.close();
}

TEST(File, AGrowthPastTheLimitFailsAndLeavesTheOldImage) {
    TempFolder dir;
    std::string path = dir.file("limit.kvx");
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "limit.1", 0, 1 << 20), 0);
    char* base = static_cast<char*>(file.getBase());
    base[0] = 1;
    // 1 MB over reservationSize(), the limit for growing in place. The test leaves the exact error
    // code open.
    EXPECT_NE(file.setSize(dbFile::reservationSize() + (1 << 20), "limit.2"), 0);
    EXPECT_EQ(file.getSize(), size_t(1) << 20);
    EXPECT_EQ(base[0], 1);
    base[(1 << 20) - 1] = 2;  // still mapped
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1 << 20) << "the file is cut back to its old size";
    file.close();
}

TEST(File, AFileOf4GBIsRefused) {
    TempFolder dir;
    std::string path = dir.file("huge.kvx");
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 1 << 32 does not fit an int. The result, 4294967296,
    // is the first size that the header's 32-bit fileSize cannot hold.
    ASSERT_EQ(ftruncate(fd, off_t(1) << 32), 0);  // sparse
    ::close(fd);
    dbFile file;
    // The refusal is thrown, not returned, and its code is NoError, so a caller cannot tell from
    // the code that the open failed.
    try {
        file.open(path.c_str(), "huge.1", 0, 0);
        FAIL() << "a 4 GB file was opened";
    } catch (const dbException& e) {
        EXPECT_EQ(e.code(), dbErrorCode::NoError);
    }
}

TEST(File, SequentialWriteThenReadInChunks) {
    TempFolder dir;
    std::string path = dir.file("archive.kvb");
    std::vector<char> data(100000);
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7);
    {
        dbFile out;
        ASSERT_EQ(out.create(path.c_str(), dbFile::no_buffering), 0);
        EXPECT_TRUE(out.writeAll(data.data(), 60000));
        size_t written = 0;
        ASSERT_EQ(out.write(data.data() + 60000, written, 40000), 0);
        EXPECT_EQ(written, 40000u);
        out.close();
    }
    dbFile in;
    ASSERT_EQ(in.open(path.c_str(), "archive.1", dbFile::read_only | dbFile::sequential, 0), 0);
    std::vector<char> back(150000);
    size_t got = 0;
    ASSERT_EQ(in.read(back.data(), got, 30000), 0);
    EXPECT_EQ(got, 30000u);
    // This read goes on where the first stopped: 100000 - 30000 leaves 70000 of the 120000 asked
    // for. The short count is still a success, so a caller has to look at got.
    ASSERT_EQ(in.read(back.data() + 30000, got, 120000), 0);
    EXPECT_EQ(got, 70000u) << "a short chunk ends the read";
    EXPECT_EQ(memcmp(back.data(), data.data(), data.size()), 0);
    in.close();
}

// Bytes written through the descriptor are the image's bytes: this mapping
// and another one see them at once, the file holds them after a flush, and a
// range past the image or an anonymous image is refused without a write.
TEST(File, WriteImageGoesThroughThePageCacheTheMappingsShow) {
    TempFolder dir;
    std::string path = dir.file("image.kvx");
    const size_t size = 1 << 20;
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "image.1", 0, size), 0);
    char* base = static_cast<char*>(file.getBase());
    memcpy(base + 4096, "mapped", 7);
    ASSERT_EQ(file.flush(), 0);  // the page is clean and write-protected again
    dbFile other;
    ASSERT_EQ(other.open(path.c_str(), "image.1", 0, 0), 0);

    // In turn: a write within one page, one across the border at 4096, one that ends exactly at
    // the image's end and one at its start. Each length includes the terminator.
    const struct {
        size_t offset;
        const char* text;
    } writes[] = {{4096, "pwrite"}, {4095, "across"}, {size - 4, "end"}, {0, "head"}};
    for (const auto& w : writes) {
        const size_t n = strlen(w.text) + 1;
        ASSERT_EQ(file.writeImage(w.offset, w.text, n), 0) << w.offset;
        EXPECT_EQ(memcmp(base + w.offset, w.text, n), 0) << w.offset;
        EXPECT_EQ(memcmp(static_cast<char*>(other.getBase()) + w.offset, w.text, n), 0);
    }
    base[4096 + 10] = 'x';  // a store into the page after the write still works
    // size - 3 + 4 ends one byte past the image. The next call shows that an offset beyond the end
    // is refused even with nothing to write.
    EXPECT_EQ(file.writeImage(size - 3, "end", 4), EINVAL);
    EXPECT_EQ(file.writeImage(size + 1, "", 0), EINVAL);
    EXPECT_EQ(memcmp(base + size - 4, "end", 4), 0) << "a refused write changes nothing";
    ASSERT_EQ(file.flush(), 0);
    other.close();
    ASSERT_EQ(file.close(), 0);

    std::vector<char> bytes(size);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, bytes.data(), size, 0), ssize_t(size));
    ::close(fd);
    EXPECT_EQ(memcmp(bytes.data(), "head", 5), 0);
    // From 4095, "across" and its terminator reach 4101, 4102 is the terminator left from
    // "pwrite", 4103 to 4105 are still zero, and the x stored through the mapping sits at 4106.
    EXPECT_EQ(memcmp(bytes.data() + 4095, "across\0\0\0\0\0x", 12), 0);
    EXPECT_EQ(memcmp(bytes.data() + size - 4, "end", 4), 0);

    dbFile anonymous;
    ASSERT_EQ(anonymous.open("/dev/zero", "anon.1", 0, 65536), 0);
    EXPECT_EQ(anonymous.writeImage(0, "x", 1), EBADF);
    EXPECT_EQ(static_cast<char*>(anonymous.getBase())[0], 0);
    anonymous.close();
}

// Pages made writable ahead of stores keep their bytes and take the stores
// that follow without a fault, although the flush before had cleaned and
// write-protected them.
TEST(File, PrepareStoresTakesTheFaultsOfARangeInOneCall) {
    TempFolder dir;
    std::string path = dir.file("prepare.kvx");
    const size_t size = 1 << 20, page = size_t(sysconf(_SC_PAGESIZE));
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "prepare.1", 0, size), 0);
    char* base = static_cast<char*>(file.getBase());
    for (size_t i = 0; i < 8; i++) base[page * (10 + i)] = char(i + 1);
    ASSERT_EQ(file.flush(), 0);

    // The range starts 100 bytes into page 10 and ends 100 bytes into page 17, so it touches eight
    // pages although it is seven long. The result is kept, not asserted: without success the fault
    // count below proves nothing.
    const int rc = file.prepareStores(page * 10 + 100, page * 7);  // not page-aligned
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(base[page * (10 + i)], char(i + 1));
    rusage before, after;
    // ru_minflt counts for the whole process, so nothing but the stores belongs between the two
    // getrusage calls.
    getrusage(RUSAGE_SELF, &before);
    for (size_t i = 0; i < 8; i++) base[page * (10 + i) + 1] = 'x';
    getrusage(RUSAGE_SELF, &after);
    if (rc == 0) {
        EXPECT_EQ(after.ru_minflt, before.ru_minflt);
    }

    EXPECT_EQ(file.prepareStores(size - 1, 2), EINVAL);
    EXPECT_EQ(file.prepareStores(size, 0), 0);
    ASSERT_EQ(file.close(), 0);
    dbFile anonymous;
    ASSERT_EQ(anonymous.open("/dev/zero", "anon.1", 0, 65536), 0);
    EXPECT_EQ(anonymous.prepareStores(0, 65536), 0);
    anonymous.close();
}

// Counts the pages of [p, p + size) that are in the page cache.
size_t residentPages(void* p, size_t size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    if (mincore(p, size, in.data()) != 0) return 0;
    return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// Opening an existing file starts reading all of it: with random access
// advised, the first touch of each page would otherwise be a read of its own.
TEST(File, OpeningAnExistingFileReadsItAhead) {
    TempFolder dir;
    std::string path = dir.file("ahead.kvx");
    const size_t size = 4 << 20;
    {
        dbFile file;
        ASSERT_EQ(file.open(path.c_str(), "ahead.1", 0, size), 0);
        memset(file.getBase(), 7, size);
        // Dirty pages cannot be dropped from the cache, so they are written out first. Closing
        // matters too, since mapped pages would stay.
        ASSERT_EQ(file.flush(), 0);
        file.close();
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    void* probe = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const size_t cachedBefore = residentPages(probe, size);
    munmap(probe, size);
    ::close(fd);
    // The advice is only a request, and a file system in memory keeps its pages regardless. If
    // just some pages went, the open still has something to read.
    if (cachedBefore == size / size_t(sysconf(_SC_PAGESIZE))) {
        GTEST_SKIP() << "this file system keeps the pages cached";
    }

    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "ahead.1", 0, 0), 0);
    // The reads run in the background: a page counts once its read is done.
    const size_t pages = size / size_t(sysconf(_SC_PAGESIZE));
    // Waits up to 500 * 10 ms = 5 seconds. mincore looks without touching, so polling loads no
    // pages itself; the last byte is read after the count for the same reason.
    for (int wait = 0; wait < 500 && residentPages(file.getBase(), size) < pages; wait++) {
        usleep(10000);
    }
    EXPECT_EQ(residentPages(file.getBase(), size), pages);
    EXPECT_EQ(static_cast<char*>(file.getBase())[size - 1], 7);
    file.close();
}

// Every mapped range of the image is marked for page-sized reads (VmFlags
// "rr"), after open and after a growth: read-ahead would fill the page cache
// with large folios, a store into one dirties all of it, and a commit of a
// few changed pages would write hundreds of kilobytes.
TEST(File, TheImageIsMappedForPageSizedReads) {
    TempFolder dir;
    std::string path = dir.file("pages.kvx");
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), "pages.1", 0, 1 << 20), 0);
    ASSERT_EQ(file.setSize(5 << 20, "pages.2"), 0);
    const auto start = reinterpret_cast<uintptr_t>(file.getBase());
    const uintptr_t end = start + file.getSize();
    FILE* smaps = fopen("/proc/self/smaps", "r");
    ASSERT_NE(smaps, nullptr);
    char line[512];
    uintptr_t low = 0, high = 0;
    size_t ranges = 0, marked = 0;
    while (fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long a, b;
        // An smaps entry opens with its address range and has its VmFlags line further down, so
        // the range is remembered until then. Ranges reaching outside the image are skipped.
        if (sscanf(line, "%lx-%lx ", &a, &b) == 2) {
            low = a;
            high = b;
        } else if (strncmp(line, "VmFlags:", 8) == 0 && low >= start && high <= end) {
            ranges++;
            if (strstr(line, " rr") != nullptr) marked++;
        }
    }
    fclose(smaps);
    // Without this, finding no range at all would pass the next check as 0 == 0.
    EXPECT_GE(ranges, 1u);
    EXPECT_EQ(marked, ranges);
    file.close();
}

// Opened with flags 0, the image still reports ram_file. With no file behind it, read and setSize
// throw, unlike writeImage, which returns EBADF; flush succeeds.
TEST(File, AnonymousImage) {
    dbFile file;
    ASSERT_EQ(file.open("/dev/zero", "anon.1", 0, 65536), 0);
    EXPECT_TRUE(file.getFlags() & dbFile::ram_file);
    char* base = static_cast<char*>(file.getBase());
    EXPECT_TRUE(allZero(base, 65536));
    base[65535] = 1;
    EXPECT_EQ(file.flush(), 0);
    size_t n = 0;
    char buffer[4];
    EXPECT_THROW(file.read(buffer, n, 4), dbException);
    EXPECT_THROW(file.setSize(1 << 20, "anon.2"), dbException);
    EXPECT_EQ(file.close(), 0);
}

}  // namespace

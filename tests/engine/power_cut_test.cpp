// Power cut between two flushes. A killed process leaves the page cache to
// the kernel, which writes it all; a power cut loses whatever the disk had
// not written since the last flush, in any order. The file layer's flush
// hook records, at each flush of a run of commits, which pages changed since
// the flush before and what they hold now. An image of a cut in that interval
// is the file as of the flush before plus any subset of those pages, each
// old or new, and some of them torn at 512-byte sectors; when the file grew
// in the interval its size may be the old one. Every sampled image must open
// (recovering it) to the state of the commit under way or the one before it,
// with whole chains, a consistent bitmap, and room for a further commit.
//
// The CI run is a bounded sample; VELLARO_POWER_CUT_COMMITS=2000 and
// VELLARO_POWER_CUT_SAMPLES=8 (images per interval) run a longer one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/file.h"
#include "tests/engine/ledger_database.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr size_t pageSize = 4096;
constexpr size_t sectorSize = 512;

// What one flush made durable: the pages that differ from the image of the
// flush before, with their contents at this flush.
struct Interval {
    size_t oldSize;
    size_t newSize;
    std::vector<size_t> pages;
    std::vector<char> contents;  // pageSize bytes per page, in `pages` order
    int commit;                  // the commit under way (index of its state)
};

class FlushRecorder {
public:
    // The image as it is now is the one on disk: the caller has just flushed.
    void begin(dbFile& file) {
        const char* base = static_cast<const char*>(file.getBase());
        start.assign(base, base + file.getSize());
        disk = start;
    }

    void onFlush(dbFile& file) {
        const char* base = static_cast<const char*>(file.getBase());
        const size_t size = file.getSize();
        Interval interval{disk.size(), size, {}, {}, commit};
        if (size > disk.size()) disk.resize(size, 0);  // grown space reads as zero
        for (size_t offset = 0; offset < size; offset += pageSize) {
            const size_t n = std::min(pageSize, size - offset);
            if (memcmp(disk.data() + offset, base + offset, n) == 0) continue;
            memcpy(disk.data() + offset, base + offset, n);
            interval.pages.push_back(offset / pageSize);
            interval.contents.insert(interval.contents.end(), base + offset, base + offset + n);
            interval.contents.resize(interval.pages.size() * pageSize, 0);
        }
        if (!interval.pages.empty() || size != interval.oldSize) intervals.push_back(std::move(interval));
    }

    std::vector<char> start;
    std::vector<Interval> intervals;
    int commit = 0;  // set by the workload before each commit

private:
    std::vector<char> disk;
};

FlushRecorder* recorder = nullptr;

void recordFlush(dbFile& file) {
    if (recorder != nullptr) recorder->onFlush(file);
}

std::string payeeOf(std::mt19937& random) {
    // Now and then a few KB, so that the file grows within the run.
    const size_t n = random() % 10 == 0 ? 3000 + random() % 5000 : 1 + random() % 80;
    std::string text(n, 'p');
    for (size_t i = 0; i < n; i += 5) text[i] = char('a' + random() % 26);
    return text;
}

int envOr(const char* name, int fallback) {
    const char* text = getenv(name);
    return text != nullptr ? atoi(text) : fallback;
}

// Runs the commits under the recorder; states[j] is the state commit j left.
void runWorkload(const std::string& path, int commits, uint32_t seed, FlushRecorder& rec,
                 std::vector<LedgerState>& states) {
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(path));
    std::mt19937 random(seed);
    LedgerState state;
    // Nearly a full first megabyte, so that the run grows the file.
    for (int i = 0; i < 63; i++) {
        const std::string payee(14000 + random() % 1000, char('a' + i % 26));
        state[ledger.insert(i, payee)] = {i, payee};
    }
    ledger.db.commit();
    states.push_back(state);
    testStorage(ledger.db).file->flush();  // the disk holds the image from here on
    rec.begin(*testStorage(ledger.db).file);
    recorder = &rec;
    dbFlushHook = &recordFlush;
    for (int j = 1; j <= commits; j++) {
        LedgerState working = state;
        for (int attempt = 0; attempt < 2; attempt++) {
            working = state;
            const int operations = 1 + int(random() % 6);
            for (int k = 0; k < operations; k++) {
                const uint32_t dice = random() % 10;
                const int32_t amount = int32_t(random() % 100000);
                const std::string payee = payeeOf(random);
                if (dice < 5 || working.size() < 10) {
                    working[ledger.insert(amount, payee)] = {amount, payee};
                } else if (dice < 8) {
                    auto it = std::next(working.begin(), long(random() % working.size()));
                    ledger.update(it->first, amount, payee);
                    it->second = {amount, payee};
                } else {
                    auto it = std::next(working.begin(), long(random() % working.size()));
                    ledger.remove(it->first);
                    working.erase(it);
                }
            }
            // Now and then the first attempt is rolled back: its changes
            // stay in pages the next flush writes.
            if (attempt == 0 && random() % 8 == 0) {
                ledger.db.rollback();
                continue;
            }
            break;
        }
        rec.commit = j;
        states.push_back(working);
        ledger.db.commit();
        state = working;
    }
    dbFlushHook = nullptr;
    recorder = nullptr;
    ledger.db.close();
}

struct Figures {
    int images = 0;
    int torn = 0;
    int shortened = 0;
    int commitUnderWay = 0;  // opened to the state of the commit under way
};

// The file the images are made in, mapped: each image is made from the last
// one by storing only the pages that differ (the check that opens it writes
// a few pages too).
class CutFile {
public:
    CutFile(const std::string& path, size_t largest) : room(largest + (4u << 20)) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, off_t(room)) != 0) std::abort();
        void* p = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) std::abort();
        bytes = static_cast<char*>(p);
    }
    ~CutFile() {
        munmap(bytes, room);
        ::close(fd);
    }
    // The file holds `disk` followed by zeros up to `size` (the page of the
    // image at `offset` is then at page(offset)).
    void show(const std::vector<char>& disk, size_t size) {
        static const char zeros[pageSize] = {};
        if (ftruncate(fd, off_t(room)) != 0) std::abort();  // every page of the mapping is there
        for (size_t offset = 0; offset < size; offset += pageSize) {
            const size_t n = std::min(pageSize, size - offset);
            const char* want = offset < disk.size() ? disk.data() + offset : zeros;
            const size_t known = offset < disk.size() ? std::min(n, disk.size() - offset) : 0;
            if (memcmp(bytes + offset, want, known) != 0) memcpy(bytes + offset, want, known);
            if (known < n && memcmp(bytes + offset + known, zeros, n - known) != 0) {
                memset(bytes + offset + known, 0, n - known);
            }
        }
        if (ftruncate(fd, off_t(size)) != 0) std::abort();
    }
    char* page(size_t offset) { return bytes + offset; }

private:
    size_t room;
    int fd;
    char* bytes;
};

// Makes the cut file one image of a power cut in `interval` over `disk`, the
// image of the flush before.
void makeCut(CutFile& cut, const std::vector<char>& disk, const Interval& interval, std::mt19937& random, bool allNew,
             Figures& figures) {
    const bool torn = !allNew && random() % 4 == 0;
    const bool shortened = interval.newSize > interval.oldSize && random() % 2 == 0;
    const size_t size = shortened ? interval.oldSize : interval.newSize;
    cut.show(disk, size);
    for (size_t i = 0; i < interval.pages.size(); i++) {
        const size_t offset = interval.pages[i] * pageSize;
        if (offset >= size) continue;
        const char* page = interval.contents.data() + i * pageSize;
        const size_t n = std::min(pageSize, size - offset);
        if (allNew) {
            memcpy(cut.page(offset), page, n);
        } else if (torn) {
            for (size_t s = 0; s < n; s += sectorSize) {
                if (random() % 2 == 0) memcpy(cut.page(offset + s), page + s, std::min(sectorSize, n - s));
            }
        } else if (random() % 2 == 0) {
            memcpy(cut.page(offset), page, n);
        }
    }
    figures.images++;
    figures.torn += torn ? 1 : 0;
    figures.shortened += shortened ? 1 : 0;
}

// Opens the cut image; "" when it holds one of the allowed states, whole.
std::string checkCut(const std::string& path, const LedgerState& before, const LedgerState& under, bool commitAfter,
                     Figures& figures) {
    LedgerDatabase ledger;
    if (!ledger.open(path)) return "the image does not open";
    std::string faults;
    const LedgerState found = ledger.read(faults);
    ledger.checkSpace(faults);
    if (!faults.empty()) return faults;
    if (found == under) {
        figures.commitUnderWay++;
    } else if (found != before) {
        return std::to_string(found.size()) + " entries, neither the " + std::to_string(before.size()) +
               " before nor the " + std::to_string(under.size()) + " of the commit under way";
    }
    if (commitAfter) {
        const oid_t id = ledger.insert(7, "after the cut");
        ledger.db.commit();
        const LedgerState after = ledger.read(faults);
        if (after.count(id) != 1 || after.size() != found.size() + 1 || !faults.empty()) {
            return "a commit after the cut was not kept: " + faults;
        }
    }
    ledger.db.close();
    return "";
}

TEST(PowerCut, EveryCutBetweenTwoFlushesOpensToTheLastCommittedStateOrTheOneBefore) {
    useLedgerSchema();
    // Every commit of the run and every image opened flushes: in memory when
    // the machine has a memory file system, which makes the flushes free.
    const TempFolder dir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                   : std::filesystem::temp_directory_path());
    const std::string path = dir.file("Ledger.kvx");
    const std::string cutPath = dir.file("Cut.kvx");
    const uint32_t seed = uint32_t(testing::UnitTest::GetInstance()->random_seed());
    const int commits = envOr("VELLARO_POWER_CUT_COMMITS", 40);
    const int samples = envOr("VELLARO_POWER_CUT_SAMPLES", 3);
    FlushRecorder rec;
    std::vector<LedgerState> states;
    runWorkload(path, commits, seed, rec, states);
    ASSERT_FALSE(HasFatalFailure());

    std::mt19937 random(seed + 1);
    size_t largest = rec.start.size();
    for (const Interval& interval : rec.intervals) largest = std::max(largest, interval.newSize);
    CutFile cut(cutPath, largest);
    Figures figures;
    int failures = 0;
    size_t pages = 0;
    std::vector<char> disk = rec.start;
    for (size_t k = 0; k < rec.intervals.size() && failures < 5; k++) {
        const Interval& interval = rec.intervals[k];
        const size_t j = size_t(interval.commit);
        const LedgerState& before = states[j == 0 ? 0 : j - 1];
        pages += interval.pages.size();
        for (int s = 0; s < samples; s++) {
            // The first image of each interval is the whole flush.
            makeCut(cut, disk, interval, random, s == 0, figures);
            const std::string why = checkCut(cutPath, before, states[j], random() % 10 == 0, figures);
            if (!why.empty()) {
                ADD_FAILURE() << "interval " << k << " (commit " << j << "), image " << s << ": " << why;
                failures++;
            }
        }
        // The disk as of this flush, for the next interval.
        disk.resize(interval.newSize, 0);
        for (size_t i = 0; i < interval.pages.size(); i++) {
            const size_t offset = interval.pages[i] * pageSize;
            memcpy(disk.data() + offset, interval.contents.data() + i * pageSize,
                   std::min(pageSize, interval.newSize - offset));
        }
    }
    printf("file of %zu bytes at first, %zu at the end\n", rec.start.size(), disk.size());
    printf(
        "%d commits, %zu flushes, %zu pages written, %d images (%d torn, %d cut short): "
        "%d opened to the commit under way, %d to the one before\n",
        commits, rec.intervals.size(), pages, figures.images, figures.torn, figures.shortened, figures.commitUnderWay,
        figures.images - figures.commitUnderWay - failures);
    EXPECT_GT(rec.intervals.size(), size_t(commits));
}

}  // namespace

#include "engine/file_header.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

const char* dbHeaderProblem(const dbFileHeader& header, uint64_t actualFileSize) {
    if (uint32_t(header.currentRoot) > 1) return "Database file was corrupted: invalid root index";
    if (header.initialized != 1) return nullptr;
    // Files written before the mode word existed carry whatever was there.
    if (header.versionNumber() >= dbFirstVersionWithMode && header.mode != dbDatabaseMode) {
        return "Incompatible database mode";
    }
    if (header.versionNumber() > dbMajorVersion * 100 + dbMinorVersion) return dbNewerVersionMessage;
    if (header.dirty == 0 && header.fileSize != actualFileSize) {
        return "Database file was corrupted: file size in header differs from actual file size";
    }
    return nullptr;
}

namespace {

// splitmix64: spreads the few bits of a fallback seed over the whole word.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

dbFileIdentity dbNewFileIdentity() {
    dbFileIdentity identity{};
    size_t got = 0;
    while (got < sizeof identity) {
        const ssize_t n = getrandom(reinterpret_cast<char*>(&identity) + got, sizeof identity - got, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    if (got < sizeof identity) {
        // No random source: the time, the process and a count still tell
        // files laid out apart from one another.
        static std::atomic<uint64_t> count{0};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t a = mix(uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec));
        const uint64_t b = mix(a ^ (uint64_t(getpid()) << 32) ^ count.fetch_add(1));
        identity.words[0] = uint32_t(a);
        identity.words[1] = uint32_t(a >> 32);
        identity.words[2] = uint32_t(b);
    }
    if (identity.isZero()) identity.words[0] = 1;
    return identity;
}

void dbWriteFileIdentity(char* base, const dbFileIdentity& identity) {
    memcpy(base + dbFileIdentityOffset, &identity, sizeof identity);
}

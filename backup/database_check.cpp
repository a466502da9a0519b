#include "backup/database_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/cursor.h"
#include "engine/error.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/whole_tables.h"

namespace {

constexpr const char* checkPurpose = "database";

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the file from into the new file to (both open); in the kernel where
// it can, else through a buffer.
bool copyContents(int from, int to) {
    for (;;) {
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;  // not here: the copy goes on through a buffer from where it stands
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        if (!writeAll(to, buffer.data(), size_t(n))) return false;
    }
}

// A copy of the file at path beside it, under a temporary name; its path, or
// empty when it could not be made (nothing is left then).
std::string copyBeside(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string copy = (folder.empty() ? std::string(".") : folder) + "/.vellaro-" + checkPurpose + "." +
                       std::to_string(getpid()) + ".XXXXXX";
    const int to = mkstemp(copy.data());
    if (to < 0) return {};
    const int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = from >= 0 && copyContents(from, to);
    if (from >= 0) ::close(from);
    copied = ::close(to) == 0 && copied;
    if (copied) return copy;
    unlink(copy.c_str());
    return {};
}

DatabaseCheck checkOpen(const std::string& copy) {
    dbDatabase probe(dbDatabase::accessReadWrite, DatabaseSettings::initialFileSize, DatabaseSettings::growthQuantum,
                     DatabaseSettings::initialIndexSize, DatabaseSettings::threadCount);
    probe.setAllowColumnDrop(true);
    if (!probe.open("VellaroCheck", copy.c_str())) return DatabaseCheck::damaged;
    DatabaseCheck result = DatabaseCheck::sound;
    try {
        if (!everyProgramTableReadsWhole()) {
            result = DatabaseCheck::damaged;
        } else {
            dbCursor<AboutConfig> settings;
            if (settings.selectAll() != 1) result = DatabaseCheck::notOurs;
        }
        probe.rollback();
    } catch (const dbException&) {
        result = DatabaseCheck::damaged;
        try {
            probe.rollback();
        } catch (const dbException&) {
        }
    }
    probe.close();
    return result;
}

}  // namespace

DatabaseCheck checkDatabaseFile(const std::string& path) {
    const std::string copy = copyBeside(path);
    if (copy.empty()) return DatabaseCheck::notChecked;
    // The engine's lock file of the copy lies beside the copy's real path.
    char real[PATH_MAX];
    const std::string lockFile = std::string(realpath(copy.c_str(), real) ? real : copy.c_str()) + ".lock";
    const DatabaseCheck result = checkOpen(copy);
    unlink(copy.c_str());
    unlink(lockFile.c_str());
    return result;
}

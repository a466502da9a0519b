/*
 * Writes new files beside their destinations under temporary names and puts them in place by
 * rename, so a reader finds the old file or the complete new one. A ReplacementFile takes output
 * through its Buffer, which counts bytes and CRC-32; finish() syncs and closes the file, and
 * readBack() compares the disk with those counts. A ReplacementSet commits several files together:
 * it finishes all, keeps the old ones under second names, renames, and puts the old ones back if a
 * rename fails. Temporary names carry the process id, by which a later run recognises files whose
 * writer is gone.
 */
#include "backup/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <streambuf>
#include <vector>

#include "engine/crash_points.h"

namespace fs = std::filesystem;

namespace {

// A bare file name has no parent, so "." stands for it. The temporary file must lie in the
// destination's own folder, as rename cannot cross file systems.
std::string folderOf(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A new, empty temporary file in folder; its path goes to path. -1 on failure.
int createTemporaryFile(const std::string& folder, std::string_view purpose, std::string& path) {
    path = folder + "/.vellaro-" + std::string(purpose) + "." + std::to_string(getpid()) + ".XXXXXX";
    return mkstemp(path.data());
}

// One write may take only part of the data or be interrupted by a signal; the loop goes on from
// where it stopped.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the file at from into the new file fd, with its mode and times.
bool copyInto(const std::string& from, int fd, const struct stat& info) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[64 * 1024];
    bool ok = true;
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(fd, buffer, size_t(n));
    }
    ::close(in);
    // Set after the last write, which would change the modification time again; the sync comes
    // last so that it covers the mode and times too.
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    return ok && fchmod(fd, info.st_mode & 07777) == 0 && futimens(fd, times) == 0 && fsync(fd) == 0;
}

// A second name, a temporary one beside it, for the old file at path, so that
// it can be put back: a hard link, or a copy where the file system has none.
// Empty on failure.
std::string keepOldFile(const std::string& path, std::string_view purpose, const struct stat& info) {
    for (int attempt = 0; attempt < 8; attempt++) {
        std::string kept;
        int fd = createTemporaryFile(folderOf(path), purpose, kept);
        if (fd < 0) return "";
        // The name is ours now; link() wants it free, so it is freed and taken at once.
        ::close(fd);
        unlink(kept.c_str());
        if (link(path.c_str(), kept.c_str()) == 0) return kept;
        // Another process took the freed name in between; a fresh one is tried, eight attempts in
        // all.
        if (errno == EEXIST) continue;
        // O_EXCL refuses a name that has been taken meanwhile instead of writing over that file.
        fd = open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return "";
        bool copied = copyInto(path, fd, info);
        copied = ::close(fd) == 0 && copied;
        if (copied) return kept;
        unlink(kept.c_str());
        return "";
    }
    return "";
}

// Relative paths and linked folders lead to one spelling, so the set can compare names as text.
// The file need not exist yet; if resolving fails, the path is only tidied lexically.
std::string canonicalName(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

// Nothing, or a regular file (or a link), may stand where a new file goes.
bool replaceable(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) return true;  // a dangling link
    return S_ISREG(info.st_mode);
}

}  // namespace

// An unformatted output buffer on a file descriptor; a failed write makes
// every later output fail. Counts the bytes written and their CRC-32.
class ReplacementFile::Buffer : public std::streambuf {
public:
    Buffer(int fd, const std::string& destination) : fd_(fd), destination_(destination), data_(64 * 1024) {
        setp(data_.data(), data_.data() + data_.size());
    }
    bool failed() const { return failed_; }
    uint64_t size() const { return size_; }
    uint32_t crc() const { return crc_; }

protected:
    // Called when the buffer is full. The flush empties it, so c goes into its first place; an
    // end-of-file value asks for the flush alone.
    int_type overflow(int_type c) override {
        if (!flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return flush() ? 0 : -1; }

private:
    bool flush() {
        const size_t n = size_t(pptr() - pbase());
        // The hook, when set, can make a write to this destination fail as a disk error would; it
        // is asked before each flush that has data.
        if (!failed_ && n > 0 && refuseWrite && refuseWrite(destination_)) failed_ = true;
        if (!failed_ && !writeAll(fd_, pbase(), n)) failed_ = true;
        // Count and checksum move on even after a failure; that does no harm, since finish() then
        // answers false and readBack() refuses.
        crc_ = uint32_t(crc32(crc_, reinterpret_cast<const Bytef*>(pbase()), uInt(n)));
        size_ += n;
        setp(data_.data(), data_.data() + data_.size());
        return !failed_;
    }

    int fd_;
    // Refers to the ReplacementFile's own string, so the buffer must not outlive that object.
    const std::string& destination_;
    bool failed_ = false;
    std::vector<char> data_;
    uint64_t size_ = 0;
    uint32_t crc_ = uint32_t(crc32(0, nullptr, 0));
};

std::function<bool(const std::string&)> ReplacementFile::refuseWrite;

ReplacementFile::ReplacementFile(std::string destination, std::string_view purpose)
    : destination_(std::move(destination)) {
    std::string path;
    fd_ = createTemporaryFile(folderOf(destination_), purpose, path);
    // Without a temporary file there is no stream either, and finish() answers false.
    if (fd_ < 0) return;
    temporaryPath_ = path;
    struct stat old {};
    mode_t mode;
    if (stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // mkstemp creates the file readable by its owner alone. A replaced file passes on its
        // permissions; a new one gets what ordinary creation would give, for example 0644 under
        // umask 022.
        mode = old.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
    buffer_ = std::make_unique<Buffer>(fd_, destination_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::finish(time_t modified) {
    // Later calls repeat the first result, so commit() can call finish() on a file whose time was
    // already set without changing it.
    if (finished_) return finishedWell_;
    if (fd_ < 0) return false;
    finished_ = true;
    stream_->flush();
    bool ok = stream_->good() && !buffer_->failed();
    // The time is set after the flush, because writing would move it; a negative value leaves it
    // alone.
    if (modified >= 0) {
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        futimens(fd_, times);
    }
    // The call stands before ok in these conditions so that sync and close run even after an
    // earlier failure.
    ok = fsync(fd_) == 0 && ok;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -2;  // closed, file still present
    finishedWell_ = ok;
    return ok;
}

// Works between a successful finish() and commit(), which renames the temporary file away. Both
// length and CRC-32 must equal what the Buffer counted on its way out.
bool ReplacementFile::readBack() const {
    if (!finished_ || !finishedWell_ || temporaryPath_.empty()) return false;
    const int fd = open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The file was synced: its cached pages may go, so that the read below
    // comes from the disk.
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> chunk(256 * 1024);
    uint64_t size = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), uInt(n));
        size += uint64_t(n);
    }
    ::close(fd);
    return ok && size == buffer_->size() && uint32_t(crc) == buffer_->crc();
}

// After a commit the temporary name is no longer this file's, so it is not unlinked. Marking the
// file finished keeps a later finish() from touching the closed descriptor.
void ReplacementFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -2;
    finished_ = true;
    if (!committed_ && !temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

// ---------------------------------------------------------------- sets

ReplacementSet::~ReplacementSet() = default;

// Refuses a destination that is already in the set, is a folder of another one, or lies beneath
// another one. After "/b/a" was added, "/b" is found in folders_ and "/b/a/x" meets "/b/a" in
// names_.
bool ReplacementSet::canAdd(const std::string& destination) const {
    std::string name = canonicalName(destination);
    if (names_.count(name) || folders_.count(name)) return false;
    for (fs::path folder = fs::path(name).parent_path();; folder = folder.parent_path()) {
        if (names_.count(folder.string())) return false;
        // The root has no relative part; without this stop the loop would run forever, as the root
        // is its own parent.
        if (!folder.has_relative_path()) break;
    }
    return replaceable(destination);
}

// Does not ask canAdd() itself; the caller does so first. Stale files are cleared once per folder,
// and the returned reference stays valid as the set grows because each file is held by pointer.
ReplacementFile& ReplacementSet::add(const std::string& destination) {
    std::string folder = folderOf(destination);
    if (cleaned_.insert(folder).second) removeStaleTemporaryFiles(folder, purpose_);
    std::string name = canonicalName(destination);
    names_.insert(name);
    for (fs::path p = fs::path(name).parent_path();; p = p.parent_path()) {
        folders_.insert(p.string());
        if (!p.has_relative_path()) break;
    }
    files_.push_back(std::make_unique<ReplacementFile>(destination, purpose_));
    return *files_.back();
}

// The order is what protects the old files: every new file is finished and checked first, then
// every old one gets a second name, and only then does the first rename happen.
bool ReplacementSet::commit(std::string& failedPath) {
    for (auto& file : files_) {
        // A file already committed is refused, so a set cannot be committed twice.
        if (!file->finish() || file->committed_ || !replaceable(file->destination())) {
            failedPath = file->destination();
            return false;
        }
    }
    std::set<std::string> folders;
    for (auto& file : files_) folders.insert(folderOf(file->destination()));
    auto syncFolders = [&] {
        for (const std::string& folder : folders) syncFolder(folder);
    };

    // The old files, under temporary names, so that a failure can put them back.
    std::vector<std::string> kept(files_.size());
    auto dropKept = [&] {
        for (const std::string& path : kept)
            if (!path.empty()) unlink(path.c_str());
    };
    for (size_t i = 0; i < files_.size(); i++) {
        struct stat info {};
        // Nothing stands there yet; the empty kept name later tells the rollback to remove the new
        // file.
        if (lstat(files_[i]->destination().c_str(), &info) != 0) continue;
        kept[i] = keepOldFile(files_[i]->destination(), purpose_, info);
        if (kept[i].empty()) {
            failedPath = files_[i]->destination();
            dropKept();
            return false;
        }
    }
    dbCrashPoint("replace.oldFilesKept");

    // In the reverse order of add: the first file added appears last.
    for (size_t i = files_.size(); i-- > 0;) {
        ReplacementFile& file = *files_[i];
        if (rename(file.temporaryPath_.c_str(), file.destination().c_str()) == 0) {
            file.committed_ = true;
            dbCrashPoint("replace.fileRenamed");
            continue;
        }
        failedPath = file.destination();
        // Files after i were already renamed and are undone. If the rename of file 0 of three
        // fails, files 1 and 2 are put back, while file 0's old version never left its place.
        for (size_t j = i + 1; j < files_.size(); j++) {
            const std::string& destination = files_[j]->destination();
            if (kept[j].empty()) {
                unlink(destination.c_str());
            } else {
                // Should the old file not go back, its kept name is all that is left of it.
                rename(kept[j].c_str(), destination.c_str());
                // Cleared so that dropKept() does not delete the only remaining copy.
                kept[j].clear();
            }
        }
        dropKept();
        syncFolders();
        return false;
    }
    // The folders are synced before the old files lose their second names, so the new names are
    // sent to the disk first.
    syncFolders();
    dbCrashPoint("replace.allRenamed");
    dropKept();
    return true;
}

// ---------------------------------------------------------------- stale files

bool isTemporaryFileName(std::string_view name, std::string_view purpose, pid_t& pid) {
    // For purpose "backup", ".vellaro-backup.1234.aB3xYz" gives pid 1234: the prefix, the digits,
    // then a point and the six characters from mkstemp. pid is written only when the whole name
    // fits.
    std::string prefix = ".vellaro-" + std::string(purpose) + ".";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    long long number = 0;
    size_t digits = 0;
    // Ten digits at most keep the number from overflowing; the check below then holds it to what a
    // pid_t can take.
    while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9')
        number = number * 10 + (name[digits++] - '0');
    if (digits == 0 || number <= 0 || number > 0x7fffffff) return false;
    name.remove_prefix(digits);
    if (name.size() != 7 || name[0] != '.') return false;
    for (char c : name.substr(1))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    pid = pid_t(number);
    return true;
}

int removeStaleTemporaryFiles(const std::string& folder, std::string_view purpose) {
    // The database engine's lock file of a temporary file opened as a database.
    constexpr std::string_view lockSuffix = ".lock";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (struct dirent* entry = readdir(dir)) {
        pid_t pid;
        std::string_view name = entry->d_name;
        // The suffix is dropped only for the comparison; the file is removed under its full name.
        if (name.ends_with(lockSuffix)) name.remove_suffix(lockSuffix.size());
        // This process's own files are passed over, as they may still be in use.
        if (!isTemporaryFileName(name, purpose, pid) || pid == getpid()) continue;
        // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; a refusal for
        // lack of permission means it is there.
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may still run
        struct stat info {};
        std::string path = folder + "/" + entry->d_name;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(path.c_str()) == 0) removed++;
    }
    closedir(dir);
    return removed;
}

// Syncing a file does not cover its name; the folder must be synced for a rename or removal to
// last through a power loss. Failure is not reported.
void syncFolder(const std::string& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

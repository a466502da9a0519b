// Replacing files without ever leaving one half written: a new file
// (ReplacementFile) is written under a temporary name in the folder of its
// destination and renamed over the destination only once it is complete, as
// part of a set (ReplacementSet) that replaces all of its destinations or none.
//
// Temporary names: ".vellaro-<purpose>.<pid>.XXXXXX" in the destination's
// folder, where purpose is a lower-case word naming the writer ("backup",
// "restore"), pid is the writing process in decimal and XXXXXX six letters or
// digits (mkstemp). Nothing else of ours is named like that, and a file of that
// form whose process has ended was left by a writer that was killed: it is
// stale, and removeStaleTemporaryFiles deletes it.
//
// Invariants
//  - Until its set commits the destination is untouched; a file that is not
//    committed is removed by discard() or the destructor.
//  - finish() writes the data through to the disk (fsync) before any rename;
//    a commit syncs the folders it renamed in.
//  - readBack() after finish() answers true only when the file holds exactly
//    the bytes written through stream() (length and CRC-32), read again from
//    the disk rather than from what the system kept of them in memory.
//  - The new file gets the mode of the file it replaces, or 0666 less the umask.
//  - A set's destinations are checked before the first rename: each is named
//    once, none is a folder of another, none is an existing folder. While the
//    set commits, every destination holds either its old file or its new one;
//    a failed commit puts back every old file it had already replaced and
//    removes the new files that had no old one.
//
// Known limits
//  - Whether a temporary file's writer still runs is judged by its process id
//    on this machine: two machines writing into one shared folder at once may
//    take each other's temporary files for stale.
//  - Kept old files are hard links; on a file system without them the old
//    file is copied, which needs its size in free space.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ReplacementFile {
public:
    ReplacementFile(std::string destination, std::string_view purpose);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False when the temporary file could not be created.
    bool isOpen() const { return fd_ >= 0; }
    // Tests stand a full disk with it: asked with the destination before each
    // write of a new file's bytes, true fails that write as a full disk does.
    // Unset, every write goes to the disk.
    static std::function<bool(const std::string& destination)> refuseWrite;
    std::ostream& stream() { return *stream_; }
    const std::string& destination() const { return destination_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Flushes the stream and syncs the file to the disk; with modified >= 0
    // sets the file's access and modification times to it first. The stream
    // is unusable afterwards. False when a write, the sync or the close failed;
    // a second call gives the first one's answer.
    bool finish(time_t modified = -1);
    // Reads the finished file back (see above). False before finish(), after
    // a failed one, or when the file differs from what was written.
    bool readBack() const;
    void discard();

private:
    friend class ReplacementSet;
    class Buffer;
    std::string destination_;
    std::string temporaryPath_;
    int fd_ = -1;
    bool finished_ = false;
    bool finishedWell_ = false;
    bool committed_ = false;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// New files for several destinations, committed together: all destinations
// are replaced, or none is changed.
class ReplacementSet {
public:
    explicit ReplacementSet(std::string purpose) : purpose_(std::move(purpose)) {}
    ~ReplacementSet();
    ReplacementSet(const ReplacementSet&) = delete;
    ReplacementSet& operator=(const ReplacementSet&) = delete;

    // True when a destination can join the set: it is not named twice (after
    // symbolic links of existing folders are followed), it is not a folder of
    // another destination nor has one as a folder, and nothing but a regular
    // file (or a link to one) exists under its name.
    bool canAdd(const std::string& destination) const;
    // Starts the new file of a destination that canAdd. Before the
    // first file in a folder, the stale temporary files of this purpose there
    // are removed. Check isOpen() on the result.
    ReplacementFile& add(const std::string& destination);

    // Finishes every file not finished yet, checks every destination again,
    // keeps each old file under a temporary name, renames every new file over
    // its destination (in the reverse order of add, so that the first file
    // added appears last), then drops the kept old files. On false nothing is
    // changed (the old files are back) and failedPath names the destination
    // that failed.
    bool commit(std::string& failedPath);
    bool empty() const { return files_.empty(); }

private:
    struct Kept;
    std::string purpose_;
    std::vector<std::unique_ptr<ReplacementFile>> files_;
    std::set<std::string> names_;    // every destination, as a canonical path
    std::set<std::string> folders_;  // every folder above a destination, likewise
    std::set<std::string> cleaned_;  // folders whose stale temporary files are gone
};

// Removes from folder the stale temporary files of the purpose: those named as
// above whose process is not running, and such a name followed by ".lock" (the
// lock file the database engine made beside one it opened). Returns how many
// were removed.
int removeStaleTemporaryFiles(const std::string& folder, std::string_view purpose);
// True when name (a file name, no folder) is a temporary name of the purpose;
// pid is then its writer.
bool isTemporaryFileName(std::string_view name, std::string_view purpose, pid_t& pid);

// Syncs a folder, so that renames inside it reach the disk.
void syncFolder(const std::string& folder);

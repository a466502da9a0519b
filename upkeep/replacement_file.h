// ReplacementFile: a new file written under a temporary name (mkstemp) in the
// folder of its destination, and renamed over the destination only once it is
// complete, so that an interrupted or failed writer leaves the old file as it
// was.
//
// Invariants
//  - Until commit() the destination is untouched; a file that is not committed
//    is removed by discard() or the destructor.
//  - commit() writes the data through to the disk (fsync) before the rename and
//    syncs the folder after it.
//  - The new file gets the mode of the file it replaces, or 0666 less the umask.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <ostream>
#include <string>

class ReplacementFile {
public:
    explicit ReplacementFile(std::string destination);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False when the temporary file could not be created.
    bool isOpen() const { return fd_ >= 0; }
    std::ostream& stream() { return *stream_; }
    const std::string& destination() const { return destination_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Flushes the stream and syncs the file to the disk; with modified >= 0
    // sets the file's access and modification times to it first. The stream
    // is unusable afterwards. False when a write, the sync or the close failed;
    // a second call gives the first one's answer.
    bool finish(time_t modified = -1);
    // Renames the finished file over the destination.
    bool commit();
    void discard();

private:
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

// Syncs a folder, so that renames inside it reach the disk.
void syncFolder(const std::string& folder);

/*
 * Buffers output into a temporary file beside its destination and swaps it in by rename. The calls
 * run in order: write to stream(), finish(), then commit(). The temporary file shares the
 * destination's folder because rename can't cross file systems. fd_ doubles as state: -1 means
 * creation failed, -2 means closed.
 */
#include "upkeep/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <streambuf>
#include <vector>

// An unformatted output buffer on a file descriptor; a failed write makes
// every later output fail.
class ReplacementFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd), data_(64 * 1024) {
        setp(data_.data(), data_.data() + data_.size());
    }
    bool failed() const { return failed_; }

protected:
    // Called when the buffer is full: flushing empties it, so c always has room. An eof argument
    // asks for the flush alone, and not_eof turns it into a success value.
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
        const char* p = pbase();
        // write may take fewer bytes than asked, so the loop advances p and goes on; an
        // interrupted call is repeated. After a failure the pending bytes are dropped and failed_
        // stays set, which lets finish() report it.
        while (!failed_ && p < pptr()) {
            ssize_t n = ::write(fd_, p, size_t(pptr() - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failed_ = true;
            else p += n;
        }
        setp(data_.data(), data_.data() + data_.size());
        return !failed_;
    }

    int fd_;
    bool failed_ = false;
    std::vector<char> data_;
};

ReplacementFile::ReplacementFile(std::string destination) : destination_(std::move(destination)) {
    std::filesystem::path folder = std::filesystem::path(destination_).parent_path();
    std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/.vellaro-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) return;
    temporaryPath_ = pattern;
    struct stat old {};
    mode_t mode;
    if (stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. With umask 022 a
        // new file gets 0644. mkstemp itself creates the file as 0600.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
    buffer_ = std::make_unique<Buffer>(fd_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::finish(time_t modified) {
    if (finished_) return finishedWell_;
    if (fd_ < 0) return false;
    finished_ = true;
    stream_->flush();
    bool ok = stream_->good() && !buffer_->failed();
    // Set after the flush, since a later write would move the modification time again.
    if (modified >= 0) {
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        futimens(fd_, times);
    }
    // The call stands before "&& ok" so that the sync, and the close below, run even when an
    // earlier step failed.
    ok = fsync(fd_) == 0 && ok;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -2;  // closed, file still present
    finishedWell_ = ok;
    return ok;
}

bool ReplacementFile::commit() {
    if (!finished_ || committed_ || temporaryPath_.empty()) return false;
    if (rename(temporaryPath_.c_str(), destination_.c_str()) != 0) return false;
    committed_ = true;
    syncFolder(std::filesystem::path(destination_).parent_path().string());
    return true;
}

void ReplacementFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -2;
    finished_ = true;
    // After a commit the temporary name has already become the destination, so there is nothing to
    // unlink. Clearing the path makes a second discard() harmless and a later commit() fail.
    if (!committed_ && !temporaryPath_.empty()) unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

void syncFolder(const std::string& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

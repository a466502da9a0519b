/*
 * Times repeated one-byte writes, each followed by fdatasync, on a scratch file that is then
 * closed and deleted, and returns the mean in microseconds; loops must be above zero, as it is the
 * divisor.
 */
#include "bench/fsync_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

FsyncFloor measureFsyncFloor(const std::string& folder, int loops) {
    const std::string path = folder + "/fsync_floor.bin";
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < loops; ++i) {
        // Each pass rewrites offset 0, so only the first one changes the file's size.
        const char byte = char(i);
        if (pwrite(fd, &byte, 1, 0) != 1 || fdatasync(fd) != 0) {
            ::close(fd);
            throw std::runtime_error("write or fdatasync failed on " + path);
        }
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    ::close(fd);
    ::unlink(path.c_str());
    return {spent.count() / loops, loops};
}

// The disk's floor for a durable commit: the time of one one-byte write
// followed by fdatasync, averaged over a loop, in a file of the given folder.
#pragma once

#include <string>

struct FsyncFloor {
    double microsecondsPerSync;
    int loops;
};

FsyncFloor measureFsyncFloor(const std::string& folder, int loops);

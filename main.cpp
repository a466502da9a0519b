// Vellaro: cheque printing for Hong Kong banks.
//
// Until the windows exist the program opens the database of its data folder
// through the engine, as the start-up will (creating the file when new,
// restoring it when a previous run stopped without closing), reports what it
// found, and ends without closing it: the program never closes its database,
// and the next start restores whatever the last one left.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "engine/file.h"
#include "engine/file_header.h"
#include "store/the_database.h"

namespace {

void printRoot(const char* name, const dbIndexRoot& root) {
    std::printf("  %s: index at %" PRIu32 " (%" PRIu32 " entries), shadow at %" PRIu32
                " (%" PRIu32 " entries), %" PRIu32 " ids used, free chain %" PRIu32 "\n",
                name, root.indexOffset, root.indexCapacity, root.shadowIndexOffset,
                root.shadowIndexCapacity, root.idsUsed, root.freeIdHead);
}

void printHeader(const dbFileHeader& h, size_t mappedSize) {
    std::printf("  file size: %zu bytes (header says %" PRIu32 ")\n", mappedSize, h.fileSize);
    std::printf("  version %d.%d, mode %d\n", h.majorVersion, h.minorVersion, h.mode);
    std::printf("  current root %d, dirty %d, initialized %d, used %" PRIu32 " bytes\n",
                h.currentRoot, h.dirty, h.initialized, h.used);
    printRoot("root 0", h.roots[0]);
    printRoot("root 1", h.roots[1]);
}

}  // namespace

int main() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error) / "db";
    if (error || (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        std::printf("資料庫開啟錯誤.\n");
        return 1;
    }
    if (!theDatabase.setDataFolder(folder.string())) {
        std::printf("資料庫開啟錯誤.\n");
        return 1;
    }
    std::string path = theDatabase.dataPath("Vellaro.kvx");

    // theDatabase lives until the process ends; it is never closed at exit.
    theDatabase.setAllowColumnDrop(true);
    if (!theDatabase.open("Vellaro", path.c_str(), 0xFFFFFFFFu, 0)) {
        std::printf("資料庫開啟錯誤.\n");
        return 1;
    }
    if (theDatabase.userCount() >= 2) {
        std::printf("資料庫不能同時開啟.\n");
        theDatabase.closeIfOpened();
        return 1;
    }
    std::printf("Database %s\n", path.c_str());
    if (theDatabase.header != nullptr) printHeader(*theDatabase.header, theDatabase.file->getSize());
    return 0;
}

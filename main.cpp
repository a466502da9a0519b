// Vellaro: cheque printing for Hong Kong banks.
//
// Until the windows exist the program opens (creating when new) the database
// of its data folder and reports what it found.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "engine/error.h"
#include "engine/file.h"
#include "engine/file_header.h"
#include "engine/file_layout.h"
#include "engine/named_objects.h"

namespace {

// The program's database settings: initial file size and object index.
constexpr uint64_t initialFileSize = 1048576;
constexpr uint64_t initialIndexSize = 524288;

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

int fail(const char* what, int errorNumber) {
    char text[256];
    std::fprintf(stderr, "%s: %s\n", what, systemErrorText(errorNumber, text, sizeof text));
    return 1;
}

// Opens the file as the first opener and reports it; lays out a new file.
int report(const std::string& path) {
    dbFileGeometry geometry = dbNewFileGeometry(initialFileSize, initialIndexSize);
    dbFile file;
    int rc = file.open(path.c_str(), "Vellaro.1", 0, geometry.fileSize);
    if (rc != 0) return fail("Failed to create database file", rc);
    auto* header = static_cast<dbFileHeader*>(file.getBase());
    std::printf("Database %s\n", path.c_str());
    if (file.getSize() < sizeof(dbFileHeader)) {
        std::printf("  %zu bytes: too short for a database\n", file.getSize());
        file.close();
        return 1;
    }
    if (const char* problem = dbHeaderProblem(*header, file.getSize())) {
        std::printf("  %s\n", problem);
        printHeader(*header, file.getSize());
        file.close();
        return 1;
    }
    if (header->initialized != 1) {
        // Header, indexes and bitmap only: `initialized` stays 0 until the
        // table of tables can be written, so the engine's first full open
        // lays the file out again instead of trusting a file without tables.
        if (!dbBeginLayout(static_cast<char*>(file.getBase()), file.getSize(),
                           geometry.indexCapacity)) {
            std::printf("  %zu bytes: too short to lay out\n", file.getSize());
            file.close();
            return 1;
        }
        rc = file.flush();
        if (rc != 0) {
            file.close();
            return fail("Failed to write database file", rc);
        }
        std::printf("  laid out: header, indexes and bitmap; no tables yet, so not marked initialised\n");
    } else if (header->dirty) {
        std::printf("  left dirty: the engine restores the last committed state at open\n");
    }
    printHeader(*header, file.getSize());
    rc = file.close();
    return rc == 0 ? 0 : fail("Failed to close database file", rc);
}

}  // namespace

int main() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error) / "db";
    if (error) return fail("Failed to find the current directory", error.value());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("Failed to create the data folder", errno);
    }
    std::string path = (folder / "Vellaro.kvx").string();

    dbNamedObjects shared;
    dbOpenerRole role;
    int rc = shared.attach(path.c_str(), role);
    if (rc != 0) return fail("Failed to start database initialization", rc);
    if (role != dbOpenerRole::first) {
        std::printf("資料庫不能同時開啟.\n");
        return 1;
    }
    int result = report(path);
    shared.finishFirstOpen();
    return result;
}

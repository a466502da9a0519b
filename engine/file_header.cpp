#include "engine/file_header.h"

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

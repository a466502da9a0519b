/*
 * Adds the data folder, the database name and notes of failures to the engine's open and error
 * reporting. open resets the notes, settles folder and name, then runs the engine's open with
 * `opening` raised; errors reported meanwhile come back through reportError, which keeps their
 * words in openError. After that, reportError still notes damage and lost files but leaves
 * openError alone.
 */
#include "store/korvex_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/error.h"
#include "store/database_failure.h"
#include "store/transaction.h"

namespace {

// Copies text into a field of `size` bytes; false (field unchanged) when it
// does not fit with its NUL.
bool copyWhole(char* field, size_t size, const std::string& text) {
    // An 80-byte folder needs 81 bytes with its NUL and just fits dataFolder; one of 81 bytes is
    // refused.
    if (text.size() + 1 > size) return false;
    memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

korvexDatabase::korvexDatabase(dbAccessType access, size_t initialFileSize, size_t growthQuantum,
                               size_t initialIndexSize, int threadCount)
    : dbDatabase(access, initialFileSize, growthQuantum, initialIndexSize, threadCount) {}

korvexDatabase::~korvexDatabase() = default;

bool korvexDatabase::open(const char* name, const char* file, uint32_t lockWaitTimeoutMs, uint32_t commitDelaySec) {
    // Reset before anything can be refused, so that even an open that fails starts with fresh
    // notes.
    damageReported = false;
    fileFailureReported = false;
    unrecordedChequeNoted = false;
    openError.clear();
    // These refusals come before the engine's open is called, so they must write to standard error
    // and fill openError themselves.
    auto refuse = [this](const std::string& why) {
        fprintf(stderr, "%s\n", why.c_str());
        openError = why;
        return false;
    };
    // Declared outside the block because `file` may point into it until the engine's open returns.
    std::string defaultFile;
    if (name != nullptr) {
        if (dataFolder[0] == '\0') {
            std::error_code error;
            const std::string current = std::filesystem::current_path(error).string();
            if (error || !setDataFolder(current))
                return refuse("Data folder path is longer than " + std::to_string(dataFolderSize - 1) +
                              " bytes: " + current);
        }
        if (!copyWhole(databaseName, databaseNameSize, name))
            return refuse("Database name is longer than " + std::to_string(databaseNameSize - 1) + " bytes: " + name);
        defaultFile = std::string(name) + ".kvx";
        if (file == nullptr) file = defaultFile.c_str();
    }
    opening = true;
    const bool opened = dbDatabase::open(name, file, lockWaitTimeoutMs, commitDelaySec);
    opening = false;
    // An error may have been reported during an open that still succeeded; its words are dropped
    // here.
    if (opened) openError.clear();
    return opened;
}

bool korvexDatabase::setDataFolder(const std::string& folder) { return copyWhole(dataFolder, dataFolderSize, folder); }

bool korvexDatabase::setDatabaseName(const std::string& name) {
    return copyWhole(databaseName, databaseNameSize, name);
}

std::string korvexDatabase::dataPath(const std::string& name) const { return std::string(dataFolder) + "/" + name; }

std::string korvexDatabase::databaseFilePath() const { return dataPath(std::string(databaseName) + ".kvx"); }

// The notes are taken before the report is handed on, so they stand whichever branch below passes
// it to the engine.
void korvexDatabase::reportError(dbErrorCode code, const char* message, int argument) {
    const dbException error(code, message != nullptr ? message : dbDefaultErrorMessage(code), argument);
    if (code != dbErrorCode::NoError) {
        const DatabaseFailure failure = databaseFailureOf(error);
        if (failure == DatabaseFailure::damaged) damageReported = true;
        if (failure == DatabaseFailure::lost) fileFailureReported = true;
        if (opening) {
            char text[512];
            formatError(text, sizeof text, code, error.getMessage(), argument);
            // A later report overwrites an earlier one, so the last error of a failed open is the
            // one kept.
            openError = text;
        }
    }
    // A transaction refused as it began in a file written over is a change
    // not saved when it belongs to a write scope, though its first step read.
    if (code == dbErrorCode::FileAccessError && dbIsRefusedStart(error) && writeScopeOpen()) {
        // Only the words change; code and argument go on as given. The string lives in `unsaved`
        // so that its pointer holds through the call.
        const std::string unsaved = std::string(message) + dbNothingSavedMessage;
        dbDatabase::reportError(code, unsaved.c_str(), argument);
        return;
    }
    dbDatabase::reportError(code, message, argument);
}

bool korvexDatabase::touchFile() {
    if (!isOpen() || filePath() == nullptr) return false;
    // The first entry is the access time, the second the modification time; with these special
    // values the seconds are ignored. A relative path is resolved against the current directory at
    // the time of this call.
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return utimensat(AT_FDCWD, filePath(), times, 0) == 0;
}

int korvexDatabase::userCount() { return dbDatabase::userCount(); }

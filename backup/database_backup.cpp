#include "backup/database_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "backup/backup_file.h"
#include "backup/database_check.h"
#include "backup/replacement_file.h"
#include "backup/utf8_text.h"
#include "engine/ansi_codec.h"
#include "engine/error.h"
#include "engine/file.h"
#include "engine/file_header.h"
#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/report_dates.h"
#include "store/the_database.h"
#include "store/transaction.h"
#include "store/whole_file_check.h"

namespace {

constexpr const char* archiveTitle = "Backup Korvex";
constexpr const char* restorePurpose = "database";
constexpr int exclusiveLock = 1;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string folderFromRow(const char* codePageText) {
    return utf16ToUtf8(AnsiCodec::toWide(codePageText != nullptr ? codePageText : ""));
}

std::optional<std::string> folderForRow(const std::string& folder) {
    return AnsiCodec::fromWideExactly(utf8ToUtf16(trimmed(folder)));
}

BackupSettings settingsOf(const BackupRecord& row) {
    BackupSettings s;
    s.lastBackupDate = row.lastBackupDate;
    s.everytime = row.everytime;
    s.everyday = row.everyday;
    s.totalBackup = validSlotCount(row.totalBackup);
    s.lastBackup = std::clamp<int>(row.lastBackup, 0, maxBackupSlots - 1);
    s.path = folderFromRow(row.path);
    s.path2 = folderFromRow(row.path2);
    s.backupPath = row.backupPath;
    s.backupPath2 = row.backupPath2;
    return s;
}

bool endsWithDb(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f.size() >= 2 && f.compare(f.size() - 2, 2, "db") == 0;
}

// Advances the rotation in the row and commits the scope; returns the slot to write.
int advanceRotation(WriteScope& rotating, korvexCursor<BackupRecord>& row, const dbDateTime* newDate) {
    BackupRecord* r = row.get();
    const int total = validSlotCount(r->totalBackup);
    const int slot = std::clamp<int>(r->lastBackup, 0, maxBackupSlots - 1);
    r->lastBackup = int8_t((slot + 1) % total);
    r->totalBackup = int8_t(total);
    if (newDate != nullptr) r->lastBackupDate = *newDate;
    row.update();
    rotating.commit();
    return slot;
}

// A due automatic backup: held back while a backupHold is in force (nothing
// written, the rotation as it was), else the rotation advanced and the slot's
// archives written. The slot written, or backupHeldBack.
int writeDueBackup(WriteScope& rotating, korvexCursor<BackupRecord>& row, const dbDateTime* newDate,
                   const BackupSettings& settings, const ArchiveWriter& write) {
    if (backupHold() != BackupHold::none) return backupHeldBack;
    const int slot = advanceRotation(rotating, row, newDate);
    for (const std::string& archive : automaticArchives(settings, slot)) write(archive);
    return slot;
}

// The database file's name inside the data folder.
std::string databaseFileName() { return std::string(theDatabase.databaseName) + ".kvx"; }

// Whatever the thread's transaction holds is committed before the file is
// copied or replaced (inside another scope, that scope's owner decides).
void saveBeforeCopying() {
    WriteScope saving;
    saving.commit();
}

// Whatever the thread's transaction holds is rolled back, a refusal of the
// rollback too.
void abandonUnsavedWork() {
    try {
        theDatabase.rollback();
    } catch (const dbException&) {
        // The engine has ended the transaction.
    }
}

}  // namespace

std::string timeOfDayText(const dbDateTime& moment) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", moment.hour(), moment.minute());
    return text;
}

int validSlotCount(int n) { return std::clamp(n, 1, maxBackupSlots); }

BackupSettings readBackupSettings() {
    WriteScope reading;  // a missing row is added
    korvexCursor<BackupRecord> row;
    BackupSettings settings;
    if (row.selectAll() > 0) {
        settings = settingsOf(*row.get());
    } else {
        BackupRecord fresh;
        fresh.totalBackup = endsWithDb(theDatabase.dataFolder) ? 3 : 7;
        if (backupHold() == BackupHold::none) insertRecord(theDatabase, fresh);
        settings = settingsOf(fresh);
    }
    reading.commit();
    return settings;
}

bool writeBackupSettings(const BackupSettings& settings) {
    const std::optional<std::string> path = folderForRow(settings.path);
    const std::optional<std::string> path2 = folderForRow(settings.path2);
    if (!path || !path2) return false;
    WriteScope writing;
    korvexCursor<BackupRecord> row(cursorForUpdate);
    if (row.selectAll() == 0) {
        insertRecord(theDatabase, BackupRecord{});
        row.selectAll();
    }
    BackupRecord* r = row.get();
    r->everytime = settings.everytime;
    r->everyday = settings.everyday;
    r->totalBackup = int8_t(validSlotCount(settings.totalBackup));
    r->path = path->c_str();
    r->path2 = path2->c_str();
    r->backupPath = settings.backupPath;
    r->backupPath2 = settings.backupPath2;
    r->lastBackupDate = settings.lastBackupDate;
    row.update();
    writing.commit();
    return true;
}

bool folderExists(const std::string& folder) {
    const std::string f = trimmed(folder);
    std::error_code ignored;
    return !f.empty() && std::filesystem::is_directory(f, ignored);
}

std::string backupFolderProblem(const BackupSettings& settings, int& field) {
    field = 0;
    const struct {
        bool ticked;
        const std::string& folder;
    } folders[] = {{settings.backupPath, settings.path}, {settings.backupPath2, settings.path2}};
    for (int i = 0; i < 2; ++i) {
        if (folders[i].ticked && !folderExists(folders[i].folder)) {
            field = i + 1;
            return "資料夾不存在.";
        }
        if (!folderForRow(folders[i].folder)) {
            field = i + 1;
            return "資料夾名稱含有不能儲存的字.";
        }
    }
    if (settings.backupPath && settings.backupPath2 && settings.path == settings.path2) return "兩個備份位置不能相同.";
    return {};
}

std::string automaticArchiveName(const std::string& folder, int slot) {
    return folder + "/" + theDatabase.databaseName + std::to_string(slot) + ".kvb";
}

std::vector<std::string> automaticArchives(const BackupSettings& settings, int slot) {
    std::vector<std::string> archives;
    if (settings.backupPath && folderExists(settings.path))
        archives.push_back(automaticArchiveName(trimmed(settings.path), slot));
    if (settings.backupPath2 && folderExists(settings.path2))
        archives.push_back(automaticArchiveName(trimmed(settings.path2), slot));
    if (!settings.backupPath && !settings.backupPath2)
        archives.push_back(automaticArchiveName(theDatabase.dataFolder, slot));
    return archives;
}

int removeStaleDataFolderFiles() {
    int removed = 0;
    for (const char* purpose : {"backup", restorePurpose, "restore"})
        removed += removeStaleTemporaryFiles(theDatabase.dataFolder, purpose);
    return removed;
}

int removeStaleBackupFiles(const BackupSettings& settings) {
    int removed = removeStaleDataFolderFiles();
    for (const std::string& folder : {settings.path, settings.path2}) {
        if (folderExists(folder)) removed += removeStaleTemporaryFiles(trimmed(folder), "backup");
    }
    return removed;
}

BackupHold backupHold() {
    if (wholeFileCheckFindsDamage()) return BackupHold::damaged;
    if (!databaseFileInPlace()) return BackupHold::lost;
    if (theDatabase.fileFailureMet()) return BackupHold::unwritable;
    return BackupHold::none;
}

bool databaseFileMissing() {
    struct stat info {};
    return ::stat(theDatabase.databaseFilePath().c_str(), &info) != 0 || (S_ISREG(info.st_mode) && info.st_size == 0);
}

bool dataFolderShowsEarlierRuns() {
    const std::string name = theDatabase.databaseName;
    const std::string databaseFile = databaseFileName();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(theDatabase.dataFolder, error)) {
        const std::string file = entry.path().filename().string();
        // Temporary files: replacement_file.h.
        if (file == "help" || file == "server_help" || file.starts_with(".vellaro-")) return true;
        if (file.starts_with(name) && file != databaseFile) return true;
    }
    return false;
}

std::vector<std::string> databaseArchivesInDataFolder() {
    const std::string name = theDatabase.databaseName;
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(theDatabase.dataFolder, error)) {
        const std::string file = entry.path().filename().string();
        std::error_code ignored;
        if (!file.starts_with(name) || !file.ends_with(".kvb") || !entry.is_regular_file(ignored)) continue;
        TBackupFile archive;
        archive.OnError = [](TBackupFile&, int, const std::string&) {};  // not an archive: not listed
        std::string title;
        archive.GetArchiveTitle(entry.path().string(), nullptr, title);
        if (title != archiveTitle || archive.FileCount() != 1) continue;
        found.emplace_back(entry.last_write_time(ignored), entry.path().string());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> archives;
    for (auto& [when, path] : found) archives.push_back(std::move(path));
    return archives;
}

bool mayWriteAutomaticArchive(const std::string& archive) {
    struct stat info {};
    return !theDatabase.laidOutNew() || ::lstat(archive.c_str(), &info) != 0;
}

namespace {

// The identity in the first bytes of a database file; nothing when they are
// too few to hold one.
std::optional<dbFileIdentity> identityIn(const std::string& header) {
    if (header.size() < dbHeaderAreaSize) return std::nullopt;
    return dbReadFileIdentity(header.data());
}

// The identity of the database file at its path.
std::optional<dbFileIdentity> openFileIdentity() {
    std::string header(dbHeaderAreaSize, '\0');
    const int fd = ::open(theDatabase.databaseFilePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const ssize_t got = ::pread(fd, header.data(), header.size(), 0);
    ::close(fd);
    if (got != ssize_t(header.size())) return std::nullopt;
    return identityIn(header);
}

}  // namespace

bool archiveHoldsAnotherDatabase(const std::string& archive) {
    TBackupFile reading;
    std::string name, header;
    if (!reading.GetFirstFileBytes(archive, dbHeaderAreaSize, name, header)) return false;
    if (std::filesystem::path(name).filename() != databaseFileName()) return false;
    const std::optional<dbFileIdentity> archived = identityIn(header);
    if (!archived || archived->isZero()) return false;
    const std::optional<dbFileIdentity> ours = openFileIdentity();
    return ours && *archived != *ours;
}

int runDailyBackup(const BackupClock& now, const ArchiveWriter& write) {
    WriteScope rotating;
    korvexCursor<BackupRecord> row(cursorForUpdate);
    int written = -1;
    if (row.selectAll() > 0 && row.get()->everyday) {
        const BackupSettings settings = settingsOf(*row.get());
        const std::string time = timeOfDayText(settings.lastBackupDate);
        const dbDateTime today = startOfToday(now());
        if (startOfToday(settings.lastBackupDate) != today) {
            dbDateTime stamped = today;
            setTimeOfDay(stamped, time);
            written = writeDueBackup(rotating, row, &stamped, settings, write);
        }
    }
    return written;
}

int runExitBackup(const ArchiveWriter& write) {
    WriteScope rotating;
    korvexCursor<BackupRecord> row(cursorForUpdate);
    int written = -1;
    if (row.selectAll() > 0 && row.get()->everytime) {
        const BackupSettings settings = settingsOf(*row.get());
        written = writeDueBackup(rotating, row, nullptr, settings, write);
    }
    return written;
}

void setUpDatabaseArchive(TBackupFile& archive) {
    archive.BackupTitle = archiveTitle;
    archive.setBackupMode(bmAll);
    archive.CompressionLevel = clFastest;
    archive.RestoreMode = rmAll;
    archive.SetArchiveFlag = true;
    archive.RestoreFullPath = false;
    archive.SaveFileID = false;
}

bool isSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool databaseFileInPlace() { return theDatabase.fileStillInPlace(); }

bool backupDatabase(TBackupFile& backup, const std::string& archive) {
    const std::string database = theDatabase.databaseFilePath();
    // An archive without the database, or of a damaged one, would take the
    // place of a good one.
    if (isSameFile(archive, database) || backupHold() != BackupHold::none) return false;
    saveBeforeCopying();
    WriteScope archiving;
    theDatabase.beginTransaction(exclusiveLock);
    theDatabase.touchFile();
    const bool ok = backupHold() == BackupHold::none && backup.Backup({database}, archive) && backup.FileCount() == 1;
    archiving.commit();
    return ok;
}

namespace {

// Unpacks the one database file of archive into a new temporary file in the
// data folder, whose path goes to scratch (empty when none was made).
// restored here means unpacked whole; nothing else is touched.
RestoreResult unpackDatabase(TBackupFile& backup, const std::string& archive, std::string& scratch) {
    const std::string folder = theDatabase.dataFolder;
    const std::string wanted = databaseFileName();
    scratch.clear();
    std::string title;
    backup.GetArchiveTitle(archive, nullptr, title);
    if (title != archiveTitle || backup.FileCount() != 1) return RestoreResult::notDatabaseBackup;

    removeStaleTemporaryFiles(folder, restorePurpose);
    std::string path = folder + "/.vellaro-" + restorePurpose + "." + std::to_string(getpid()) + ".XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return RestoreResult::failed;
    ::close(fd);
    scratch = path;

    // The one entry must be the database file; it goes to the scratch name.
    int entries = 0;
    bool foreign = false;
    backup.OnRestoreFile = [&](TBackupFile& sender, std::string& name, uint32_t, bool& restore) {
        ++entries;
        if (std::filesystem::path(name).filename() != wanted || entries > 1) {
            foreign = true;
            restore = false;
            sender.Stop();
            return;
        }
        name = scratch;
        restore = true;
    };
    bool ok = false;
    try {
        ok = backup.Restore(archive, folder);
    } catch (...) {
        ok = false;
    }
    backup.OnRestoreFile = nullptr;
    if (foreign) return RestoreResult::notDatabaseBackup;
    return ok && entries == 1 ? RestoreResult::restored : RestoreResult::failed;
}

// The unpacked file checked as a database of this program (theDatabase closed).
RestoreResult checkedDatabase(const std::string& scratch) {
    switch (checkDatabaseFile(scratch)) {
        case DatabaseCheck::sound: return RestoreResult::restored;
        case DatabaseCheck::notOurs:
        case DatabaseCheck::damaged: return RestoreResult::notDatabase;
        case DatabaseCheck::notChecked: break;
    }
    return RestoreResult::failed;
}

// The word a kept file's name gives for why it was not opened.
const char* keptWord(UnopenedFile why) {
    switch (why) {
        case UnopenedFile::damaged: break;
        case UnopenedFile::newerVersion: return "newer";
        case UnopenedFile::other: return "unopened";
    }
    return "damaged";
}

// "<name>-<why>-<yyyymmdd>-<hhmmss>[-n].kvx" in the data folder.
std::string keptFileName(UnopenedFile why, time_t when, int attempt) {
    struct tm local {};
    localtime_r(&when, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
    // Appended piece by piece: g++ 12 warns (-Wrestrict) of a literal put
    // before a temporary string, a false alarm that fails the build.
    std::string name = theDatabase.databaseName;
    name += '-';
    name += keptWord(why);
    name += stamp;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    name += ".kvx";
    return theDatabase.dataPath(name);
}

// Gives the file at path a second name that says why it was not opened,
// never one that exists: a hard link, so the file stays in place too (moved,
// where the file system has no links: the caller puts a file back at path).
enum class Kept { linked, moved, failed };
Kept keepUnopenedFile(const std::string& path, UnopenedFile why, std::string& keptAs) {
    const time_t now = time(nullptr);
    for (int attempt = 1; attempt < 100; attempt++) {
        keptAs = keptFileName(why, now, attempt);
        if (link(path.c_str(), keptAs.c_str()) == 0) return Kept::linked;
        if (errno == EEXIST) continue;
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, keptAs.c_str(), RENAME_NOREPLACE) == 0) return Kept::moved;
        if (errno != EEXIST) break;
    }
    keptAs.clear();
    return Kept::failed;
}

// Puts the checked file scratch at the database's name (result restored) or
// removes it. With keep, the file at that name first gets a second name that
// says why it was not opened (keptAs; empty when there was no file).
RestoreResult putInPlace(RestoreResult result, const std::string& scratch, std::optional<UnopenedFile> keep,
                         std::string& keptAs) {
    const std::string folder = theDatabase.dataFolder;
    const std::string database = theDatabase.databaseFilePath();
    keptAs.clear();
    Kept kept = Kept::linked;
    if (result == RestoreResult::restored && keep && access(database.c_str(), F_OK) == 0) {
        kept = keepUnopenedFile(database, *keep, keptAs);
        if (kept == Kept::failed) result = RestoreResult::failed;
    }
    if (result == RestoreResult::restored && ::rename(scratch.c_str(), database.c_str()) != 0) {
        result = RestoreResult::failed;
        if (kept == Kept::moved) ::rename(keptAs.c_str(), database.c_str());
    }
    if (result == RestoreResult::restored)
        syncFolder(folder);
    else if (!scratch.empty())
        ::unlink(scratch.c_str());
    return result;
}

}  // namespace

RestoreResult restoreDatabase(TBackupFile& backup, const std::string& archive, std::string* keptAs) {
    // A file this run met damage in may hold work the archive lacks; a file
    // now at the database's name that is not the one opened may be anybody's.
    std::optional<UnopenedFile> keep;
    const bool inPlace = lostDatabaseFile() == LostFile::none;
    if (theDatabase.damageMet())
        keep = UnopenedFile::damaged;
    else if (!inPlace)
        keep = UnopenedFile::other;
    WriteScope restoring;
    if (inPlace) {
        // No other commit lands while the archive is read: the program ends after.
        saveBeforeCopying();
        theDatabase.beginTransaction(exclusiveLock);
    } else {
        // Nothing more can be saved into a file no longer the one opened, nor
        // locked in one written over: the unsaved work goes.
        abandonUnsavedWork();
    }
    std::string scratch;
    RestoreResult result = unpackDatabase(backup, archive, scratch);
    theDatabase.closeIfOpened();
    if (result == RestoreResult::restored) result = checkedDatabase(scratch);
    std::string kept;
    result = putInPlace(result, scratch, keep, kept);
    if (keptAs != nullptr) *keptAs = kept;
    return result;
}

RestoreResult restoreOverUnopenedDatabase(TBackupFile& backup, const std::string& archive, UnopenedFile why,
                                          std::string& keptAs) {
    std::string scratch;
    RestoreResult result = unpackDatabase(backup, archive, scratch);
    if (result == RestoreResult::restored) result = checkedDatabase(scratch);
    return putInPlace(result, scratch, why, keptAs);
}

const char* restoreRefusalText(RestoreResult result) {
    switch (result) {
        case RestoreResult::notDatabaseBackup: return "這個檔案不是資料庫的備份檔, 現有的資料庫沒有更改.";
        case RestoreResult::notDatabase: return "備份檔內的資料庫已損壞或不是本程式的資料庫, 現有的資料庫沒有更改.";
        case RestoreResult::restored:
        case RestoreResult::failed: break;
    }
    return nullptr;
}

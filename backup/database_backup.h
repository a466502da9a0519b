// The program database's backups: the settings row (BackupRecord) as plain
// data, the slot rotation of the automatic backups, writing one archive of the
// database file and restoring the database file from one.
//
// Invariants
//  - totalBackup is kept within 1..maxBackupSlots wherever it is read or
//    written, so the rotation never divides by zero; lastBackup is then taken
//    modulo it (a count lowered below the next slot still writes that slot
//    once and then wraps to 0).
//  - An archive is written while the GUI thread holds the database's exclusive
//    lock, from before the first byte is read to after the archive is in
//    place: no commit of this or another process lands in the middle of it.
//    It is written under a temporary name and renamed when complete (the
//    archive component), so a failed backup leaves the previous archive.
//  - No backup replaces an archive of another database file (another
//    identity) without asking the user (archiveHoldsAnotherDatabase).
//  - No archive is written of a database file this run met damage in, or that
//    is no longer at its path (backupHold): an automatic one would push a good
//    archive out of its slot, and neither would hold the user's data whole.
//    A due automatic backup held back leaves the rotation as it was.
//  - A restore changes the database file only by one rename: the archive is
//    checked (title, exactly one entry named after the database file, its end
//    marker and total), unpacked into a temporary file ".vellaro-database.
//    <pid>.XXXXXX" in the data folder and synced; then the engine closes the
//    database, the unpacked file is checked to be a sound database of this
//    program (database_check.h) and only then renamed over it. Killed at any
//    instant, the data folder holds the old database or the new one; a later
//    restore (or start) removes the temporary file a killed one left.
//
// Folders of the settings are UTF-8 paths; the row holds them in the code page.
//
// GUI thread only, through theDatabase.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/datetime.h"

class TBackupFile;

constexpr int maxBackupSlots = 127;

struct BackupSettings {
    dbDateTime lastBackupDate;  // no date at first
    bool everytime = false;
    bool everyday = true;
    int lastBackup = 0;
    int totalBackup = 7;
    std::string path;  // folder one, UTF-8
    std::string path2;
    bool backupPath = false;
    bool backupPath2 = false;
    bool operator==(const BackupSettings&) const = default;
};

// "hh:mm" of the local time; "00:00" for no date.
std::string timeOfDayText(const dbDateTime& moment);

// n within 1..maxBackupSlots.
int validSlotCount(int n);

// The settings row; a missing row is inserted with the defaults first (3
// slots when the data folder's name ends in "db", else 7), except while a
// backupHold is in force: nothing is written into such a file, and the
// defaults are answered. Commits.
BackupSettings readBackupSettings();
// Stores the row (the folders trimmed). False, nothing stored, when a folder
// has a character the code page cannot hold. Commits.
bool writeBackupSettings(const BackupSettings& settings);

// What keeps the settings from being stored, as the window says it (untranslated):
// empty when they may be stored. field: 1 or 2, the folder concerned, else 0.
std::string backupFolderProblem(const BackupSettings& settings, int& field);

// True when the folder names an existing folder (after trimming).
bool folderExists(const std::string& folder);

// "<folder>/<database name><slot>.kvb".
std::string automaticArchiveName(const std::string& folder, int slot);
// The archives of one automatic backup: one per ticked folder that exists;
// the data folder when none is ticked; nothing when a ticked folder is empty
// or missing.
std::vector<std::string> automaticArchives(const BackupSettings& settings, int slot);

// Removes what killed backups and restores left (replacement_file.h): their
// temporary files in the data folder and in the two backup folders. Returns
// how many went.
int removeStaleBackupFiles(const BackupSettings& settings);
// The same in the data folder alone (theDatabase's data folder set, open or
// not): a start removes them whatever it meets. A kept copy of a file that
// did not open ("<name>-damaged-...") is no temporary file and stays.
int removeStaleDataFolderFiles();

// The archives of the database in the data folder (theDatabase's data folder
// and name set, open or not): files "<name>*.kvb" whose header is that of a
// backup of one file, newest first (by modification time).
std::vector<std::string> databaseArchivesInDataFolder();
// True when the data folder holds no database file, or an empty one (which
// the engine lays out new as if there were none).
bool databaseFileMissing();
// True when the data folder holds what the program leaves there when it runs
// (theDatabase's data folder and name set): its help folders ("help",
// "server_help"), or a file named after the database other than the
// database file itself (its lock file, an archive sound or not, a kept
// copy), or a temporary file of a backup or restore. A first start finds
// none of them; a start whose database file went missing does.
bool dataFolderShowsEarlierRuns();

// Why the database file may not be backed up now: this run met damage in it
// (korvexDatabase::damageMet), or its path no longer names it (removed, or
// another file put in its place; the database's file is lost with the
// process), or a file access failed (korvexDatabase::fileFailureMet: changed
// under the program, or not written).
enum class BackupHold { none, damaged, lost, unwritable };
BackupHold backupHold();

// Whether an automatic backup may write archive: a database that this run's
// open laid out new holds none of the user's data, so its backup never takes
// the place of an archive that exists (the last good one, maybe, of a
// database that could not be opened or went missing).
bool mayWriteAutomaticArchive(const std::string& archive);

// Whether archive holds a database file other than the open one, which a
// backup is not to replace unasked: its first entry is the database's file
// (by name) and carries an identity (engine/file_header.h) other than the
// open file's. An archive of a file from before identities (zeros there)
// counts as this database's own; one that cannot be read that far, or holds
// some other file, holds no other database.
bool archiveHoldsAnotherDatabase(const std::string& archive);

using BackupClock = std::function<dbDateTime()>;
using ArchiveWriter = std::function<void(const std::string& archive)>;

// What runDailyBackup and runExitBackup return for a due backup that the
// backupHold kept from being written: nothing written, the row unchanged.
constexpr int backupHeldBack = -2;

// The start-up backup: when the row asks for one every day and none was
// written on the clock's day yet, advances the rotation (stored and committed
// first) and writes the slot's archives. Returns the slot written, -1 when
// none was due, or backupHeldBack.
int runDailyBackup(const BackupClock& now, const ArchiveWriter& write);
// The exit backup: when the row asks for one at every exit, likewise.
int runExitBackup(const ArchiveWriter& write);

// The archive component as the database's backups use it.
void setUpDatabaseArchive(TBackupFile& archive);

// True when both paths name one existing file (device and inode).
bool isSameFile(const std::string& a, const std::string& b);

// True when the database is open and its path still names the open file
// (not removed, nor another file put in its place).
bool databaseFileInPlace();
// Writes the database file into archive (commit, exclusive lock, file time,
// archive, commit). True only when the archive, read back from the disk,
// holds the database file whole (backup_file.h). False, and no archive
// written, when the archive is the database file itself or a backupHold
// keeps the file from a backup; false when the archive component failed.
bool backupDatabase(TBackupFile& backup, const std::string& archive);

enum class RestoreResult {
    restored,           // the database file was replaced
    notDatabaseBackup,  // not an archive of one database file: nothing changed
    notDatabase,        // its file is no sound database of this program: nothing changed
    failed,             // damaged, stopped or not written: nothing changed
};
// Why a restore did not replace the database file, as the user is told it
// (untranslated): an archive of something else, or of a file that is no
// sound database of this program; null for restored, and for failed, whose
// archive error the archive component tells.
const char* restoreRefusalText(RestoreResult result);
// Replaces the database file with the one in archive (see above). The
// database is closed afterwards in every case: the caller ends the program.
// A file this run met damage in is kept under a new name beside it, as
// restoreOverUnopenedDatabase keeps a damaged one, given in keptAs (empty
// otherwise). Nothing is written into it once the damage was met, the close
// included, so a file the start found damaged (before it wrote anything) is
// kept byte for byte as the start found it. A database file no longer the one
// opened (store/database_failure.h: LostFile) is restored too, without the
// exclusive lock, its unsaved work rolled back; a file put at its name, or
// written over it, is kept like one that did not open ("unopened").
RestoreResult restoreDatabase(TBackupFile& backup, const std::string& archive, std::string* keptAs = nullptr);
// The same at a start whose database could not be opened (theDatabase not
// open, its data folder and name set): the file that was in place is kept
// under a new name beside it, keptAs ("<name>-<why>-<yyyymmdd>-<hhmmss>.kvx",
// "-2" and on added to a name that exists), never written over; keptAs is
// empty when there was no file. The name says why it did not open: "damaged",
// "newer" (a newer format version) or "unopened" (any other failure). Killed
// at any instant, the data folder holds the old file under both names or one
// of them, or the restored file at the database's name and the old one under
// the kept name.
enum class UnopenedFile { damaged, newerVersion, other };
RestoreResult restoreOverUnopenedDatabase(TBackupFile& backup, const std::string& archive, UnopenedFile why,
                                          std::string& keptAs);

// TBackupFile: packs a list of files into one backup archive and restores them.
//
// Archive (integers int32 little-endian; texts code-page bytes, no terminator):
//   header   title length (0..4,096), title, total size, file count
//   entry    name length (1..4,096), name, DOS date-time (dos_time.h), data section
//   end      name length 0
//   section  "EC2" and a zero byte, blocks, int32 0. A block is L and |L| bytes:
//            L > 0 one complete zlib stream of at most 16,384 input bytes,
//            L < 0 the input bytes as they are; 0 < |L| <= 16,384.
//   volumes  with MaxSize set, once a volume's position reaches MaxSize - 16,484
//            the section ends early and the entry "NEXT:DISKnnn" follows; volume
//            nnn (archive_names.h) starts with a section continuing that file.
// The total is the sum of the bytes of every entry, the "FILE:LIST" entry (the
// file-ID list, one line per file: path, tab, DOS date-time, "=", size)
// included; the count leaves that entry out.
//
// Invariants
//  - Backup writes each volume under a temporary name in its folder
//    (replacement_file.h). A volume is complete (its end marker, or its
//    volume switch entry, written), synced, read back from the disk and only
//    then renamed over an old file of its name, and all that before the next
//    disk is asked for: a volume leaves with its disk whole and under its own
//    name. So a failed or stopped backup leaves the previous archive of the
//    same name as it was, save the volumes of a backup over several disks
//    that were put in place on the disks before the failure.
//  - Backup refuses, before it writes anything, an archive or volume that is
//    one of the files it archives (same device and inode, whatever the path
//    says), a file whose file name would not come back from a restore exactly
//    (a ":" or "\", a character the code page lacks), and a second file whose
//    stored name would be another's (error 4 naming the file). The folders
//    above a file are stored as the code page holds them (archive_names.h).
//  - Restore writes every file under a temporary name beside it and renames
//    them over the old files only after the archive has been read to its end
//    marker and its entries' bytes add up to the header's total. Each entry's
//    destination is checked as it comes (no name twice, none both a file and a
//    folder, no folder in its place; error 1 naming it), and again before the
//    first rename; a rename that fails puts back every file already replaced
//    (error 2 naming it). A failed or stopped restore changes no file.
//  - A restore killed part way leaves every file old or new, and temporary
//    files ".vellaro-restore.<pid>.XXXXXX" beside them; the next restore into
//    the same folder removes them (a killed backup's ".vellaro-backup..."
//    files likewise go at the next backup into the archive's folder).
//  - Nothing read from an archive is trusted: every length, name, volume
//    number and zlib stream is checked, and a restore never writes outside
//    its target folder nor more than the header's total or the free space.
//
// Known limits of the format
//  - Blocks stored without compression (L < 0) carry no checksum, and a
//    volume carries nothing that ties it to its archive: a flipped byte in a
//    stored block, or a volume taken from another backup of files of the same
//    sizes, restores "successfully" with wrong bytes. A caller restoring data
//    it depends on restores into a folder of its own, checks the result (the
//    program's database: the engine's open checks and the record counts) and
//    only then puts it in place of the live file.
//  - Names are stored in the 8-bit code page; files whose file names it
//    cannot hold cannot be archived (above), and a restore with
//    RestoreFullPath puts a file whose folders it could not hold under
//    folders named with "?" in their place.
//
// Errors: the first error stops the run and is shown once at its end through
// MessageError: the code's message, and when it concerns one file a line
// break and that file's path (also given by ErrorFile()). Code 8 is files
// that add up to more than the header's total can count (2^31 - 1 bytes): the
// backup is refused before anything is written, naming the file that takes
// the total past it.
//
// Runs on the calling (GUI) thread; the handlers are called between blocks
// and may call Stop. Not reentrant: a call while Busy returns false.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum TBackupMode { bmAll, bmIncremental };
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

class TBackupFile {
public:
    // File names in events are paths (UTF-8); dates are DOS date-time values.
    using TProgressEvent =
        std::function<void(TBackupFile& sender, const std::string& fileName, int percent, bool& continueRun)>;
    using TNeedDiskEvent = std::function<void(TBackupFile& sender, int diskNumber, bool& continueRun)>;
    using TRestoreFileEvent =
        std::function<void(TBackupFile& sender, std::string& fileName, uint32_t archivedDate, bool& restore)>;
    using TFileRestoredEvent = std::function<void(TBackupFile& sender, std::string& fileName, std::ostream& file)>;
    using TBackupErrorEvent = std::function<void(TBackupFile& sender, int errorCode, const std::string& message)>;

    static constexpr int blockSize = 16384;
    static constexpr int volumeMargin = 16484;
    static constexpr int maxTextLength = 4096;
    static const char* const streamName;  // ":STREAM"

    TBackupFile();
    ~TBackupFile();

    std::string Version() const { return "5.10"; }
    void setVersion(const std::string&) {}
    TBackupMode BackupMode() const { return backupMode_; }
    void setBackupMode(TBackupMode mode);  // bmIncremental also turns SetArchiveFlag on

    std::string BackupTitle;  // UTF-8; stored in the code page
    TCompressionLevel CompressionLevel = clFastest;
    TRestoreMode RestoreMode = rmAll;
    int32_t MaxSize = 0;  // bytes a volume; 0: one volume
    // There is no archive attribute on Linux: this flag and bmIncremental
    // change nothing (every file counts as changed).
    bool SetArchiveFlag = false;
    bool RestoreFullPath = false;
    bool SaveFileID = false;

    TProgressEvent OnProgress;
    TNeedDiskEvent OnNeedDisk;
    TRestoreFileEvent OnRestoreFile;
    TFileRestoredEvent OnFileRestored;
    TBackupErrorEvent OnError;
    // Called after every block so that a window can process pending messages.
    std::function<void()> ProcessMessages;

    // How messages are shown when OnError / OnNeedDisk are not assigned; the
    // window layer installs its message boxes here. Without them an error
    // goes to standard error and a disk request is answered with OK once.
    static std::function<void(const std::string& message)> errorBox;
    static std::function<bool(const std::string& message)> diskBox;  // true: OK

    bool Backup(const std::vector<std::string>& files, const std::string& archiveName);
    bool BackupToStream(const std::vector<std::string>& files, std::ostream* stream);
    bool Restore(const std::string& archiveName, const std::string& targetFolder);
    bool RestoreFromStream(std::istream* stream, const std::string& targetFolder);
    void GetArchiveTitle(const std::string& archiveName, std::vector<std::string>* idList, std::string& title);
    void GetArchiveTitleFromStream(std::istream* stream, std::vector<std::string>* idList, std::string& title);
    // The name of the archive's first entry and its first count bytes (fewer
    // when the file is shorter), read without unpacking the rest; false, and
    // nothing told, when the archive cannot be read that far or starts with
    // no file entry.
    bool GetFirstFileBytes(const std::string& archiveName, size_t count, std::string& name, std::string& bytes);
    // Reads one data section; with write, its bytes go to output (when not
    // null). False, with the error code set, on a damaged section or a stop.
    bool DeCompress(std::istream& archive, std::ostream* output, bool write);

    int CompressionRate() const;
    bool Busy() const { return busy_; }
    void Stop() { continue_ = false; }
    void MessageError(int code);
    int ErrorCode() const { return errorCode_; }
    // The path of the file the error concerns, or empty.
    const std::string& ErrorFile() const { return errorFile_; }
    int FileCount() const { return fileCount_; }
    int64_t TotalSize() const { return totalSize_; }

    static std::string errorMessage(int code);

private:
    struct Run;
    struct Restoring;

    bool backup(const std::vector<std::string>& files, const std::string& archiveName, std::ostream* stream);
    bool restore(const std::string& archiveName, std::istream* stream, const std::string& target);
    // Clears the title and the list; false, the object's counts untouched,
    // while a backup or restore runs.
    bool startTitleRead(std::vector<std::string>* idList, std::string& title);
    void readTitle(std::istream& archive, std::vector<std::string>* idList, std::string& title);
    bool writeFileBlocks(Run& run, std::istream& file, int64_t& bytesLeft, const std::string& fileName);
    bool switchVolume(Run& run);
    bool nextVolume(std::string_view name, Restoring& restoring, const std::string& archiveName, bool fromStream);
    // Reads a data section to its end, or only until enough bytes came out.
    bool readSection(std::istream& archive, std::ostream* output, const std::string& fileName, bool reportProgress,
                     int64_t enough = INT64_MAX);
    bool askForDisk(int number);
    void setError(int code, const std::string& file = "");
    void progress(const std::string& fileName);
    void endRun();  // progress 100, not busy, the error shown

    TBackupMode backupMode_ = bmAll;
    bool busy_ = false;
    bool continue_ = false;
    int errorCode_ = 0;
    std::string errorFile_;
    int fileCount_ = 0;
    int64_t totalSize_ = 0;
    int64_t processed_ = 0;
    int64_t written_ = 0;
    int64_t restoredTotal_ = 0;  // bytes of every entry read so far, bounded by totalSize_
    std::string currentFile_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

#include "backup/backup_file.h"

#include "backup/block_deflater.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "backup/archive_names.h"
#include "backup/dos_time.h"
#include "backup/file_collection.h"
#include "backup/replacement_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char sectionTag[4] = {'E', 'C', '2', '\0'};
constexpr std::string_view fileListName = "FILE:LIST";
constexpr std::string_view nextDiskPrefix = "NEXT:DISK";
constexpr int64_t maxIdListBytes = 16 * 1024 * 1024;

enum ErrorCode {
    errorReadFile = 1,
    errorOverwrite = 2,
    errorReadArchive = 3,
    errorWriteArchive = 4,
    errorArchiveType = 5,
    errorCompression = 6,
    errorFileIdList = 7,
    errorTooLarge = 8,
};

// The threads that compress an archive's blocks: the machine's processors,
// at most 8.
int compressionThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return int(std::clamp(processors, 1u, 8u));
}

int zlibLevel(TCompressionLevel level) {
    switch (level) {
        case clFastest: return 1;
        case clNone: return 0;
        case clMax: return 9;
        case clDefault: break;
    }
    return Z_DEFAULT_COMPRESSION;
}

void encodeInt32(int32_t value, char* bytes) {
    uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; i++) bytes[i] = char(v >> (8 * i));
}

bool readExact(std::istream& in, void* buffer, size_t size) {
    if (size == 0) return true;
    in.read(static_cast<char*>(buffer), std::streamsize(size));
    return size_t(in.gcount()) == size;
}

bool readInt32(std::istream& in, int32_t& value) {
    unsigned char bytes[4];
    if (!readExact(in, bytes, 4)) return false;
    value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    return true;
}

// A text of 0..4,096 bytes (at least one byte when it is an entry name).
bool readText(std::istream& in, int32_t length, std::string& text) {
    if (length < 0 || length > TBackupFile::maxTextLength) return false;
    text.assign(size_t(length), '\0');
    return readExact(in, text.data(), text.size());
}

std::string formatDisk(int number) {
    char text[64];
    snprintf(text, sizeof text, "Please insert disk %d and click OK to continue.", number);
    return text;
}

// Free bytes for an unprivileged writer on the file system of folder, or of
// its nearest existing ancestor.
int64_t freeBytes(fs::path folder) {
    std::error_code error;
    folder = fs::absolute(folder, error);
    while (true) {
        struct statvfs info {};
        if (statvfs(folder.c_str(), &info) == 0)
            return int64_t(std::min<unsigned long long>((unsigned long long)info.f_bavail * info.f_frsize, INT64_MAX));
        if (!folder.has_relative_path()) return 0;
        folder = folder.parent_path();
    }
}

// Saves text in a new file of the system's temporary folder; path names it
// whenever it was created.
bool saveTemporaryFile(const char* prefix, std::string_view text, std::string& path) {
    const char* folder = getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/" + prefix + "XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    path = pattern;
    bool saved = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && saved;
}

std::optional<struct stat> statFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

}  // namespace

const char* const TBackupFile::streamName = ":STREAM";
std::function<void(const std::string&)> TBackupFile::errorBox;
std::function<bool(const std::string&)> TBackupFile::diskBox;

// One zlib stream per block, inflated strictly: the stream must end exactly
// at the end of its L bytes and give at most blockSize bytes.
struct TBackupFile::Inflater {
    Inflater() { ready = inflateInit(&zs) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
    bool inflateBlock(const unsigned char* in, size_t size, unsigned char* out, size_t& produced) {
        if (!ready || inflateReset(&zs) != Z_OK) return false;
        zs.next_in = const_cast<unsigned char*>(in);
        zs.avail_in = uInt(size);
        zs.next_out = out;
        zs.avail_out = blockSize + 1;  // one byte more, to see a block that is too long
        int rc = inflate(&zs, Z_FINISH);
        produced = blockSize + 1 - zs.avail_out;
        return rc == Z_STREAM_END && zs.avail_in == 0 && produced <= size_t(blockSize);
    }
    z_stream zs{};
    bool ready = false;
};

// The state of one backup: the volume being written and the compressor.
struct TBackupFile::Run {
    explicit Run(int level) : deflater(level, compressionThreads(), blockSize) { deflaterReady = deflater.ready(); }
    bool write(const void* data, size_t size) {
        out->write(static_cast<const char*>(data), std::streamsize(size));
        position += int64_t(size);
        return out->good();
    }
    bool writeInt32(int32_t value) {
        char bytes[4];
        encodeInt32(value, bytes);
        return write(bytes, 4);
    }
    bool writeText(std::string_view text) {
        return writeInt32(int32_t(text.size())) && write(text.data(), text.size());
    }
    // The archived file that is the same file as path (device and inode), or null.
    const std::string* sourceAt(const std::string& path) const {
        auto info = statFile(path);
        if (!info) return nullptr;
        auto it = sources.find({info->st_dev, info->st_ino});
        return it == sources.end() ? nullptr : &it->second;
    }

    // Starts the file of a volume at path, under a temporary name in its
    // folder; false when it cannot be.
    bool startVolume(const std::string& path) {
        volumeSet = std::make_unique<ReplacementSet>("backup");
        if (!volumeSet->canAdd(path)) return false;
        current = &volumeSet->add(path);
        if (!current->isOpen()) return false;
        out = &current->stream();
        position = 0;
        blocksInVolume = 0;
        return true;
    }
    // Syncs the volume, reads it back from the disk and renames it over its
    // old file. False, failed naming it, when any step fails; the old file
    // is then as it was.
    bool placeVolume(std::string& failed) {
        failed = current->destination();
        return current->finish() && current->readBack() && volumeSet->commit(failed);
    }

    // The final name of the volume being written (empty for a stream).
    std::string volumePath() const { return current ? current->destination() : archivePath; }

    std::string archivePath;  // the final name of volume 1; empty for a stream
    std::ostream* out = nullptr;
    // The volume being written, in a set of its own: each volume is in place
    // before the next disk is asked for, and goes with its disk.
    std::unique_ptr<ReplacementSet> volumeSet;
    ReplacementFile* current = nullptr;
    int volume = 1;
    // The files being archived by device and inode, to refuse an archive
    // volume that is one of them.
    std::map<std::pair<dev_t, ino_t>, std::string> sources;
    int64_t position = 0;  // bytes written into the current volume
    int blocksInVolume = 0;
    // The blocks of the file being archived are read and compressed a batch
    // at a time; those of a batch not yet written wait for the next volume
    // when one ends inside the batch.
    BlockDeflater deflater;
    bool deflaterReady = false;
    int64_t unread = 0;  // bytes of the file being archived not yet read
    size_t nextBlock = 0, batchBlocks = 0;
};

// The files of one restore, kept under temporary names until the archive has
// been read whole; what was not committed is removed with the folders the
// restore created.
struct TBackupFile::Restoring {
    // Declared before the files, so that it goes after their temporary files.
    struct CreatedFolders {
        ~CreatedFolders() {
            if (keep) return;
            for (auto it = paths.rbegin(); it != paths.rend(); ++it) rmdir(it->c_str());
        }
        std::vector<std::string> paths;
        bool keep = false;
    } createdFolders;

    bool createFolders(const fs::path& folder) {
        std::vector<fs::path> missing;
        for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
            struct stat info {};
            if (stat(p.c_str(), &info) == 0) {
                if (!S_ISDIR(info.st_mode)) return false;
                break;
            }
            missing.push_back(p);
            if (!p.has_relative_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return false;
            createdFolders.paths.push_back(it->string());
        }
        return true;
    }

    // Closes the file of the entry before, which no volume switch can continue
    // any more, so that an archive of many files does not hold many open.
    bool finishCurrent() {
        ReplacementFile* file = current;
        current = nullptr;
        return !file || file->finish(currentDate);
    }

    ReplacementSet files{"restore"};
    std::ifstream volumeFile;  // the volume being read, unless the archive is a stream
    int volume = 1;
    ReplacementFile* current = nullptr;  // the file whose section a volume switch continues
    time_t currentDate = -1;             // its archived date as a calendar time (-1: the time of writing)
    bool inEntry = false;                // an entry was read, so a volume switch may follow
};

TBackupFile::TBackupFile() : inflater_(std::make_unique<Inflater>()) {}
TBackupFile::~TBackupFile() = default;

void TBackupFile::setBackupMode(TBackupMode mode) {
    backupMode_ = mode;
    if (mode == bmIncremental) SetArchiveFlag = true;
}

std::string TBackupFile::errorMessage(int code) {
    switch (code) {
        case 1: return "Cannot read file";
        case 2: return "Overwriting file failed";
        case 3: return "Cannot read archive";
        case 4: return "Cannot write to archive";
        case 5: return "Invalid archive type";
        case 6: return "Compression error";
        case 7: return "Cannot create temporary file to save the file IDs";
        case 8: return "Files too large for one archive (2 GB at most)";
    }
    return "";
}

void TBackupFile::MessageError(int code) {
    std::string message = errorMessage(code);
    if (code == errorCode_ && !errorFile_.empty()) message += "\n" + errorFile_;
    if (OnError)
        OnError(*this, code, message);
    else if (errorBox)
        errorBox(message);
    else
        std::cerr << message << '\n';
}

int TBackupFile::CompressionRate() const {
    if (totalSize_ <= 0) return 0;
    return 100 - int(std::lround(double(written_) / double(totalSize_) * 100.0));
}

void TBackupFile::setError(int code, const std::string& file) {
    if (errorCode_ == 0) {
        errorCode_ = code;
        errorFile_ = file;
    }
    continue_ = false;
}

void TBackupFile::progress(const std::string& fileName) {
    if (!OnProgress) return;
    int percent = 100;
    if (totalSize_ > 0)
        percent = int(std::clamp<int64_t>(std::llround(double(processed_) / double(totalSize_) * 100.0), 0, 100));
    OnProgress(*this, fileName, percent, continue_);
}

void TBackupFile::endRun() {
    currentFile_.clear();
    bool ignored = true;
    if (OnProgress) OnProgress(*this, "", 100, ignored);
    busy_ = false;
    if (errorCode_ != 0) MessageError(errorCode_);
}

bool TBackupFile::askForDisk(int number) {
    bool goOn = true;
    if (OnNeedDisk)
        OnNeedDisk(*this, number, goOn);
    else if (diskBox)
        goOn = diskBox(formatDisk(number));
    return goOn;
}

// ---------------------------------------------------------------- backup

bool TBackupFile::Backup(const std::vector<std::string>& files, const std::string& archiveName) {
    if (archiveName == streamName) return false;  // a stream comes through BackupToStream
    return backup(files, archiveName, nullptr);
}

bool TBackupFile::BackupToStream(const std::vector<std::string>& files, std::ostream* stream) {
    if (!stream) return false;
    MaxSize = 0;
    return backup(files, streamName, stream);
}

bool TBackupFile::backup(const std::vector<std::string>& files, const std::string& archiveName, std::ostream* stream) {
    if (busy_) return false;
    busy_ = true;
    errorCode_ = 0;
    errorFile_.clear();
    continue_ = true;
    fileCount_ = 0;
    totalSize_ = processed_ = written_ = 0;
    std::string idListPath;
    bool ok = false;
    try {
        Run run(zlibLevel(CompressionLevel));
        std::error_code fsError;
        if (!stream) run.archivePath = fs::absolute(archiveName, fsError).lexically_normal().string();
        struct Item {
            std::string path, stored;
            int64_t size;
            uint32_t date;
        };
        std::vector<Item> items;
        std::set<std::string> storedNames;
        std::vector<std::string> collected = collectFiles(files);
        if (OnProgress) OnProgress(*this, "", 0, continue_);
        for (const std::string& path : collected) {
            auto info = statFile(path);
            if (!info || !S_ISREG(info->st_mode)) continue;
            // A file name must come back from a restore as it was, else the
            // file would be restored under another name; and no two entries
            // may share a name, else one would be restored over the other.
            std::optional<std::string> stored = storedEntryName(path);
            if (!stored || stored->size() > size_t(maxTextLength) ||
                (SaveFileID && path.find_first_of("\r\n") != std::string::npos) ||
                !storedNames.insert(*stored).second) {
                setError(errorWriteArchive, path);
                break;
            }
            items.push_back({path, *stored, int64_t(info->st_size), toDosDateTime(info->st_mtime)});
            run.sources.emplace(std::pair{info->st_dev, info->st_ino}, path);
            totalSize_ += info->st_size;
            // The header's total is an int32: the file that takes it past is named.
            if (totalSize_ > INT32_MAX) {
                setError(errorTooLarge, path);
                break;
            }
        }
        // An archive written over one of its own files would destroy it; so
        // would a later volume on this disk, should the disk not be swapped.
        if (const std::string* source = run.sourceAt(run.archivePath); continue_ && source)
            setError(errorWriteArchive, *source);
        for (int volume = 2; continue_ && !stream && MaxSize != 0 && volume <= 999; volume++) {
            if (const std::string* source = run.sourceAt(volumeName(run.archivePath, volume)))
                setError(errorWriteArchive, *source);
        }
        int32_t count = int32_t(std::min<size_t>(collected.size(), INT32_MAX));
        if (continue_ && SaveFileID) {
            std::string text;
            for (const Item& item : items)
                text += item.stored + '\t' + std::to_string(item.date) + '=' + std::to_string(item.size) + "\r\n";
            if (!saveTemporaryFile("FID", text, idListPath)) setError(errorFileIdList);
            items.insert(items.begin(), Item{idListPath, std::string(fileListName), int64_t(text.size()),
                                             toDosDateTime(time(nullptr))});
            totalSize_ += int64_t(text.size());
        }
        std::string title = storedArchiveName(BackupTitle);
        if (continue_ && totalSize_ > INT32_MAX) setError(errorTooLarge);
        // Titles beyond 4,096 bytes could not be read back.
        if (continue_ && title.size() > size_t(maxTextLength)) setError(errorWriteArchive);
        if (continue_ && !run.deflaterReady) setError(errorCompression);
        if (continue_) {
            if (stream) {
                run.out = stream;
            } else if (!run.startVolume(run.archivePath)) {
                run.out = nullptr;
            }
            if (!run.out || !run.writeText(title) || !run.writeInt32(int32_t(totalSize_)) || !run.writeInt32(count))
                setError(errorWriteArchive, run.archivePath);
        }
        for (const Item& item : items) {
            if (!continue_) break;
            bool isIdList = item.stored == fileListName;
            currentFile_ = item.path;
            std::ifstream file(item.path, std::ios::binary);
            if (!file) {
                setError(errorReadFile, item.path);
                break;
            }
            if (!run.writeText(item.stored) || !run.writeInt32(int32_t(item.date))) {
                setError(errorWriteArchive, run.volumePath());
                break;
            }
            int64_t bytesLeft = item.size;
            run.unread = item.size;
            run.nextBlock = run.batchBlocks = 0;
            while (writeFileBlocks(run, file, bytesLeft, item.path) && bytesLeft > 0 && continue_ &&
                   switchVolume(run)) {
            }
            if (continue_ && !isIdList) fileCount_++;
        }
        if (continue_) {
            if (!run.writeInt32(0)) setError(errorWriteArchive, run.volumePath());
        }
        if (continue_) {
            if (stream) {
                if (!stream->flush()) setError(errorWriteArchive);
            } else {
                std::string failed;
                if (!run.placeVolume(failed)) setError(errorWriteArchive, failed);
            }
        }
        ok = continue_ && errorCode_ == 0;
    } catch (...) {
        if (errorCode_ == 0) errorCode_ = errorWriteArchive;
        ok = false;
    }
    if (!idListPath.empty()) unlink(idListPath.c_str());
    endRun();
    return ok;
}

bool TBackupFile::writeFileBlocks(Run& run, std::istream& file, int64_t& bytesLeft, const std::string& fileName) {
    if (!run.write(sectionTag, 4)) {
        setError(errorWriteArchive, run.volumePath());
        return false;
    }
    written_ += 4;
    while (bytesLeft > 0 && continue_) {
        // A volume takes at least one block, so that even a limit below the
        // margin makes progress.
        if (MaxSize != 0 && run.blocksInVolume > 0 && run.position >= int64_t(MaxSize) - volumeMargin) break;
        if (run.nextBlock == run.batchBlocks) {
            size_t count = 0;
            for (; count < run.deflater.capacity() && run.unread > 0; ++count) {
                const size_t size = size_t(std::min<int64_t>(run.unread, blockSize));
                if (!readExact(file, run.deflater.input(count), size)) {
                    setError(errorReadFile, fileName);
                    return false;
                }
                run.deflater.setInputSize(count, size);
                run.unread -= int64_t(size);
            }
            if (!run.deflater.compress(count)) {
                setError(errorCompression);
                return false;
            }
            run.nextBlock = 0;
            run.batchBlocks = count;
        }
        const size_t block = run.nextBlock++;
        const size_t size = run.deflater.inputSize(block);
        processed_ += int64_t(size);
        bytesLeft -= int64_t(size);
        // A block whose stream would not fit is stored as it is.
        const int32_t length = int32_t(run.deflater.size(block));
        const bool written = run.writeInt32(run.deflater.stored(block) ? -length : length) &&
                             run.write(run.deflater.bytes(block), size_t(length));
        if (!written) {
            setError(errorWriteArchive, run.volumePath());
            return false;
        }
        written_ += 4 + length;
        run.blocksInVolume++;
        if (ProcessMessages) ProcessMessages();
        progress(fileName);
    }
    if (!run.writeInt32(0)) {
        setError(errorWriteArchive, run.volumePath());
        return false;
    }
    return true;
}

bool TBackupFile::switchVolume(Run& run) {
    if (run.volume >= 999) {  // the switch entry has room for three digits
        setError(errorWriteArchive);
        return false;
    }
    run.volume++;
    char name[24];  // room for any int, though the volume stays below 1000
    snprintf(name, sizeof name, "NEXT:DISK%03d", run.volume);
    std::string failed = run.current->destination();
    if (!run.writeText(name) || !run.placeVolume(failed)) {
        setError(errorWriteArchive, failed);
        return false;
    }
    if (!askForDisk(run.volume)) {
        continue_ = false;
        return false;
    }
    // Checked once the disk is in: a volume must not be written over a file it holds.
    std::string path = volumeName(run.archivePath, run.volume);
    if (const std::string* source = run.sourceAt(path)) {
        setError(errorWriteArchive, *source);
        return false;
    }
    if (!run.startVolume(path)) {
        setError(errorWriteArchive, path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- reading

bool TBackupFile::DeCompress(std::istream& archive, std::ostream* output, bool write) {
    if (!busy_) {
        continue_ = true;
        errorCode_ = 0;
        errorFile_.clear();
        restoredTotal_ = 0;
        totalSize_ = INT64_MAX;  // no header read: nothing to bound the output by
    }
    return readSection(archive, write ? output : nullptr, currentFile_, output != nullptr);
}

bool TBackupFile::readSection(std::istream& archive, std::ostream* output, const std::string& fileName,
                              bool reportProgress, int64_t enough) {
    char tag[4];
    if (!readExact(archive, tag, 4) || memcmp(tag, sectionTag, 4) != 0) {
        setError(errorArchiveType);
        return false;
    }
    static thread_local unsigned char packed[blockSize];
    static thread_local unsigned char unpacked[blockSize + 1];
    while (true) {
        int32_t length;
        if (!readInt32(archive, length)) {
            setError(errorArchiveType);
            return false;
        }
        if (length == 0) return true;
        if (length == INT32_MIN || length > blockSize || length < -blockSize) {
            setError(errorArchiveType);
            return false;
        }
        size_t size = size_t(length < 0 ? -length : length);
        if (!readExact(archive, packed, size)) {
            setError(errorArchiveType);
            return false;
        }
        const unsigned char* bytes = packed;
        size_t produced = size;
        if (length > 0) {
            if (!inflater_->inflateBlock(packed, size, unpacked, produced)) {
                setError(errorCompression);
                return false;
            }
            bytes = unpacked;
        }
        restoredTotal_ += int64_t(produced);
        if (restoredTotal_ > totalSize_) {
            setError(errorArchiveType);
            return false;
        }
        if (output && !output->write(reinterpret_cast<const char*>(bytes), std::streamsize(produced))) {
            setError(errorReadFile, fileName);
            return false;
        }
        if (ProcessMessages) ProcessMessages();
        if (output && reportProgress) {
            processed_ += int64_t(produced);
            progress(fileName);
        }
        if (!continue_) return false;
        if (restoredTotal_ >= enough) return true;
    }
}

bool TBackupFile::Restore(const std::string& archiveName, const std::string& targetFolder) {
    if (archiveName == streamName) return false;  // a stream comes through RestoreFromStream
    return restore(archiveName, nullptr, targetFolder);
}

bool TBackupFile::RestoreFromStream(std::istream* stream, const std::string& targetFolder) {
    if (!stream) return false;
    return restore(streamName, stream, targetFolder);
}

bool TBackupFile::restore(const std::string& archiveName, std::istream* stream, const std::string& target) {
    if (busy_) return false;
    errorCode_ = 0;
    errorFile_.clear();
    if (!stream && !statFile(archiveName)) {
        errorCode_ = errorReadArchive;
        return false;
    }
    busy_ = true;
    continue_ = true;
    fileCount_ = 0;
    totalSize_ = processed_ = written_ = restoredTotal_ = 0;
    bool ok = false;
    try {
        Restoring restoring;
        std::istream* in = stream;
        if (!stream) {
            restoring.volumeFile.open(archiveName, std::ios::binary);
            in = &restoring.volumeFile;
        }
        int32_t titleLength, total, count;
        std::string title;
        if (target.empty()) {  // the stored names would be taken as paths of their own
            setError(errorReadFile);
        } else if (!*in || !readInt32(*in, titleLength) || !readText(*in, titleLength, title) ||
                   !readInt32(*in, total) || !readInt32(*in, count) || total < 0) {
            setError(errorReadArchive);
        } else {
            totalSize_ = total;
            if (freeBytes(target) < totalSize_) setError(errorReadFile);
        }
        bool endReached = false;
        while (continue_) {
            int32_t nameLength;
            std::string name;
            if (!readInt32(*in, nameLength)) {
                setError(errorArchiveType);
                break;
            }
            if (nameLength == 0) {
                endReached = true;
                if (!restoring.finishCurrent()) setError(errorReadFile, currentFile_);
                break;
            }
            if (!readText(*in, nameLength, name)) {
                setError(errorArchiveType);
                break;
            }
            if (name.starts_with(nextDiskPrefix)) {
                if (!nextVolume(name, restoring, archiveName, stream != nullptr)) break;
                continue;
            }
            int32_t date;
            if (!readInt32(*in, date)) {
                setError(errorArchiveType);
                break;
            }
            if (!restoring.finishCurrent()) {
                setError(errorReadFile, currentFile_);
                break;
            }
            restoring.inEntry = true;
            if (name == fileListName) {  // never restored, but its bytes count
                if (!readSection(*in, nullptr, "", false)) break;
                continue;
            }
            std::optional<std::string> path = restoredPath(archiveNameText(name), target, RestoreFullPath);
            if (!path) {
                setError(errorArchiveType);
                break;
            }
            auto existing = statFile(*path);
            bool older = existing && toDosDateTime(existing->st_mtime) < uint32_t(date);
            bool restoreIt = false;
            switch (RestoreMode) {
                case rmAll: restoreIt = true; break;
                case rmNoOverwrite: restoreIt = !existing; break;
                case rmNewer: restoreIt = !existing || older; break;
                case rmExisting: restoreIt = bool(existing); break;
                case rmExistingNewer: restoreIt = older; break;
            }
            if (OnRestoreFile) OnRestoreFile(*this, *path, uint32_t(date), restoreIt);
            if (!restoreIt) {
                if (!readSection(*in, nullptr, "", false)) break;
                continue;
            }
            // Every rename must be able to succeed: no name twice, none both a
            // file and a folder, no folder in the way.
            if (!restoring.files.canAdd(*path) || !restoring.createFolders(fs::path(*path).parent_path())) {
                setError(errorReadFile, *path);
                break;
            }
            ReplacementFile* file = &restoring.files.add(*path);
            if (!file->isOpen()) {
                setError(errorReadFile, *path);
                break;
            }
            restoring.current = file;
            restoring.currentDate = fromDosDateTime(uint32_t(date));
            currentFile_ = *path;
            if (!readSection(*in, &file->stream(), *path, true)) break;
            if (OnFileRestored) {
                std::string fileName = *path;
                OnFileRestored(*this, fileName, file->stream());
            }
            fileCount_++;
        }
        if (continue_ && (!endReached || restoredTotal_ != totalSize_)) setError(errorArchiveType);
        restoring.volumeFile.close();
        std::string failed;
        if (continue_ && !restoring.files.commit(failed)) setError(errorOverwrite, failed);
        restoring.createdFolders.keep = continue_;
        ok = continue_ && errorCode_ == 0;
    } catch (...) {
        if (errorCode_ == 0) errorCode_ = errorReadArchive;
        ok = false;
    }
    endRun();
    return ok;
}

// A volume switch entry: the archive goes on in a later volume, which starts
// with a section continuing the entry before.
bool TBackupFile::nextVolume(std::string_view name, Restoring& restoring, const std::string& archiveName,
                             bool fromStream) {
    std::string_view digits = name.substr(nextDiskPrefix.size());
    int next = 0;
    bool valid = digits.size() == 3 && restoring.inEntry && !fromStream;
    for (size_t i = 0; valid && i < digits.size(); i++) {
        valid = digits[i] >= '0' && digits[i] <= '9';
        next = next * 10 + (digits[i] - '0');
    }
    if (!valid || next <= restoring.volume) {
        setError(errorArchiveType);
        return false;
    }
    restoring.volumeFile.close();
    std::string nextName = volumeName(archiveName, next);
    for (bool found = false; !found;) {
        if (!askForDisk(next)) {
            continue_ = false;
            return false;
        }
        found = bool(statFile(nextName));
        if (!found && !OnNeedDisk && !diskBox) {  // nobody to insert it
            setError(errorReadArchive);
            return false;
        }
    }
    restoring.volume = next;
    restoring.volumeFile.clear();
    restoring.volumeFile.open(nextName, std::ios::binary);
    if (!restoring.volumeFile) {
        setError(errorReadArchive);
        return false;
    }
    ReplacementFile* file = restoring.current;
    if (!readSection(restoring.volumeFile, file ? &file->stream() : nullptr, currentFile_, file != nullptr))
        return false;
    if (file && OnFileRestored) {
        std::string fileName = file->destination();
        OnFileRestored(*this, fileName, file->stream());
    }
    return true;
}

bool TBackupFile::startTitleRead(std::vector<std::string>* idList, std::string& title) {
    title.clear();
    if (idList) idList->clear();
    if (busy_) return false;  // the running backup or restore keeps its counts
    totalSize_ = fileCount_ = 0;
    errorCode_ = 0;
    errorFile_.clear();
    return true;
}

void TBackupFile::GetArchiveTitle(const std::string& archiveName, std::vector<std::string>* idList,
                                  std::string& title) {
    if (!startTitleRead(idList, title) || !statFile(archiveName)) return;
    std::ifstream archive(archiveName, std::ios::binary);
    if (!archive) {
        errorCode_ = errorReadArchive;
        MessageError(errorCode_);
        return;
    }
    readTitle(archive, idList, title);
}

void TBackupFile::GetArchiveTitleFromStream(std::istream* stream, std::vector<std::string>* idList,
                                            std::string& title) {
    if (!startTitleRead(idList, title) || !stream) return;
    try {
        readTitle(*stream, idList, title);
    } catch (...) {
        title.clear();
    }
}

bool TBackupFile::GetFirstFileBytes(const std::string& archiveName, size_t count, std::string& name,
                                    std::string& bytes) {
    name.clear();
    bytes.clear();
    std::string title;
    if (!startTitleRead(nullptr, title) || !statFile(archiveName)) return false;
    std::ifstream archive(archiveName, std::ios::binary);
    int32_t titleLength, total, files, nameLength, date;
    std::string stored;
    if (!archive || !readInt32(archive, titleLength) || !readText(archive, titleLength, stored) ||
        !readInt32(archive, total) || !readInt32(archive, files) || total < 0 || !readInt32(archive, nameLength) ||
        nameLength <= 0 || !readText(archive, nameLength, stored) || stored == fileListName ||
        stored.starts_with(nextDiskPrefix) || !readInt32(archive, date))
        return false;
    continue_ = true;
    totalSize_ = total;
    restoredTotal_ = 0;
    std::ostringstream read;
    const bool whole = readSection(archive, &read, "", false, int64_t(count));
    errorCode_ = 0;  // nothing is told: the caller asked whether it can be read
    errorFile_.clear();
    if (!whole) return false;
    name = archiveNameText(stored);
    bytes = read.str().substr(0, count);
    return true;
}

void TBackupFile::readTitle(std::istream& archive, std::vector<std::string>* idList, std::string& title) {
    continue_ = true;
    int32_t titleLength, total, count;
    std::string stored;
    if (!readInt32(archive, titleLength) || !readText(archive, titleLength, stored) || !readInt32(archive, total) ||
        !readInt32(archive, count) || total < 0) {
        errorCode_ = errorArchiveType;
        MessageError(errorCode_);
        return;
    }
    title = archiveNameText(stored);
    totalSize_ = total;
    fileCount_ = count;
    if (!idList) return;
    int32_t nameLength, date;
    std::string name;
    if (!readInt32(archive, nameLength) || nameLength != int32_t(fileListName.size()) ||
        !readText(archive, nameLength, name) || name != fileListName)
        return;
    std::ostringstream text;
    restoredTotal_ = 0;
    int64_t savedTotal = totalSize_;
    totalSize_ = std::min<int64_t>(total, maxIdListBytes);  // bounds the section's output
    bool read = readInt32(archive, date) && readSection(archive, &text, "", false);
    totalSize_ = savedTotal;
    if (!read) {
        errorCode_ = errorArchiveType;
        MessageError(errorCode_);
        return;
    }
    std::string lines = text.str();
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::string_view line(lines.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        idList->push_back(archiveNameText(line));
        start = end + 1;
    }
}

/*
 * Runs the backup component on real files in a temporary folder: backs files up, parses the
 * archive bytes, restores them and compares contents, dates and error lists. Damaged or foreign
 * archives are put together with ArchiveBytes. Many failure tests share one pattern: take
 * dir.snapshot() once the inputs are in place, run the operation, then expect the same snapshot,
 * so leftover temporary files show as well as changed contents. Callbacks steer a run from inside,
 * by stopping it, refusing a disk or damaging a file. Two tests change state of the whole process,
 * the open-file limit and the crash-point hook, and put it back right after the call under test.
 */
#include "backup/backup_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "backup/archive_names.h"
#include "backup/dos_time.h"
#include "backup/utf8_text.h"
#include "engine/crash_points.h"
#include "tests/backup/archive_bytes.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A component as the backup window sets it up, with errors collected instead
// of shown.
struct Component {
    // The error handler captures this, so a Component has to stay where it was constructed; a copy
    // would go on reporting into the errors of the first.
    Component() {
        backup.BackupTitle = "Backup Korvex";
        backup.CompressionLevel = clFastest;
        backup.OnError = [this](TBackupFile&, int code, const std::string& message) {
            errors.push_back(std::to_string(code) + " " + message);
        };
    }
    TBackupFile backup;
    // One string per report, the code before the message, such as "4 Cannot write to archive\n"
    // and the path. Tests compare the whole list, so a second report for the same failure breaks
    // them too.
    std::vector<std::string> errors;
};

// The layout of the single entry of an archive of one file.
ParsedSection onlySection(const std::string& archive) {
    ParsedVolume volume = parseVolume(readFile(archive));
    EXPECT_TRUE(volume.endMarker);
    EXPECT_EQ(volume.entries.size(), 1u);
    // at(0) throws on an archive without entries or sections, so the test fails instead of reading
    // past the end. The result is a copy, as volume ends with the function.
    return volume.entries.at(0).sections.at(0);
}

TEST(BackupFile, BlocksOfAFile) {
    struct Case {
        std::string name, data;
        std::vector<size_t> inputBytes;
        bool stored;
    };
    // inputBytes are the unpacked sizes: 40,000 bytes make two full blocks of 16,384 and a rest of
    // 7,232. Random data does not shrink, so its single block is stored. An empty file has no
    // blocks at all.
    const Case cases[] = {
        {"text", compressibleBytes(40000), {16384, 16384, 7232}, false},
        {"random", randomBytes(16384, 1), {16384}, true},
        {"empty", "", {}, false},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        writeFile(dir / "a.kvx", c.data);
        Component component;
        ASSERT_TRUE(component.backup.Backup({dir / "a.kvx"}, dir / "a.kvb")) << c.name;
        ParsedSection section = onlySection(dir / "a.kvb");
        // The explicit length 4 keeps the NUL in the tag; the literal alone would convert to three
        // characters.
        EXPECT_EQ(section.tag, std::string("EC2\0", 4)) << c.name;
        std::vector<size_t> inputs;
        // A negative length marks a stored block whose size is the absolute value; a positive one
        // is the size of a zlib stream. Either way a block takes at most 16,384 bytes after its
        // length.
        for (const auto& block : section.blocks) {
            inputs.push_back(block.inputBytes);
            EXPECT_EQ(block.length < 0, c.stored) << c.name;
            EXPECT_LE(std::abs(block.length), 16384) << c.name;
        }
        EXPECT_EQ(inputs, c.inputBytes) << c.name;
        if (c.stored) {
            EXPECT_EQ(section.blocks[0].length, -16384);
        }
    }
    // The empty file's section, byte for byte, closes the archive.
    TempFolder dir;
    writeFile(dir / "e", "");
    Component component;
    ASSERT_TRUE(component.backup.Backup({dir / "e"}, dir / "e.kvb"));
    std::string bytes = readFile(dir / "e.kvb");
    // The four tag bytes are followed at once by eight zero bytes, since an empty file puts no
    // block between the tag and what ends the section and the archive.
    EXPECT_TRUE(bytes.ends_with(std::string("EC2\0\0\0\0\0\0\0\0\0", 12)));
}

// The blocks are compressed many at a time on several threads; each is still
// the one zlib stream of its bytes (or its bytes, stored, where the stream
// would not fit) in the file's order, so the section is byte for byte what
// one thread makes: a file of many batches, compressible and random blocks
// mixed, a partial last block.
TEST(BackupFile, BlocksCompressedTogetherAreEachTheStreamOfTheirBytes) {
    TempFolder dir;
    std::string data;
    // Blocks 3, 10, 17 and so on are random, 43 of the 300, each from its own seed, so two of them
    // written in the wrong order would differ from the expected bytes. The compressible blocks are
    // all alike and could not show that.
    for (int i = 0; i < 300; ++i) data += i % 7 == 3 ? randomBytes(16384, uint32_t(i)) : compressibleBytes(16384);
    data += compressibleBytes(5000);
    writeFile(dir / "a.kvx", data);
    Component component;
    ASSERT_TRUE(component.backup.Backup({dir / "a.kvx"}, dir / "a.kvb")) << testing::PrintToString(component.errors);
    ArchiveBytes expected;
    expected.tag();
    for (size_t at = 0; at < data.size(); at += 16384) {
        const std::string_view block = std::string_view(data).substr(at, 16384);
        // A stream of exactly 16,384 bytes still fits; only a longer one makes the block stored.
        // The comparison below also needs zlibStream to compress with the same settings as the
        // component at clFastest.
        if (zlibStream(block).size() <= 16384)
            expected.zlibBlock(block);
        else
            expected.storedBlock(block);
    }
    expected.endSection().end();
    const std::string archive = readFile(dir / "a.kvb");
    ASSERT_GE(archive.size(), expected.bytes.size());
    // The header and entry in front hold the path and date, which change from run to run, so only
    // the tail of the archive is compared.
    EXPECT_TRUE(archive.ends_with(expected.bytes));
}

TEST(BackupFile, HeaderAndEntry) {
    TempFolder dir;
    writeFile(dir / "a.kvx", "abc");
    writeFile(dir / "b.kvx", "defgh");
    struct stat info {};
    stat((dir / "a.kvx").c_str(), &info);
    Component component;
    std::vector<std::pair<std::string, int>> progress;
    component.backup.OnProgress = [&](TBackupFile&, const std::string& name, int percent, bool&) {
        progress.emplace_back(name, percent);
    };
    // The name that matches no file is left out without an error: the count stays at 2 and errors
    // stays empty.
    ASSERT_TRUE(component.backup.Backup({dir / "*.kvx", dir / "missing"}, dir / "x.kvb"));
    // Percentages come from bytes and are rounded: 3 of 8 is 37.5 and shows as 38. The run opens
    // and closes with an empty name, which is why progress handlers in other tests act only on a
    // name that is not empty.
    std::vector<std::pair<std::string, int>> expected = {{"", 0}, {dir / "a.kvx", 38}, {dir / "b.kvx", 100}, {"", 100}};
    EXPECT_EQ(progress, expected);
    ParsedVolume volume = parseVolume(readFile(dir / "x.kvb"));
    EXPECT_EQ(volume.title, "Backup Korvex");
    EXPECT_EQ(volume.total, 8);
    EXPECT_EQ(volume.count, 2);
    ASSERT_EQ(volume.entries.size(), 2u);
    EXPECT_EQ(volume.entries[0].name, dir / "a.kvx");
    // The entry keeps the modification time in DOS form, so the expected value goes through the
    // same conversion.
    EXPECT_EQ(volume.entries[0].date, toDosDateTime(info.st_mtime));
    EXPECT_EQ(component.backup.FileCount(), 2);
    EXPECT_FALSE(component.backup.Busy());
    EXPECT_TRUE(component.errors.empty());
}

TEST(BackupFile, VolumesSplitBeforeTheMarginAndRestore) {
    TempFolder dir;
    // Both folders have a dot in their names, so a volume name cut at the first dot of the path
    // would not end up in b.x/c.d.
    fs::create_directories(dir / "b.x/c.d");
    std::string data = randomBytes(200000, 7);  // stored blocks: 16,388 bytes each
    std::string small = compressibleBytes(30000);
    writeFile(dir / "b.x/a.kvx", data);
    writeFile(dir / "b.x/z.kvx", small);
    std::string archive = dir / "b.x/c.d/Vellaro.kvb";
    Component component;
    // A stored block takes 16,388 bytes, so a seventh one in a volume would start at 98,328 or
    // later, past the bound of 83,516 checked below. At most six fit in a volume, and the 13
    // blocks of a.kvx therefore need three.
    component.backup.MaxSize = 100000;
    std::vector<int> disksAsked;
    component.backup.OnNeedDisk = [&](TBackupFile&, int disk, bool& goOn) {
        disksAsked.push_back(disk);
        goOn = true;
    };
    ASSERT_TRUE(component.backup.Backup({dir / "b.x/a.kvx", dir / "b.x/z.kvx"}, archive))
        << testing::PrintToString(component.errors);
    EXPECT_EQ(disksAsked, (std::vector<int>{2, 3}));
    ParsedVolume first = parseVolume(readFile(archive));
    EXPECT_EQ(first.nextDisk, "NEXT:DISK002");
    // A block that starts at 83,515, the last offset allowed, ends by 99,903 and leaves 97 bytes
    // under MaxSize for what closes the volume.
    for (const auto& block : first.entries.at(0).sections.at(0).blocks) EXPECT_LT(block.offset, 83516u);
    // The next block would have started at or past the bound, so the volume was not closed while
    // there was still room for one.
    EXPECT_GE(first.entries[0].sections[0].blocks.back().offset + 16388, 83516u);
    EXPECT_TRUE(fs::exists(dir / "b.x/c.d/Vellaro.002"));
    EXPECT_TRUE(fs::exists(dir / "b.x/c.d/Vellaro.003"));
    EXPECT_FALSE(fs::exists(dir / "b.x/c.d/Vellaro.004"));
    ParsedVolume second = parseVolume(readFile(dir / "b.x/c.d/Vellaro.002"), false);
    EXPECT_EQ(second.nextDisk, "NEXT:DISK003");
    for (const auto& block : second.entries.at(0).sections.at(0).blocks) EXPECT_LT(block.offset, 83516u);

    disksAsked.clear();
    fs::create_directory(dir / "out");
    ASSERT_TRUE(component.backup.Restore(archive, dir / "out"));
    // Restore asks for a disk even when the file of that volume is already there, so the questions
    // are the same as during the backup.
    EXPECT_EQ(disksAsked, (std::vector<int>{2, 3}));
    EXPECT_EQ(readFile(dir / "out/a.kvx"), data);
    EXPECT_EQ(readFile(dir / "out/z.kvx"), small);
    EXPECT_TRUE(component.errors.empty());

    // A missing volume is asked for again until the user gives up; the restore
    // then fails and leaves the target as it was.
    fs::remove(dir / "b.x/c.d/Vellaro.003");
    disksAsked.clear();
    component.backup.OnNeedDisk = [&](TBackupFile&, int disk, bool& goOn) {
        disksAsked.push_back(disk);
        // The count includes the disk just added: the questions for 2 and the first 3 are
        // accepted, the third question is turned down, and the list ends as 2, 3, 3.
        goOn = disksAsked.size() < 3;
    };
    // These contents differ from the archived ones, so a replaced file would show in the snapshot.
    writeFile(dir / "out/a.kvx", "old");
    auto before = dir.snapshot();
    EXPECT_FALSE(component.backup.Restore(archive, dir / "out"));
    EXPECT_EQ(disksAsked, (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(BackupFile, RoundTripKeepsBytesAndDates) {
    TempFolder dir;
    fs::create_directories(dir / "src/sub");
    std::string big = compressibleBytes(70000) + randomBytes(20000, 3);
    writeFile(dir / "src/a.kvx", big);
    writeFile(dir / "src/sub/b.kvx", "");
    // DOS time counts in steps of two seconds, so the date has to be an even number of seconds to
    // come back exactly.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, (dir / "src/a.kvx").c_str(), times, 0);
    Component component;
    // The /s after the pattern takes in subfolders, which is how src/sub/b.kvx gets into the
    // archive.
    ASSERT_TRUE(component.backup.Backup({dir / "src/*.kvx /s"}, dir / "x.kvb"));
    EXPECT_GT(component.backup.CompressionRate(), 0);
    EXPECT_LT(component.backup.CompressionRate(), 100);

    component.backup.RestoreFullPath = true;
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "out"));
    // With full paths the absolute source path is rebuilt under the target: out, then the path of
    // the temporary folder, then src/a.kvx. The folder out does not exist beforehand; the restore
    // makes it.
    std::string restored = dir / ("out" + dir.path().string() + "/src/a.kvx");
    EXPECT_EQ(readFile(restored), big);
    EXPECT_TRUE(fs::exists(dir / ("out" + dir.path().string() + "/src/sub/b.kvx")));
    struct stat info {};
    stat(restored.c_str(), &info);
    EXPECT_EQ(info.st_mtime, 1700000000);

    // Through streams, without a file in between.
    std::stringstream archive;
    ASSERT_TRUE(component.backup.BackupToStream({dir / "src/a.kvx"}, &archive));
    // Settings last from one run to the next, so full paths are turned off again before the flat
    // restore.
    component.backup.RestoreFullPath = false;
    ASSERT_TRUE(component.backup.RestoreFromStream(&archive, dir / "streamed"));
    EXPECT_EQ(readFile(dir / "streamed/a.kvx"), big);
    EXPECT_FALSE(component.backup.BackupToStream({}, nullptr));
    EXPECT_FALSE(component.backup.RestoreFromStream(nullptr, dir / "streamed"));
}

TEST(BackupFile, WindowsArchiveRestores) {
    // Made on Windows: Big5 names with drive letters and backslashes.
    std::string name =
        "C:\\" + storedArchiveName(utf16ToUtf8(u"資料")) + "\\db\\" + storedArchiveName(utf16ToUtf8(u"帳.kvx"));
    std::string data = compressibleBytes(20000);
    ArchiveBytes archive;
    // The header total of 20,000 has to equal the unpacked bytes, or the restore refuses the
    // archive.
    archive.header("Backup Korvex", 20000, 1).entry(name).section(data).end();
    TempFolder dir;
    writeFile(dir / "w.kvb", archive.bytes);
    Component component;
    ASSERT_TRUE(component.backup.Restore(dir / "w.kvb", dir / "flat"));
    EXPECT_EQ(readFile(dir / utf16ToUtf8(u"flat/帳.kvx")), data);
    // The flat restore above used the last part of the name alone. With the full path the drive C:
    // is dropped, and 資料 and db become folders.
    component.backup.RestoreFullPath = true;
    ASSERT_TRUE(component.backup.Restore(dir / "w.kvb", dir / "full"));
    EXPECT_EQ(readFile(dir / utf16ToUtf8(u"full/資料/db/帳.kvx")), data);
}

TEST(BackupFile, RestoresMoreFilesThanItMayHaveOpen) {
    const int files = 200;
    ArchiveBytes archive;
    // Each file holds one byte, so the number of files is also the total size.
    archive.header("", files, files);
    for (int i = 0; i < files; i++) archive.entry("f" + std::to_string(i)).section("x");
    archive.end();
    TempFolder dir;
    writeFile(dir / "a.kvb", archive.bytes);
    struct rlimit saved {};
    getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit low = saved;
    // Only the soft limit goes down, because a process may raise that again up to its hard limit.
    // With 64 descriptors for 200 files, a restore that held each temporary file open until the
    // final renames would run out.
    low.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &low);
    Component component;
    bool ok = component.backup.Restore(dir / "a.kvb", dir / "t");
    // This comes before ASSERT_TRUE, which returns from the test on failure and would leave the
    // limit at 64 for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(ok) << testing::PrintToString(component.errors);
    EXPECT_EQ(readFile(dir / "t/f199"), "x");
}

TEST(BackupFile, RestoreModes) {
    // The archived file is dated 2024-01-01; the file on disk is older, newer or missing.
    const uint32_t archived = toDosDateTime(1704067200);
    enum Existing { missing, older, newer };
    struct Case {
        TRestoreMode mode;
        Existing existing;
        bool restored;
    };
    const Case cases[] = {
        {rmAll, missing, true},         {rmAll, newer, true},
        {rmNoOverwrite, missing, true}, {rmNoOverwrite, older, false},
        {rmNewer, missing, true},       {rmNewer, older, true},
        {rmNewer, newer, false},        {rmExisting, missing, false},
        {rmExisting, newer, true},      {rmExistingNewer, missing, false},
        {rmExistingNewer, older, true}, {rmExistingNewer, newer, false},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        ArchiveBytes archive;
        archive.header("", 3, 1).entry("C:\\a.kvx", archived).section("new").end();
        writeFile(dir / "a.kvb", archive.bytes);
        fs::create_directory(dir / "t");
        if (c.existing != missing) {
            writeFile(dir / "t/a.kvx", "old");
            // Both dates lie years away from the archived one, so neither the time zone nor the
            // coarse steps of DOS time can tip the comparison.
            time_t t = c.existing == older ? 1600000000 : 1800000000;
            struct timespec times[2] = {{t, 0}, {t, 0}};
            utimensat(AT_FDCWD, (dir / "t/a.kvx").c_str(), times, 0);
        }
        Component component;
        component.backup.RestoreMode = c.mode;
        // A file passed over because of the mode is no failure, so Restore answers true in all
        // twelve cases.
        EXPECT_TRUE(component.backup.Restore(dir / "a.kvb", dir / "t"));
        // The empty string stands for a file that does not exist; the comparison relies on
        // readFile giving that for a missing file.
        std::string expected = c.restored ? "new" : c.existing == missing ? "" : "old";
        EXPECT_EQ(readFile(dir / "t/a.kvx"), expected) << c.mode << " " << c.existing;
    }
}

TEST(BackupFile, RestoreEvents) {
    TempFolder dir;
    ArchiveBytes archive;
    archive.header("", 6, 2).entry("C:\\a.kvx").section("aaa").entry("C:\\b.kvx").section("bbb").end();
    writeFile(dir / "a.kvb", archive.bytes);
    Component component;
    std::vector<std::string> restored;
    // A path written into name is where the file goes instead. yes arrives as true, so the first
    // branch can leave it alone; setting it to false skips the file.
    component.backup.OnRestoreFile = [&](TBackupFile&, std::string& name, uint32_t, bool& yes) {
        if (name.ends_with("a.kvx"))
            name = dir / "t/renamed.kvx";
        else
            yes = false;
    };
    // Called after the archived bytes are written and before the file is finished, so "+" ends up
    // behind "aaa". The extra byte does not count against the header total of 6.
    component.backup.OnFileRestored = [&](TBackupFile&, std::string& name, std::ostream& out) {
        restored.push_back(name);
        out << "+";
    };
    std::vector<int> percents;
    component.backup.OnProgress = [&](TBackupFile&, const std::string&, int percent, bool&) {
        percents.push_back(percent);
    };
    ASSERT_TRUE(component.backup.Restore(dir / "a.kvb", dir / "t"));
    EXPECT_EQ(restored, std::vector<std::string>{dir / "t/renamed.kvx"});
    EXPECT_EQ(readFile(dir / "t/renamed.kvx"), "aaa+");
    EXPECT_FALSE(fs::exists(dir / "t/a.kvx"));
    EXPECT_FALSE(fs::exists(dir / "t/b.kvx"));
    // 50 is 3 of 6 bytes; the run still gets to 100 although b.kvx is skipped.
    EXPECT_EQ(percents, (std::vector<int>{50, 100}));
}

TEST(BackupFile, TitleAskedForDuringARunLeavesTheRunAlone) {
    TempFolder dir;
    writeFile(dir / "a.kvx", "aaa");
    writeFile(dir / "b.kvx", "bbb");
    Component component;
    ASSERT_TRUE(component.backup.Backup({dir / "a.kvx", dir / "b.kvx"}, dir / "x.kvb"));
    std::vector<std::string> titles;
    // The questions are asked from inside the handler, while the restore is still running.
    // Starting title as "unread" shows that a refused call empties it and does not just leave it
    // unchanged.
    component.backup.OnRestoreFile = [&](TBackupFile& sender, std::string&, uint32_t, bool&) {
        std::string title = "unread";
        sender.GetArchiveTitle(dir / "x.kvb", nullptr, title);
        titles.push_back(title);
        std::ifstream stream(dir / "x.kvb", std::ios::binary);
        sender.GetArchiveTitleFromStream(&stream, nullptr, title);
        titles.push_back(title);
    };
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "t")) << component.backup.ErrorCode();
    // Two files with two questions each make four titles. TotalSize and FileCount below still have
    // the values of the run, 3 + 3 bytes and two files, so the refused calls did not reset them.
    EXPECT_EQ(titles, std::vector<std::string>(4, ""));  // refused while busy
    EXPECT_EQ(readFile(dir / "t/b.kvx"), "bbb");
    EXPECT_EQ(component.backup.TotalSize(), 6);
    EXPECT_EQ(component.backup.FileCount(), 2);
    EXPECT_TRUE(component.errors.empty());
}

TEST(BackupFile, FileIdList) {
    TempFolder dir;
    writeFile(dir / "a.kvx", "12345");
    Component component;
    component.backup.SaveFileID = true;
    ASSERT_TRUE(component.backup.Backup({dir / "a.kvx"}, dir / "x.kvb"));
    ParsedVolume volume = parseVolume(readFile(dir / "x.kvb"));
    ASSERT_EQ(volume.entries.size(), 2u);
    EXPECT_EQ(volume.entries[0].name, "FILE:LIST");
    EXPECT_EQ(volume.count, 1);
    struct stat info {};
    stat((dir / "a.kvx").c_str(), &info);
    // A line of the list is the path, a tab, the DOS date as a decimal number, an equals sign and
    // the size in bytes.
    std::string line = dir / "a.kvx" + "\t" + std::to_string(toDosDateTime(info.st_mtime)) + "=5";
    // The list itself adds to the total: 5 bytes for a.kvx, then the line and two more for its CR
    // LF. The file count above leaves the list out.
    EXPECT_EQ(volume.total, int32_t(5 + line.size() + 2));

    std::vector<std::string> ids;
    std::string title;
    component.backup.GetArchiveTitle(dir / "x.kvb", &ids, title);
    EXPECT_EQ(title, "Backup Korvex");
    // The lines come back without their CR LF.
    EXPECT_EQ(ids, std::vector<std::string>{line});
    EXPECT_EQ(component.backup.TotalSize(), volume.total);

    // Restore passes over the list entry: no file of that name appears in the target, and
    // FileCount still says 1.
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "t"));
    EXPECT_EQ(dir.snapshot().count("t/FILE:LIST"), 0u);
    EXPECT_EQ(readFile(dir / "t/a.kvx"), "12345");
    EXPECT_EQ(component.backup.FileCount(), 1);
    // The temporary ID file is gone.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("FID") &&
                     readFile(entry.path().string()) == line + "\r\n");

    std::stringstream stream(readFile(dir / "x.kvb"));
    component.backup.GetArchiveTitleFromStream(&stream, nullptr, title);
    EXPECT_EQ(title, "Backup Korvex");
    std::stringstream broken("\x05\0\0\0Bac", std::ios::in);
    component.backup.GetArchiveTitleFromStream(&broken, &ids, title);
    // title still held the value from the call before. A header that ends early empties it and
    // sets code 5.
    EXPECT_EQ(title, "");
    EXPECT_EQ(component.backup.ErrorCode(), 5);
}

TEST(BackupFile, FailedOrStoppedBackupKeepsThePreviousArchive) {
    TempFolder dir;
    writeFile(dir / "a.kvx", compressibleBytes(100000));
    writeFile(dir / "x.kvb", "previous archive");
    Component component;
    // Stop() is called through the sender, at the first progress call that names a file. A stop
    // counts as the user's choice and not as an error, so errors stays empty while Backup answers
    // false.
    component.backup.OnProgress = [](TBackupFile& sender, const std::string& name, int, bool&) {
        if (!name.empty()) sender.Stop();
    };
    EXPECT_FALSE(component.backup.Backup({dir / "a.kvx"}, dir / "x.kvb"));
    EXPECT_TRUE(component.errors.empty());
    EXPECT_EQ(dir.snapshot().size(), 2u);  // no temporary file left over
    EXPECT_EQ(readFile(dir / "x.kvb"), "previous archive");

    // A second disk refused by the user: the first volume went into place,
    // whole, before the question; nothing else is left.
    component.backup.OnProgress = nullptr;
    // 100,000 random bytes do not shrink, so at 30,000 bytes per volume the backup has to ask for
    // a second disk.
    component.backup.MaxSize = 30000;
    component.backup.OnNeedDisk = [](TBackupFile&, int, bool& goOn) { goOn = false; };
    writeFile(dir / "a.kvx", randomBytes(100000, 2));
    EXPECT_FALSE(component.backup.Backup({dir / "a.kvx"}, dir / "x.kvb"));
    EXPECT_EQ(dir.snapshot().size(), 2u);
    EXPECT_EQ(parseVolume(readFile(dir / "x.kvb")).nextDisk, "NEXT:DISK002");
    // By now x.kvb is the first volume of the refused backup, so the old contents are put back for
    // the next check.
    writeFile(dir / "x.kvb", "previous archive");

    // A file that cannot be read.
    component.backup.MaxSize = 0;
    chmod((dir / "a.kvx").c_str(), 0);
    // Root can read a file whatever its mode, so the check works only for other users. errors has
    // just this one report, which shows that neither the stop nor the refused disk above added
    // any.
    if (geteuid() != 0) {
        EXPECT_FALSE(component.backup.Backup({dir / "a.kvx"}, dir / "x.kvb"));
        EXPECT_EQ(component.errors, std::vector<std::string>{"1 Cannot read file\n" + (dir / "a.kvx")});
        EXPECT_EQ(readFile(dir / "x.kvb"), "previous archive");
    }
    // A folder that does not exist.
    component.errors.clear();
    // a.kvx still has mode 0, yet the only error is 4 and names the archive: an archive that
    // cannot be created is reported before a source that cannot be read.
    EXPECT_FALSE(component.backup.Backup({dir / "a.kvx"}, dir / "none/x.kvb"));
    EXPECT_EQ(component.errors, std::vector<std::string>{"4 Cannot write to archive\n" + (dir / "none/x.kvb")});
}

// What reaches the disk is read back before a volume takes its name: a
// volume whose bytes on the disk are not those written (here changed under
// the component while it writes, as a failing disk would) fails the backup
// and replaces nothing.
TEST(BackupFile, VolumeThatDoesNotReadBackReplacesNothing) {
    struct Case {
        const char* what;
        int32_t maxSize;
        int damagedVolume;
    };
    const Case cases[] = {{"one volume", 0, 1}, {"the second of three", 100000, 2}};
    for (const auto& c : cases) {
        TempFolder dir;
        fs::create_directory(dir / "out");
        writeFile(dir / "a.kvx", randomBytes(200000, 9));
        writeFile(dir / "out/x.kvb", "previous archive");
        writeFile(dir / "out/x.002", "previous volume 2");
        Component component;
        component.backup.MaxSize = c.maxSize;
        // Follows the volume being written: 1 from the start, then the number OnNeedDisk last
        // asked for. The progress handler compares it with damagedVolume to hit the right
        // temporary file.
        int volume = 1;
        component.backup.OnNeedDisk = [&](TBackupFile&, int disk, bool& goOn) {
            volume = disk;
            goOn = true;
        };
        bool damaged = false;
        component.backup.OnProgress = [&](TBackupFile&, const std::string& name, int, bool&) {
            if (name.empty() || damaged || volume != c.damagedVolume) return;
            for (const auto& e : fs::directory_iterator(dir / "out")) {
                // A size of at least 100 bytes means that offset 2 has already reached the file.
                // While the file is shorter, damaged stays false and the next progress call tries
                // again.
                if (!e.path().filename().string().starts_with(".vellaro-backup.") || fs::file_size(e.path()) < 100)
                    continue;
                // Opened for reading and writing, which keeps the contents; opening for writing
                // alone would truncate the file and damage far more than one byte.
                std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(2);
                f.put('\x7F');  // within bytes already written out
                damaged = true;
            }
        };
        EXPECT_FALSE(component.backup.Backup({dir / "a.kvx"}, dir / "out/x.kvb")) << c.what;
        EXPECT_TRUE(damaged) << c.what;
        const std::string failed = c.damagedVolume == 1 ? "out/x.kvb" : "out/x.002";
        EXPECT_EQ(component.errors, std::vector<std::string>{"4 Cannot write to archive\n" + (dir / failed)}) << c.what;
        EXPECT_EQ(readFile(dir / "out/x.002"), "previous volume 2") << c.what;
        // In the second case volume 1 has taken the name x.kvb before volume 2 fails, so only the
        // first case can expect the old archive there.
        if (c.damagedVolume == 1) {
            EXPECT_EQ(readFile(dir / "out/x.kvb"), "previous archive") << c.what;
        }
        // The folder out counts as an entry of its own, beside a.kvx, out/x.kvb and out/x.002.
        EXPECT_EQ(dir.snapshot().size(), 4u) << c.what;  // no temporary file left
    }
}

TEST(BackupFile, ErrorTexts) {
    const char* texts[] = {"",
                           "Cannot read file",
                           "Overwriting file failed",
                           "Cannot read archive",
                           "Cannot write to archive",
                           "Invalid archive type",
                           "Compression error",
                           "Cannot create temporary file to save the file IDs",
                           "Files too large for one archive (2 GB at most)"};
    // The code is the index into the table, and the empty text at 0 keeps the others in step with
    // codes 1 to 8.
    for (int code = 1; code <= 8; code++) EXPECT_EQ(TBackupFile::errorMessage(code), texts[code]);
    TBackupFile backup;
    EXPECT_EQ(backup.Version(), "5.10");
    // setVersion leaves the version as it was, while setting bmIncremental below does have an
    // effect: it turns on SetArchiveFlag.
    backup.setVersion("6.0");
    EXPECT_EQ(backup.Version(), "5.10");
    backup.setBackupMode(bmIncremental);
    EXPECT_TRUE(backup.SetArchiveFlag);
}

// ---------------------------------------------------------------- hostile archives

std::string zlibOf(size_t size) { return zlibStream(std::string(size, 'z')); }

// The first bytes of an archive's first file, read without unpacking the
// rest: a damaged block after them does not matter; what cannot be read that
// far, or starts with no file, answers false and tells nothing.
TEST(BackupFile, FirstFileBytes) {
    const std::string data = compressibleBytes(40000);
    const std::string head = data.substr(0, 96);
    // Gives each case a fresh builder, since the calls append to the one they are made on. The
    // header announces 40,000 bytes even for the file of five, and that case still succeeds: the
    // total is not held against the data here.
    auto archive = [] { return ArchiveBytes().header("Backup Korvex", 40000, 1); };
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
        std::string first;
    };
    // In the second case 16385, one more than a block may have, follows the stored block; the 96
    // bytes are complete by then, so it does no harm. In the fourth case "xx" lies within the
    // length of the first block, which is refused even though its stream holds all 96 bytes.
    const Case cases[] = {
        {"whole", archive().entry("C:\\db\\Vellaro.kvx").section(data).end().bytes, true, head},
        {"a stored first block, damage after it",
         archive().entry("C:\\db\\Vellaro.kvx").tag().storedBlock(data.substr(0, 16384)).int32(16385).bytes, true,
         head},
        {"a file shorter than asked", archive().entry("C:\\db\\Vellaro.kvx").section("short").end().bytes, true,
         "short"},
        {"the first block damaged",
         archive().entry("C:\\db\\Vellaro.kvx").tag().text(zlibStream(head) + "xx").endSection().end().bytes, false,
         ""},
        {"no entry", archive().bytes, false, ""},
        {"a file-ID list first", archive().entry("FILE:LIST").section("list").end().bytes, false, ""},
        {"no archive", "not an archive", false, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("first.kvb");
        writeFile(path, c.bytes);
        Component component;
        std::string name, first;
        // The name comes back as stored, with its drive and backslashes. On failure both strings
        // are empty and neither OnError nor ErrorCode tells of it, so the return value is the only
        // sign.
        EXPECT_EQ(component.backup.GetFirstFileBytes(path, 96, name, first), c.read);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(name, c.read ? "C:\\db\\Vellaro.kvx" : "");
        EXPECT_TRUE(component.errors.empty());
        EXPECT_EQ(component.backup.ErrorCode(), 0);
    }
}

TEST(BackupFile, HostileArchivesChangeNothing) {
    const std::string good = compressibleBytes(100);
    std::string stream = zlibStream(good);
    struct Case {
        const char* what;
        std::string bytes;
        bool fullPath;
    };
    auto archive = [] { return ArchiveBytes(); };
    // The cases break the limits, the block framing, the totals, the end marker, the volume switch
    // or the entry name. text() puts a length before its bytes and raw() does not. INT32_MIN has a
    // case of its own because its absolute value does not fit an int32_t. The stream of 16,385
    // equal letters is itself short, so only its unpacked size is too large. Bytes of a
    // passed-over entry still count towards the header total, hence the FILE:LIST case.
    const Case cases[] = {
        {"title length -1", archive().int32(-1).bytes, false},
        {"title length 4097", archive().int32(4097).raw(std::string(4097, 't')).int32(0).int32(0).end().bytes, false},
        {"negative total", archive().header("", -1, 0).end().bytes, false},
        {"name length -1", archive().header("", 100, 1).int32(-1).bytes, false},
        {"name length 4097",
         archive().header("", 100, 1).text(std::string(4097, 'a')).int32(0).section(good).end().bytes, false},
        {"block 16385",
         archive()
             .header("", 100, 1)
             .entry("a.kvx")
             .tag()
             .int32(16385)
             .raw(std::string(16385, 'x'))
             .endSection()
             .end()
             .bytes,
         false},
        {"block -16385",
         archive()
             .header("", 16385, 1)
             .entry("a.kvx")
             .tag()
             .storedBlock(std::string(16385, 'x'))
             .endSection()
             .end()
             .bytes,
         false},
        {"block INT32_MIN", archive().header("", 100, 1).entry("a.kvx").tag().int32(INT32_MIN).endSection().end().bytes,
         false},
        {"stream with trailing bytes",
         archive().header("", 100, 1).entry("a.kvx").tag().text(stream + "xx").endSection().end().bytes, false},
        {"stream cut short",
         archive()
             .header("", 100, 1)
             .entry("a.kvx")
             .tag()
             .text(stream.substr(0, stream.size() - 3))
             .endSection()
             .end()
             .bytes,
         false},
        {"stream of 16385 bytes",
         archive().header("", 16385, 1).entry("a.kvx").tag().text(zlibOf(16385)).endSection().end().bytes, false},
        {"not a zlib stream", archive().header("", 100, 1).entry("a.kvx").tag().text(good).endSection().end().bytes,
         false},
        {"bad section tag",
         archive()
             .header("", 100, 1)
             .entry("a.kvx")
             .raw("EC1")
             .raw(std::string(1, '\0'))
             .zlibBlock(good)
             .endSection()
             .end()
             .bytes,
         false},
        {"total 0 with data", archive().header("", 0, 1).entry("a.kvx").section(good).end().bytes, false},
        {"total below the data", archive().header("", 99, 1).entry("a.kvx").section(good).end().bytes, false},
        {"total above the data", archive().header("", 101, 1).entry("a.kvx").section(good).end().bytes, false},
        {"total above the data, skipped file",
         archive().header("", 101, 1).entry("FILE:LIST").section(good).end().bytes, false},
        {"no end marker", archive().header("", 100, 1).entry("a.kvx").section(good).bytes, false},
        {"switch to volume 1", archive().header("", 100, 1).entry("a.kvx").section(good).text("NEXT:DISK001").bytes,
         false},
        {"switch without digits", archive().header("", 100, 1).entry("a.kvx").section(good).text("NEXT:DISKabc").bytes,
         false},
        {"switch with many digits",
         archive().header("", 100, 1).entry("a.kvx").section(good).text("NEXT:DISK 02" + std::string(12, '\xff')).bytes,
         false},
        {"switch before any entry", archive().header("", 100, 1).text("NEXT:DISK002").bytes, false},
        {"name ..\\a.kvx", archive().header("", 100, 1).entry("C:\\..\\a.kvx").section(good).end().bytes, true},
        {"name a/../../x", archive().header("", 100, 1).entry("a/../../x").section(good).end().bytes, true},
        {"name .", archive().header("", 100, 1).entry(".").section(good).end().bytes, false},
        {"name ending in a separator", archive().header("", 100, 1).entry("C:\\db\\").section(good).end().bytes, false},
        {"name with a drive inside", archive().header("", 100, 1).entry("db\\C:\\a.kvx").section(good).end().bytes,
         true},
        {"name with NUL", archive().header("", 100, 1).entry(std::string("a.kvx\0x", 7)).section(good).end().bytes,
         false},
        // The first entry is sound and replaces a.kvx, the second is damaged.
        {"second entry damaged",
         archive().header("", 200, 2).entry("a.kvx").section(good).entry("b.kvx").tag().int32(16385).bytes, false},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        fs::create_directory(dir / "t");
        writeFile(dir / "t/a.kvx", "old contents");
        writeFile(dir / "x.kvb", c.bytes);
        auto before = dir.snapshot();
        Component component;
        // Set where the folder parts of a name are part of what is tested, as in a/../../x: a flat
        // restore builds the path from the last part alone.
        component.backup.RestoreFullPath = c.fullPath;
        EXPECT_FALSE(component.backup.Restore(dir / "x.kvb", dir / "t")) << c.what;
        EXPECT_NE(component.backup.ErrorCode(), 0) << c.what;
        // One failed restore gives one report, whatever else in the archive might be wrong.
        EXPECT_EQ(component.errors.size(), 1u) << c.what;
        // In the last case a.kvx is sound and gets read before b.kvx fails, yet it keeps "old
        // contents": nothing takes its final name until the whole archive has been read.
        EXPECT_EQ(dir.snapshot(), before) << c.what;
        EXPECT_FALSE(component.backup.Busy());
    }
}

TEST(BackupFile, RefusesRestoreWithoutTargetAndMissingArchive) {
    TempFolder dir;
    writeFile(dir / "a.kvx", "abc");
    Component component;
    ASSERT_TRUE(component.backup.Backup({dir / "a.kvx"}, dir / "x.kvb"));
    auto before = dir.snapshot();
    // An empty target is refused with code 1 although the archive itself is sound. The snapshot at
    // the end covers this refusal and the missing archive together.
    EXPECT_FALSE(component.backup.Restore(dir / "x.kvb", ""));
    EXPECT_EQ(component.backup.ErrorCode(), 1);
    EXPECT_FALSE(component.backup.Restore(dir / "missing.kvb", dir.path()));
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(BackupFile, TruncatedArchivesChangeNothing) {
    TempFolder dir;
    fs::create_directory(dir / "src");
    writeFile(dir / "src/a.kvx", compressibleBytes(300));
    writeFile(dir / "src/b.kvx", "bb");
    Component component;
    // Puts a FILE:LIST entry in front of the two files, so that some of the cuts below fall within
    // the list.
    component.backup.SaveFileID = true;
    ASSERT_TRUE(component.backup.Backup({dir / "src/*.kvx"}, dir / "x.kvb"));
    std::string whole = readFile(dir / "x.kvb");
    fs::create_directory(dir / "t");
    writeFile(dir / "t/a.kvx", "old contents");
    // Tries each shorter length, from an empty file to one that lacks only the last byte of the
    // end marker. The same component is used throughout, so the success after the loop also shows
    // that the failures left nothing behind in it.
    for (size_t size = 0; size < whole.size(); size++) {
        writeFile(dir / "cut.kvb", whole.substr(0, size));
        // Taken after cut.kvb is written, because that file lies in the same folder and changes in
        // each round.
        auto before = dir.snapshot();
        EXPECT_FALSE(component.backup.Restore(dir / "cut.kvb", dir / "t")) << size;
        EXPECT_NE(component.backup.ErrorCode(), 0) << size;
        EXPECT_EQ(dir.snapshot(), before) << size;
    }
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "t"));
    EXPECT_EQ(readFile(dir / "t/a.kvx"), compressibleBytes(300));
}

TEST(BackupFile, StoppedRestoreChangesNothing) {
    TempFolder dir;
    writeFile(dir / "a.kvx", compressibleBytes(50000));
    Component component;
    ASSERT_TRUE(component.backup.Backup({dir / "a.kvx"}, dir / "x.kvb"));
    fs::create_directory(dir / "t");
    writeFile(dir / "t/a.kvx", "old contents");
    auto before = dir.snapshot();
    // Clearing goOn stops a run just as Stop() does. The target keeps "old contents" because a
    // restore unpacks into a temporary file first and renames it at the end; the equal snapshot
    // shows that this file is removed again.
    component.backup.OnProgress = [](TBackupFile&, const std::string& name, int, bool& goOn) {
        if (!name.empty()) goOn = false;
    };
    EXPECT_FALSE(component.backup.Restore(dir / "x.kvb", dir / "t"));
    EXPECT_EQ(dir.snapshot(), before);
}

// ---------------------------------------------------------------- refusals

TEST(BackupFile, RefusesAnArchiveThatIsOneOfItsFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the folder
        std::string archive;
        int32_t maxSize;
        std::string source;  // the file the error names
    };
    // Files are compared by identity and not by the spelling of their paths: hard.kvx is another
    // name of src/a.kvx and is refused as that file. In the last case x.kvb itself is no source,
    // but big.kvx needs more than one volume of 30,000 bytes, and the second would be x.002, which
    // is.
    const Case cases[] = {
        {"the file itself", {"src/a.kvx"}, "src/a.kvx", 0, "src/a.kvx"},
        {"through . and ..", {"src/a.kvx"}, "src/./sub/../a.kvx", 0, "src/a.kvx"},
        {"through a linked folder", {"src/a.kvx"}, "link/a.kvx", 0, "src/a.kvx"},
        {"a hard link of it", {"src/a.kvx"}, "src/hard.kvx", 0, "src/a.kvx"},
        {"matched by a pattern", {"src/*.kvx"}, "src/b.kvx", 0, "src/b.kvx"},
        {"a later volume", {"src/big.kvx", "src/x.002"}, "src/x.kvb", 30000, "src/x.002"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        // src/sub has to exist for the path src/./sub/../a.kvx, as the system cannot resolve ".."
        // through a missing folder.
        fs::create_directories(dir / "src/sub");
        writeFile(dir / "src/a.kvx", "contents of a");
        writeFile(dir / "src/b.kvx", "contents of b");
        writeFile(dir / "src/big.kvx", randomBytes(100000, 5));
        writeFile(dir / "src/x.002", "not a volume");
        fs::create_hard_link(dir / "src/a.kvx", dir / "src/hard.kvx");
        fs::create_directory_symlink(dir / "src", dir / "link");
        auto before = dir.snapshot();
        Component component;
        component.backup.MaxSize = c.maxSize;
        std::vector<std::string> files;
        for (const auto& file : c.files) files.push_back(dir / file);
        EXPECT_FALSE(component.backup.Backup(files, dir / c.archive)) << c.what;
        EXPECT_EQ(component.backup.ErrorFile(), dir / c.source) << c.what;
        EXPECT_EQ(component.errors, std::vector<std::string>{"4 Cannot write to archive\n" + (dir / c.source)})
            << c.what;
        // For the last case this also means that x.kvb was not created: the clash with x.002 is
        // found before the first volume goes into place.
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

// A file name that a restore would not give back as it is: the backup names
// the file and writes nothing.
TEST(BackupFile, RefusesNamesARestoreWouldChange) {
    struct Case {
        const char* what;
        std::string name;
        bool fileIds;
    };
    // On restore a colon or a backslash would be taken for a drive or a separator. The line break
    // matters when the ID list is saved, because the list has one line per file.
    const Case cases[] = {
        {"colon", "a:b.kvx", false},
        {"backslash", "a\\b.kvx", false},
        {"not in the code page", utf16ToUtf8(u"\U0001F600.kvx"), false},
        {"not UTF-8", "\xFF.kvx", false},
        {"line break in the ID list", "a\nb.kvx", true},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        fs::create_directory(dir / "src");
        writeFile(dir / "src/a.kvx", "kept out of nothing");
        writeFile(dir / ("src/" + c.name), "data");
        writeFile(dir / "x.kvb", "previous archive");
        auto before = dir.snapshot();
        Component component;
        component.backup.SaveFileID = c.fileIds;
        // The pattern also matches the sound a.kvx. One name that cannot be kept is enough to
        // refuse the whole backup, and the earlier archive keeps its contents.
        EXPECT_FALSE(component.backup.Backup({dir / "src/*"}, dir / "x.kvb")) << c.what;
        EXPECT_EQ(component.backup.ErrorCode(), 4) << c.what;
        EXPECT_EQ(component.backup.ErrorFile(), dir / ("src/" + c.name)) << c.what;
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

// Folders the code page cannot name are stored with "?"; two files whose
// stored names would then be one are refused, before anything is written.
TEST(BackupFile, FoldersTheCodePageCannotNameAreStoredWithQuestionMarks) {
    TempFolder dir;
    const std::string odd = dir / utf16ToUtf8(u"\U000282E2:x");
    fs::create_directory(odd);
    writeFile(odd + "/a.kvx", "data of a");
    Component component;
    ASSERT_TRUE(component.backup.Backup({odd + "/a.kvx"}, dir / "x.kvb")) << testing::PrintToString(component.errors);
    ParsedVolume volume = parseVolume(readFile(dir / "x.kvb"));
    EXPECT_EQ(volume.entries.at(0).name, storedArchiveName(dir.path().string()) + "/??x/a.kvx");
    fs::create_directory(dir / "out");
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "out"));
    EXPECT_EQ(readFile(dir / "out/a.kvx"), "data of a");

    fs::create_directory(dir / "??x");
    writeFile(dir / "??x/a.kvx", "data of another a");
    auto before = dir.snapshot();
    EXPECT_FALSE(component.backup.Backup({odd + "/a.kvx", dir / "??x/a.kvx"}, dir / "x.kvb"));
    EXPECT_EQ(component.backup.ErrorFile(), dir / "??x/a.kvx");
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(BackupFile, NamesInTheCodePageComeBackExactly) {
    // In Big5 許 is B3 5C, and 5C is also the backslash. The name survives only if the stored bytes
    // are decoded before they are split at separators.
    const std::string names[] = {
        utf16ToUtf8(u"資料.kvx"),
        utf16ToUtf8(u"\uE000\uE080.kvx"),  // Big5's user-defined area
        "a b;c,d.kvx",
        "\xE8\xA8\xB1.kvx",  // 許: its second Big5 byte is a backslash
    };
    TempFolder dir;
    fs::create_directory(dir / "src");
    for (const auto& name : names) writeFile(dir / ("src/" + name), "data of " + name);
    Component component;
    ASSERT_TRUE(component.backup.Backup({dir / "src/*"}, dir / "x.kvb")) << testing::PrintToString(component.errors);
    component.backup.RestoreFullPath = true;
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "out"));
    // Not const, because operator[] adds an empty string for a key that is missing; a file that
    // was not restored then fails the comparison below.
    auto restored = dir.snapshot();
    for (const auto& name : names)
        EXPECT_EQ(restored["out" + dir.path().string() + "/src/" + name], "data of " + name) << name;
}

// ---------------------------------------------------------------- replacing files

// The entry names of archives whose restore cannot put every file in place:
// it fails before it renames anything.
TEST(BackupFile, RestoreChecksEveryRenameFirst) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool fullPath;
        std::string failing;  // relative to the target
    };
    // Where two entries clash, failing is the later of the two. In the last case link/b and real/b
    // are different paths that lead to one file, so comparing the path texts would not find the
    // clash.
    const Case cases[] = {
        {"a file, then a folder of that name", {"C:\\a.kvx", "C:\\d", "C:\\d\\e"}, true, "d/e"},
        {"a folder, then a file of that name", {"C:\\a.kvx", "C:\\d\\e", "C:\\d"}, true, "d"},
        {"one name twice", {"C:\\x\\a.kvx", "C:\\y\\a.kvx"}, false, "a.kvx"},
        {"a folder in the way", {"C:\\a.kvx", "C:\\f"}, false, "f"},
        {"one file through a linked folder", {"C:\\a.kvx", "C:\\real\\b", "C:\\link\\b"}, true, "link/b"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        fs::create_directories(dir / "t/f/inside");
        fs::create_directory(dir / "t/real");
        fs::create_directory_symlink(dir / "t/real", dir / "t/link");
        writeFile(dir / "t/a.kvx", "old contents");
        ArchiveBytes archive;
        // Each entry holds the three bytes of "new", hence three times the number of names.
        archive.header("", int32_t(3 * c.names.size()), int32_t(c.names.size()));
        for (const auto& name : c.names) archive.entry(name).section("new");
        writeFile(dir / "x.kvb", archive.end().bytes);
        auto before = dir.snapshot();
        Component component;
        component.backup.RestoreFullPath = c.fullPath;
        EXPECT_FALSE(component.backup.Restore(dir / "x.kvb", dir / "t")) << c.what;
        // Code 1 tells this refusal from a rename that was tried and failed, which gives 2. The
        // snapshot below also shows that no folder made for a target path, such as d, is left
        // over.
        EXPECT_EQ(component.backup.ErrorCode(), 1) << c.what;
        EXPECT_EQ(component.backup.ErrorFile(), dir / ("t/" + c.failing)) << c.what;
        EXPECT_EQ(dir.snapshot(), before) << c.what;
    }
}

// The hook is given the plain function below, which passes the point on to this object, so a test
// can use a lambda with captures. While it is empty the function does nothing.
std::function<void(const char*)> crashPointAction;
void runCrashPointAction(const char* point) {
    if (crashPointAction) crashPointAction(point);
}

// A rename that fails after others succeeded: the files already replaced get
// their old contents back, the new ones go.
TEST(BackupFile, FailedRenamePutsBackWhatItReplaced) {
    TempFolder dir;
    ArchiveBytes archive;
    archive.header("", 9, 3).entry("C:\\a.kvx").section("new").entry("C:\\n.kvx").section("new");
    writeFile(dir / "x.kvb", archive.entry("C:\\z.kvx").section("new").end().bytes);
    fs::create_directory(dir / "t");
    writeFile(dir / "t/a.kvx", "old a");
    writeFile(dir / "t/z.kvx", "old z");
    auto before = dir.snapshot();
    // Files are renamed last to first: once z.kvx is in place, a folder takes
    // the name of n.kvx.
    crashPointAction = [&](const char* point) {
        // Acts once, after the first rename: from then on n.kvx exists, so the renames that put
        // files back cannot set it off again. A file cannot be renamed over a folder, so the step
        // for n.kvx fails while a.kvx has not been replaced yet.
        if (std::string(point) == "replace.fileRenamed" && !fs::exists(dir / "t/n.kvx")) {
            EXPECT_EQ(readFile(dir / "t/z.kvx"), "new");
            fs::create_directories(dir / "t/n.kvx/in the way");
        }
    };
    dbCrashPointHook = runCrashPointAction;
    Component component;
    bool ok = component.backup.Restore(dir / "x.kvb", dir / "t");
    // Both are cleared before the test ends, because the lambda refers to the local dir; a later
    // restore that reached a crash point would otherwise use a folder object that is gone.
    dbCrashPointHook = nullptr;
    crashPointAction = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(component.errors, std::vector<std::string>{"2 Overwriting file failed\n" + (dir / "t/n.kvx")});
    // The folder was made by the handler and not by the restore, so it belongs to the expected
    // state. A snapshot shows a folder as "<dir>".
    before["t/n.kvx"] = before["t/n.kvx/in the way"] = "<dir>";
    EXPECT_EQ(dir.snapshot(), before);
}

// A killed restore leaves temporary files; the next restore into their folder
// removes exactly those: named as this component names them, of a process
// that has ended, regular files.
TEST(BackupFile, NextRestoreRemovesStaleTemporaryFiles) {
    // Gets the number of a process that has ended. The child leaves at once through _exit, without
    // running the exit handlers of the test program, and waitpid then reaps it; until that happens
    // it would still exist as a zombie.
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended);
    struct Case {
        std::string name;
        bool removed;
    };
    // A name is matched by the restore prefix, a process number of digits alone and exactly six
    // letters or digits, with .lock allowed behind them: Ab12C is one short and Ab12Cde one too
    // long. Process 1 and the test's own process are both running, so their files stay.
    const Case cases[] = {
        {".vellaro-restore." + dead + ".Ab12Cd", true},
        {".vellaro-restore." + dead + ".zzzzzz", true},
        {".vellaro-restore." + dead + ".Ab12Cd.lock", true},  // the engine's, of one opened
        {".vellaro-restore.1.Ab12Cd.lock", false},
        {".vellaro-restore.1.Ab12Cd", false},  // its process runs
        {".vellaro-restore." + std::to_string(getpid()) + ".Ab12Cd", false},
        {".vellaro-backup." + dead + ".Ab12Cd", false},  // a backup's, not a restore's
        {".vellaro-restore." + dead + ".Ab12C", false},
        {".vellaro-restore." + dead + ".Ab12Cde", false},
        {".vellaro-restore." + dead + ".Ab-2Cd", false},
        {".vellaro-restore.x" + dead + ".Ab12Cd", false},
        {".vellaro-restore..Ab12Cd", false},
        {"vellaro-restore." + dead + ".Ab12Cd", false},
        {".vellaro-" + dead + ".Ab12Cd", false},
    };
    TempFolder dir;
    fs::create_directory(dir / "t");
    for (const auto& c : cases) writeFile(dir / ("t/" + c.name), "x");
    // "Folder" and "Linked" have six letters each, so both names fit the pattern and only their
    // type keeps them from being removed.
    fs::create_directory(dir / ("t/.vellaro-restore." + dead + ".Folder"));
    fs::create_symlink("a.kvx", dir / ("t/.vellaro-restore." + dead + ".Linked"));
    ArchiveBytes archive;
    writeFile(dir / "x.kvb", archive.header("", 3, 1).entry("C:\\a.kvx").section("new").end().bytes);
    Component component;
    ASSERT_TRUE(component.backup.Restore(dir / "x.kvb", dir / "t"));
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / ("t/" + c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / ("t/.vellaro-restore." + dead + ".Folder")));
    EXPECT_TRUE(fs::is_symlink(dir / ("t/.vellaro-restore." + dead + ".Linked")));
    EXPECT_EQ(readFile(dir / "t/a.kvx"), "new");
}

}  // namespace

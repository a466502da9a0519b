/*
 * Tests matching a name against a mask, and turning a list of patterns into the files to take. The
 * matcher gets bare names; the collector runs on a real tree in a temporary folder.
 */
#include "backup/file_collection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/backup/archive_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(FileMask, Wildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // A ? takes exactly one character, *.* also takes a name without a dot, and case counts. For
    // "abcabd" against *abd the star must grow past the first "ab", which c follows.
    const Case cases[] = {
        {"Vellaro.kvx", "*.kvx", true},
        {"Vellaro.kvx", "*.kvb", false},
        {"Vellaro.kvx", "*.*", true},
        {"Vellaro", "*.*", true},
        {"Vellaro3.kvb", "Vellaro?.kvb", true},
        {"Vellaro12.kvb", "Vellaro?.kvb", false},
        {"a.kvx", "a.kvx", true},
        {"a.kvx", "A.kvx", false},
        {"abcabd", "*abd", true},
        {"abc", "a*b*c*", true},
        {"", "*", true},
        {"x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matchesFileMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(CollectFiles, PatternsSubfoldersAndDuplicates) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "db/sub/deeper");
    for (const char* name : {"db/a.kvx", "db/b.kvx", "db/notes.txt", "db/sub/c.kvx", "db/sub/deeper/d.kvx"})
        writeFile(dir / name, "x");
    std::filesystem::create_directory(dir / "db/folder.kvx");  // a folder is never taken
    // The link leads back up to db: a walk that followed it would meet the same files again.
    std::filesystem::create_directory_symlink(dir / "db", dir / "db/sub/loop");

    // The blanks around the first pattern are dropped, db/a.kvx is listed once though two patterns
    // name it, and the missing file adds nothing. Files of subfolders come before those of the
    // folder above.
    auto files = collectFiles({"  " + (dir / "db/*.kvx") + " /s ", dir / "db/a.kvx", dir / "db/missing.kvx"});
    std::vector<std::string> expected = {dir / "db/sub/deeper/d.kvx", dir / "db/sub/c.kvx", dir / "db/a.kvx",
                                         dir / "db/b.kvx"};
    EXPECT_EQ(files, expected);

    // "/s" is a switch only after a blank: here it names the file "s".
    writeFile(dir / "db/s", "x");
    EXPECT_EQ(collectFiles({dir / "db/s"}), std::vector<std::string>{dir / "db/s"});
}

}  // namespace

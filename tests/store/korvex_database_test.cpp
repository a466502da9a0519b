// korvexDatabase: the default file name, the data folder that is never cut,
// the file's modification time and the count of processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/the_database.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_database.h"

namespace {

// Runs in another current directory and comes back.
class InFolder {
public:
    // The current folder belongs to the whole process. The old one is noted before the change, and
    // the destructor restores it even when a fatal assertion leaves the test early.
    explicit InFolder(const std::filesystem::path& folder) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

}  // namespace

TEST(KorvexDatabase, OpensNamePlusKvxInTheCurrentFolder) {
    TempFolder folder;
    {
        InFolder here(folder.path());
        ASSERT_TRUE(theDatabase.open("Vellaro"));
        EXPECT_STREQ(theDatabase.databaseName, "Vellaro");
        // No folder was set and no path given, so open takes the current folder as the data
        // folder.
        EXPECT_EQ(std::filesystem::path(theDatabase.dataFolder), folder.path());
        EXPECT_EQ(theDatabase.databaseFilePath(), folder.file("Vellaro.kvx"));
        theDatabase.close();
    }
    EXPECT_TRUE(std::filesystem::exists(folder.file("Vellaro.kvx")));
    // theDatabase is shared by the tests of this process and keeps a folder once set, so it is
    // emptied for the next one.
    theDatabase.setDataFolder("");
}

TEST(KorvexDatabase, KeepsADataFolderThatIsSetAlready) {
    TempFolder folder;
    ASSERT_TRUE(theDatabase.setDataFolder("/somewhere/else"));
    // The file lies in another folder than the one set above; open must not put the file's folder
    // in its place.
    ASSERT_TRUE(theDatabase.open("Vellaro", folder.file("Vellaro.kvx").c_str()));
    EXPECT_STREQ(theDatabase.dataFolder, "/somewhere/else");
    theDatabase.close();
    theDatabase.setDataFolder("");
}

TEST(KorvexDatabase, RefusesADataFolderTooLongForItsField) {
    TempFolder folder;
    // The loop below adds "/folder", seven characters a turn, and stops at the first length above
    // 80, so the path is just too long.
    std::filesystem::path deep = folder.path();
    while (deep.string().size() <= 80) deep /= "folder";
    std::filesystem::create_directories(deep);
    {
        InFolder here(deep);
        EXPECT_FALSE(theDatabase.open("Vellaro"));
        EXPECT_FALSE(theDatabase.isOpen());
        // Checked while the long folder is still the current one; the refused open has left the
        // field empty.
        EXPECT_STREQ(theDatabase.dataFolder, "");  // never a cut path
    }
    EXPECT_FALSE(theDatabase.setDataFolder(deep.string()));
    // The limit itself: 80 characters are taken, 81 are refused, and the refusal keeps the value
    // set before.
    const std::string fits(80, 'a');
    EXPECT_TRUE(theDatabase.setDataFolder(fits));
    EXPECT_EQ(theDatabase.dataFolder, fits);
    EXPECT_FALSE(theDatabase.setDataFolder(fits + "b"));
    EXPECT_EQ(theDatabase.dataFolder, fits);
    theDatabase.setDataFolder("");
    // The refusal came before a file was created in the long folder.
    EXPECT_FALSE(std::filesystem::exists(deep / "Vellaro.kvx"));
}

TEST(KorvexDatabase, TouchFileSetsOnlyTheModificationTime) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    // Access time first, then modification time, both set far back so that a change to either
    // shows.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, db.file().c_str(), old, 0), 0);
    ASSERT_TRUE(theDatabase.touchFile());
    struct stat after {};
    ASSERT_EQ(stat(db.file().c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, 1000000000);
    // Within the last minute rather than equal to now, as the clock moves on between the two
    // calls.
    EXPECT_GT(after.st_mtim.tv_sec, time(nullptr) - 60);
}

TEST(KorvexDatabase, CountsTheProcessesThatHaveItOpen) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    EXPECT_EQ(theDatabase.userCount(), 1);
    // The two signals hold the child between open and exit, so the parent counts while both
    // processes surely have the file open.
    ChildSignal opened, done;
    const std::string file = db.file();
    const pid_t child = startChild([&] {
        // A database object of the child's own, so the one inherited from the parent is left
        // alone.
        korvexDatabase other(dbDatabase::accessReadWrite, 0, 4194304, 65536, 1);
        if (!other.open("Vellaro", file.c_str())) return 1;
        opened.notify();
        done.await();
        return 0;
    });
    ASSERT_TRUE(opened.await());
    EXPECT_EQ(theDatabase.userCount(), 2);
    done.notify();
    // Zero means that the child opened the file and was let go; a failed open gives 1.
    EXPECT_EQ(waitChild(child), 0);
}

// A restore killed (SIGKILL) part way: every file of the target folder then
// holds its old contents or its new ones, never a part or nothing, and the
// next restore into the folder completes and leaves no temporary file behind.
// VELLARO_RESTORE_KILLS sets the number of kills at random instants (20 by
// default, so that CI stays quick; run it with 1000 by hand).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "backup/backup_file.h"
#include "engine/crash_points.h"
#include "tests/backup/archive_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char* killPoint = nullptr;
int killOccurrence = 0;

void killAtPoint(const char* point) {
    if (strcmp(point, killPoint) == 0 && --killOccurrence == 0) raise(SIGKILL);
}

class RestoreKill : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "t");
        for (const auto& [name, bytes] : newFiles) writeFile(dir / ("src/" + name), bytes);
        TBackupFile backup;
        ASSERT_TRUE(backup.Backup({dir / "src/*.kvx"}, dir / "x.kvb"));
        writeFile(dir / "t/other.txt", "not in the archive");
        putBackOldFiles();
    }

    void putBackOldFiles() {
        for (const auto& [name, bytes] : oldFiles) writeFile(dir / ("t/" + name), bytes);
        fs::remove(dir / "t/c.kvx");
    }

    // Restores in a child process that kills itself at the point's nth
    // passage ("block": after the nth block read); 0 when it was not reached.
    int restoreKilledAt(const char* point, int occurrence) {
        pid_t pid = startChild([&] {
            TBackupFile backup;
            killPoint = point;
            killOccurrence = occurrence;
            if (strcmp(point, "block") == 0)
                backup.ProcessMessages = [] { killAtPoint("block"); };
            else
                dbCrashPointHook = killAtPoint;
            backup.Restore(dir / "x.kvb", dir / "t");
            return 0;
        });
        return waitChild(pid);
    }

    // The files of the target that hold their new contents; fails the test
    // on a file that holds neither its old nor its new contents.
    std::set<std::string> newOnes() {
        std::set<std::string> found;
        for (const auto& [name, bytes] : newFiles) {
            std::string path = dir / ("t/" + name);
            bool exists = fs::exists(path);
            std::string now = exists ? readFile(path) : "";
            if (exists && now == bytes)
                found.insert(name);
            else if (oldFiles.count(name))
                EXPECT_EQ(now, oldFiles.at(name)) << name;
            else
                EXPECT_FALSE(exists) << name << " holds " << now.size() << " bytes";
        }
        EXPECT_EQ(readFile(dir / "t/other.txt"), "not in the archive");
        return found;
    }

    int temporaryFiles() {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir / "t"))
            count += entry.path().filename().string().starts_with(".vellaro-");
        return count;
    }

    void restoreCompletely() {
        TBackupFile backup;
        ASSERT_TRUE(backup.Restore(dir / "x.kvb", dir / "t"));
        EXPECT_EQ(newOnes(), (std::set<std::string>{"a.kvx", "b.kvx", "c.kvx"}));
        EXPECT_EQ(temporaryFiles(), 0);
    }

    TempFolder dir;
    const std::map<std::string, std::string> oldFiles = {{"a.kvx", randomBytes(70000, 1)},
                                                         {"b.kvx", compressibleBytes(90000)}};
    const std::map<std::string, std::string> newFiles = {{"a.kvx", randomBytes(120000, 2)},
                                                         {"b.kvx", compressibleBytes(300000).substr(1000)},
                                                         {"c.kvx", randomBytes(40000, 3)}};
};

TEST_F(RestoreKill, AtEachStepOfTheRestore) {
    // The archive holds a, b, c in this order; the files are renamed c, b, a.
    struct Case {
        const char* point;
        int occurrence;
        std::set<std::string> newOnes;  // afterwards
        bool temporaryFilesLeft;
    };
    const Case cases[] = {
        {"block", 1, {}, true},                 // a's first block written
        {"block", 12, {}, true},                // within b
        {"replace.oldFilesKept", 1, {}, true},  // every file written, old ones kept
        {"replace.fileRenamed", 1, {"c.kvx"}, true},
        {"replace.fileRenamed", 2, {"b.kvx", "c.kvx"}, true},
        {"replace.allRenamed", 1, {"a.kvx", "b.kvx", "c.kvx"}, true},  // kept old files remain
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.point) + " #" + std::to_string(c.occurrence);
        ASSERT_EQ(restoreKilledAt(c.point, c.occurrence), 128 + SIGKILL) << what;
        EXPECT_EQ(newOnes(), c.newOnes) << what;
        EXPECT_EQ(temporaryFiles() > 0, c.temporaryFilesLeft) << what;
        restoreCompletely();
        putBackOldFiles();
    }
}

TEST_F(RestoreKill, RepeatedlyAtRandomInstants) {
    const char* setting = getenv("VELLARO_RESTORE_KILLS");
    const int kills = setting ? atoi(setting) : 20;
    auto start = std::chrono::steady_clock::now();
    restoreCompletely();
    auto restoreUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    putBackOldFiles();
    std::mt19937 random(28);
    int mostTemporaryFiles = 0;
    for (int i = 0; i < kills; i++) {
        pid_t pid = startChild([&] {
            TBackupFile backup;
            backup.Restore(dir / "x.kvb", dir / "t");
            return 0;
        });
        // Up to one and a half restores: some children finish first.
        usleep(useconds_t(random() % uint64_t(restoreUs * 3 / 2 + 1)));
        kill(pid, SIGKILL);
        waitChild(pid);
        if (newOnes().size() == newFiles.size()) putBackOldFiles();
        mostTemporaryFiles = std::max(mostTemporaryFiles, temporaryFiles());
    }
    restoreCompletely();
    if (kills >= 20) {
        EXPECT_GT(mostTemporaryFiles, 0);  // the kills did land mid-way
    }
}

}  // namespace

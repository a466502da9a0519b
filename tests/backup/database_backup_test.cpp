// The database's backups over a real database in a temporary folder: the
// settings row, the slot rotation (the clock a seam), archives of the
// database file and restores that replace it whole or not at all.
#include "backup/database_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "backup/archive_names.h"
#include "backup/backup_file.h"
#include "backup/utf8_text.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/report_dates.h"
#include "tests/backup/archive_bytes.h"
#include "tests/backup/database_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/damage_under_program.h"
#include "tests/support/test_database.h"

namespace fs = std::filesystem;

namespace {

// Stands for the stored row with plain ints, so a case can name only the fields it cares about and
// leave the rest at these defaults: slot 0 next, three slots, a daily backup and no folder ticked.
struct Settings {
    int lastBackup = 0;
    int totalBackup = 3;
    bool everyday = true;
    bool everytime = false;
    std::string path = {};
    std::string path2 = {};
    bool backupPath = false, backupPath2 = false;
};

// Stores a row as another version of the program could have left it.
void storeRow(const Settings& s, dbDateTime last = dbDateTime()) {
    // Called for its side effect: reading makes the row when there is none, so the select below
    // finds exactly one, on a new database as well as on a used one.
    readBackupSettings();
    korvexCursor<BackupRecord> row(cursorForUpdate);
    ASSERT_EQ(row.selectAll(), 1);
    BackupRecord* r = row.get();
    // The row holds both counts in eight signed bits, so cases must stay within -128 to 127. The
    // slot tests use -4 and 127, the latter the largest that fits.
    r->lastBackup = int8_t(s.lastBackup);
    r->totalBackup = int8_t(s.totalBackup);
    r->everyday = s.everyday;
    r->everytime = s.everytime;
    r->path = s.path.c_str();
    r->path2 = s.path2.c_str();
    r->backupPath = s.backupPath;
    r->backupPath2 = s.backupPath2;
    // Left out, the date is an empty one, which means no backup has been made yet, so a daily
    // backup on whatever day the test gives is due.
    r->lastBackupDate = last;
    row.update();
    theDatabase.commit();
}

// The archives an automatic backup asked for, by name relative to folder.
struct Recorder {
    // Stands in for the real archive writer and only notes the paths asked for, so the rotation is
    // tested without archiving. The returned function holds a pointer to this object, so the
    // recorder must stay where it is while the function is in use.
    std::string folder;
    std::vector<std::string> names;
    ArchiveWriter writer() {
        return [this](const std::string& archive) { names.push_back(fs::relative(archive, folder).string()); };
    }
};

// The loop has no step of its own: it counts on removeCurrent leaving the cursor on a record that
// remains, and runs as many times as the select found. On an empty table it does nothing but
// commit.
template <class T>
void removeAll() {
    korvexCursor<T> all(cursorForUpdate);
    for (int n = all.selectAll(); n > 0; --n) all.removeCurrent();
    theDatabase.commit();
}

// A moment in December 2026, at nine unless an hour is given, so d must be 1 to 31. The hour
// matters only where a test shows that the day, not the time passed, decides.
dbDateTime day(int d, int hour = 9) { return dbDateTime(2026, 12, d, hour, 0, 0); }

// Gives each test a new database in a temporary folder of its own. The code under test reaches it
// through the global theDatabase, while db keeps the folder and the file's path. If the database
// did not open, the assertion in SetUp keeps the test body from running.
class DatabaseBackup : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.opened); }
    std::string folder() const { return db.tempFolder().path().string(); }
    Recorder recorder() const { return Recorder{folder(), {}}; }

    TestDatabase db;
};

}  // namespace

// Seconds are cut off, not rounded: 23:59:59 stays 23:59 instead of turning into the next day. An
// empty date gives midnight rather than an error.
TEST(BackupTimes, TimeOfDayText) {
    EXPECT_EQ(timeOfDayText(dbDateTime(2026, 3, 4, 5, 6, 7)), "05:06");
    EXPECT_EQ(timeOfDayText(dbDateTime(2026, 3, 4, 23, 59, 59)), "23:59");
    EXPECT_EQ(timeOfDayText(dbDateTime()), "00:00");
}

TEST_F(DatabaseBackup, NewRowTakesDefaultsAndSlotCountOfTheDataFolder) {
    BackupSettings s = readBackupSettings();
    EXPECT_TRUE(s.everyday);
    EXPECT_FALSE(s.everytime);
    EXPECT_EQ(s.totalBackup, 7);  // the folder's name does not end in "db"
    EXPECT_EQ(s.lastBackup, 0);
    EXPECT_FALSE(s.lastBackupDate.isValid());
    korvexCursor<BackupRecord> rows;
    EXPECT_EQ(rows.selectAll(), 1);
    readBackupSettings();
    // A second read finds the row the first one made and adds none. The commit below ends this
    // transaction before the row is removed.
    EXPECT_EQ(rows.selectAll(), 1);
    theDatabase.commit();

    // In a data folder named "db" a new row keeps three slots.
    removeAll<BackupRecord>();
    const std::string saved = theDatabase.dataFolder;
    fs::create_directory(folder() + "/db");
    // The database stays open on its own file. Only the folder name that theDatabase reports
    // changes, and that name is what a new row's slot count is taken from, so the saved one is put
    // back at the end.
    ASSERT_TRUE(theDatabase.setDataFolder(folder() + "/db"));
    EXPECT_EQ(readBackupSettings().totalBackup, 3);
    ASSERT_TRUE(theDatabase.setDataFolder(saved));
}

TEST_F(DatabaseBackup, DailyRotation) {
    storeRow({.lastBackup = 0, .totalBackup = 3});
    Recorder r = recorder();
    struct Step {
        dbDateTime now;
        int slot;
    };
    // With three slots from 0: the 1st takes slot 0, the 2nd slot 1, the 3rd slot 2, and the 4th
    // wraps to 0. The 3rd is due at midnight, only fifteen hours after the backup of the 2nd, so
    // calendar days count and not 24 hour spans. A slot of -1 means nothing was written.
    const Step steps[] = {
        {day(1), 0}, {day(1, 18), -1},  // a second start on the same day writes nothing
        {day(2), 1}, {day(3, 0), 2},   {day(3, 23), -1}, {day(4), 0},
    };
    for (const auto& s : steps) EXPECT_EQ(runDailyBackup([&] { return s.now; }, r.writer()), s.slot);
    EXPECT_EQ(r.names, (std::vector<std::string>{"Vellaro0.kvb", "Vellaro1.kvb", "Vellaro2.kvb", "Vellaro0.kvb"}));
    BackupSettings after = readBackupSettings();
    // The field holds the slot the next backup will take, not the one last written: the run on the
    // 4th wrote slot 0 and left 1 here.
    EXPECT_EQ(after.lastBackup, 1);
    // The runs were at nine or at midnight, but only their day is stored. The time comes from the
    // row, which had no date and so gives 00:00.
    EXPECT_EQ(after.lastBackupDate, dbDateTime(2026, 12, 4));
    // The row's time of day is carried to the next day.
    storeRow({.lastBackup = 0, .totalBackup = 3}, dbDateTime(2026, 12, 4, 7, 30));
    EXPECT_EQ(runDailyBackup([] { return day(5); }, r.writer()), 0);
    EXPECT_EQ(readBackupSettings().lastBackupDate, dbDateTime(2026, 12, 5, 7, 30));
    // Daily backups off: nothing, whatever the day.
    storeRow({.totalBackup = 3, .everyday = false});
    EXPECT_EQ(runDailyBackup([] { return day(9); }, r.writer()), -1);
}

TEST_F(DatabaseBackup, SlotCounts) {
    struct Case {
        const char* what;
        int lastBackup, totalBackup;
        std::vector<int> slots;
    };
    // The stored slot is used as it stands, and the count applies only when moving on. At slot 5
    // with three slots the first archive still goes to 5; the next would be 6, which is past the
    // end, so it is 0, then 1, 2 and 0 again. A count of zero or less acts as one slot, so after
    // the first run each backup goes to slot 0.
    const Case cases[] = {
        {"lowered from 7 to 3 at slot 5", 5, 3, {5, 0, 1, 2, 0}},
        {"one slot", 0, 1, {0, 0, 0}},
        {"zero slots stored", 0, 0, {0, 0}},
        {"negative slots stored", 2, -4, {2, 0, 0}},
        {"127 slots", 126, 127, {126, 0, 1}},
    };
    for (const auto& c : cases) {
        storeRow({.lastBackup = c.lastBackup, .totalBackup = c.totalBackup});
        std::vector<int> slots;
        // Each run gets a later day, starting from the 1st, because a second run on the same day
        // would return -1 and hide the slot.
        for (size_t i = 0; i < c.slots.size(); ++i)
            slots.push_back(runDailyBackup([i] { return day(int(i) + 1); }, [](const std::string&) {}));
        EXPECT_EQ(slots, c.slots) << c.what;
        // A count of zero or below must not come back to the caller, even though the row was
        // stored with one.
        EXPECT_GE(readBackupSettings().totalBackup, 1) << c.what;
    }
}

TEST_F(DatabaseBackup, ExitBackupSharesTheRotationAndKeepsTheDate) {
    // The date is set to the 1st so that the daily backup on the 2nd is due, and the slot to 1 so
    // that three runs in a row pass the wrap: 1, 2, 0.
    storeRow({.lastBackup = 1, .totalBackup = 3, .everytime = true}, day(1));
    Recorder r = recorder();
    EXPECT_EQ(runDailyBackup([] { return day(2); }, r.writer()), 1);
    // Two exit backups straight after the daily one both write: unlike the daily backup, this one
    // has no check of the day, only the everytime setting.
    EXPECT_EQ(runExitBackup(r.writer()), 2);
    EXPECT_EQ(runExitBackup(r.writer()), 0);
    EXPECT_EQ(r.names, (std::vector<std::string>{"Vellaro1.kvb", "Vellaro2.kvb", "Vellaro0.kvb"}));
    // The row carries its nine o'clock along to the 2nd, so the time is stripped before the days
    // are compared.
    EXPECT_EQ(startOfToday(readBackupSettings().lastBackupDate), dbDateTime(2026, 12, 2));
    storeRow({.totalBackup = 3, .everytime = false});
    EXPECT_EQ(runExitBackup(r.writer()), -1);
}

TEST_F(DatabaseBackup, FoldersOfAnAutomaticBackup) {
    fs::create_directory(folder() + "/one");
    fs::create_directory(folder() + "/two");
    const std::string one = folder() + "/one", two = folder() + "/two", gone = folder() + "/gone";
    struct Case {
        const char* what;
        Settings settings;
        std::vector<std::string> names;
    };
    // A path counts only when its box is ticked, and blanks around it are dropped. With no box
    // ticked the archive goes to the data folder. A ticked folder that is missing or blank is
    // passed over without falling back to the data folder, and a blank first folder does not stop
    // the second.
    const Case cases[] = {
        {"none ticked: the data folder", {.path = one, .path2 = two}, {"Vellaro0.kvb"}},
        {"folder one", {.path = one, .backupPath = true}, {"one/Vellaro0.kvb"}},
        {"folder two, blanks around", {.path2 = "  " + two + " ", .backupPath2 = true}, {"two/Vellaro0.kvb"}},
        {"both",
         {.path = one, .path2 = two, .backupPath = true, .backupPath2 = true},
         {"one/Vellaro0.kvb", "two/Vellaro0.kvb"}},
        {"folder one missing: nowhere", {.path = gone, .backupPath = true}, {}},
        {"folder one empty, two valid",
         {.path = " ", .path2 = two, .backupPath = true, .backupPath2 = true},
         {"two/Vellaro0.kvb"}},
    };
    for (const auto& c : cases) {
        Settings s = c.settings;
        s.totalBackup = 1;
        // Storing the row again also empties its date, so the 1st is due anew for each case. With
        // one slot, each archive is number 0.
        storeRow(s);
        Recorder r = recorder();
        // The result is 0 even for the case that writes nowhere: it tells which slot the run took,
        // not that an archive was made. Only the recorded names show that.
        EXPECT_EQ(runDailyBackup([] { return day(1); }, r.writer()), 0) << c.what;
        EXPECT_EQ(r.names, c.names) << c.what;
    }
}

TEST_F(DatabaseBackup, SettingsChecksAndStorage) {
    fs::create_directory(folder() + "/one");
    const std::string one = folder() + "/one";
    struct Case {
        const char* what;
        BackupSettings s;
        std::string problem;
        int field;
    };
    auto settings = [](std::string p, bool t, std::string p2, bool t2) {
        BackupSettings s;
        s.path = p;
        s.backupPath = t;
        s.path2 = p2;
        s.backupPath2 = t2;
        return s;
    };
    // The field tells the window which folder to point at: 1 or 2, or 0 when there is no problem
    // or it concerns both. A folder that is not ticked need not exist, but its name must still be
    // storable, as the last case shows, since the path is kept in the row whether ticked or not.
    const Case cases[] = {
        {"nothing ticked", settings("", false, "/nowhere", false), "", 0},
        {"folder one missing", settings(folder() + "/gone", true, "", false), "資料夾不存在.", 1},
        {"folder two missing", settings(one, true, "", true), "資料夾不存在.", 2},
        {"equal folders", settings(one, true, one, true), "兩個備份位置不能相同.", 0},
        {"trailing separator", settings(one, true, one + "/", true), "", 0},
        {"a character Big5 lacks", settings("/tmp/ð", false, "", false), "資料夾名稱含有不能儲存的字.", 1},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that left it unset would fail, also where
        // there is no problem.
        int field = -1;
        EXPECT_EQ(backupFolderProblem(c.s, field), c.problem) << c.what;
        EXPECT_EQ(field, c.field) << c.what;
    }
    // Three things are adjusted or kept on the way to the row: blanks around the path go, 500
    // slots are lowered to the maximum, and the characters that Big5 does have survive the
    // conversion both ways.
    BackupSettings s = settings("  " + folder() + "/資料 ", true, "", false);
    s.totalBackup = 500;
    s.everytime = true;
    s.lastBackupDate = dbDateTime(2026, 1, 2, 3, 4);
    ASSERT_TRUE(writeBackupSettings(s));
    const BackupSettings back = readBackupSettings();
    EXPECT_EQ(back.path, folder() + "/資料");
    EXPECT_EQ(back.totalBackup, maxBackupSlots);
    EXPECT_TRUE(back.everytime);
    EXPECT_EQ(back.lastBackupDate, s.lastBackupDate);
    EXPECT_FALSE(writeBackupSettings(settings("/tmp/ð", false, "", false)));
    // A refused write changes nothing: the path stored before is still there.
    EXPECT_EQ(readBackupSettings().path, folder() + "/資料");
}

// ---------------------------------------------------------------- archives

namespace {

constexpr int manyRecords = 10000;

// A restore leaves the database closed, so tests call this before they count records. The data
// folder is set first, and the open is not tried if that fails.
bool reopen(const TestDatabase& db) {
    return theDatabase.setDataFolder(db.tempFolder().path().string()) && theDatabase.open("Vellaro", db.file().c_str());
}

// Searching backwards from position 0 makes rfind a test for a prefix. Only the folder itself is
// looked at, not folders inside it.
std::vector<std::string> temporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".vellaro-", 0) == 0) found.push_back(e.path().string());
    return found;
}

// A backup file object set up as the program does it, with its errors and disk requests collected
// for the test. Both handlers hold a pointer to this object, so it must not be copied or moved.
// The answer is read at each request, so a test can change it after construction.
struct Archiver {
    Archiver() {
        setUpDatabaseArchive(backup);
        backup.OnError = [this](TBackupFile&, int, const std::string& message) { errors.push_back(message); };
        backup.OnNeedDisk = [this](TBackupFile&, int disk, bool& goOn) {
            disks.push_back(disk);
            goOn = answer;
        };
    }
    TBackupFile backup;
    std::vector<std::string> errors;
    std::vector<int> disks;
    bool answer = true;
};

}  // namespace

TEST_F(DatabaseBackup, BackupRestoresByteIdenticalWithEveryRecord) {
    addPayeesAndCheques(manyRecords);
    const std::string archive = folder() + "/copy.kvb";
    Archiver a;
    ASSERT_TRUE(backupDatabase(a.backup, archive)) << testing::PrintToString(a.errors);
    // Read straight after the backup and before more records are added, so these are the bytes the
    // archive must give back.
    const std::string backedUp = readFile(db.file());
    addPayeesAndCheques(5);  // work after the backup, which the restore takes back
    EXPECT_EQ(rowCount<Customer>(), manyRecords + 5);

    EXPECT_EQ(restoreDatabase(a.backup, archive), RestoreResult::restored);
    EXPECT_FALSE(theDatabase.isOpen());
    EXPECT_EQ(readFile(db.file()), backedUp);
    EXPECT_TRUE(temporaryFiles(folder()).empty());
    ASSERT_TRUE(reopen(db));
    EXPECT_EQ(rowCount<Customer>(), manyRecords);
    EXPECT_EQ(rowCount<ChequeHKRecord>(), manyRecords);
}

TEST_F(DatabaseBackup, MultiVolumeBackupAndRestoreAskForEachDisk) {
    addPayeesAndCheques(2000);
    const std::string archive = folder() + "/a.b/copy.kvb";  // a "." in a folder name
    fs::create_directory(folder() + "/a.b");
    Archiver a;
    a.backup.MaxSize = 100000;
    ASSERT_TRUE(backupDatabase(a.backup, archive)) << testing::PrintToString(a.errors);
    ASSERT_FALSE(a.disks.empty());
    // The first volume is opened without asking, so the first request is for disk 2.
    EXPECT_EQ(a.disks.front(), 2);
    EXPECT_TRUE(fs::exists(folder() + "/a.b/copy.002"));
    const std::string backedUp = readFile(db.file());

    addPayeesAndCheques(1);
    const size_t asked = a.disks.size();
    a.disks.clear();
    // The size limit matters only for writing. The restore learns from the volumes themselves that
    // more follow, and must ask as often as the backup did.
    a.backup.MaxSize = 0;
    EXPECT_EQ(restoreDatabase(a.backup, archive), RestoreResult::restored);
    EXPECT_EQ(a.disks.size(), asked);
    EXPECT_EQ(readFile(db.file()), backedUp);
    EXPECT_TRUE(fs::exists(folder() + "/a.b/copy.002")) << "a restore deletes no volume";

    // A disk request answered no stops a backup: the first volume went into
    // place whole before the request, and nothing else is left.
    ASSERT_TRUE(reopen(db));
    // Removed so that the count at the end proves something: with the request refused, the one
    // file left in the folder must be the first volume.
    fs::remove(folder() + "/a.b/copy.002");
    Archiver no;
    no.answer = false;
    no.backup.MaxSize = 100000;
    EXPECT_FALSE(backupDatabase(no.backup, archive));
    EXPECT_EQ(parseVolume(readFile(archive)).nextDisk, "NEXT:DISK002");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder() + "/a.b"), fs::directory_iterator()), 1);
}

TEST_F(DatabaseBackup, BackupRefusesTheDatabaseFileItself) {
    addPayeesAndCheques(3);
    fs::create_hard_link(db.file(), folder() + "/link.kvb");
    theDatabase.commit();
    const std::string before = readFile(db.file());
    // The same file under three names: its own path, a path with a needless "./", and a hard link.
    // The link's path has nothing in common with the database's file name, so comparing paths
    // would not catch it; the files' identity has to be compared.
    for (const std::string& target : {db.file(), folder() + "/./Vellaro.kvx", folder() + "/link.kvb"}) {
        Archiver a;
        EXPECT_FALSE(backupDatabase(a.backup, target)) << target;
        EXPECT_EQ(readFile(db.file()), before) << target;
    }
    EXPECT_EQ(rowCount<Customer>(), 3);
}

// The program's folder may hold what the archive's code page cannot (a
// Hong Kong character outside Big5) and ":": the database is still backed up
// and restored.
TEST_F(DatabaseBackup, BackupAndRestoreInAFolderTheCodePageCannotName) {
    addPayeesAndCheques(30);
    theDatabase.closeIfOpened();
    const std::string odd = folder() + "/" + utf16ToUtf8(u"\U000282E2:資料");
    fs::create_directory(odd);
    fs::rename(db.file(), odd + "/Vellaro.kvx");
    ASSERT_TRUE(theDatabase.setDataFolder(odd) && theDatabase.open("Vellaro", (odd + "/Vellaro.kvx").c_str()));
    const std::string archive = odd + "/Vellaro0.kvb";
    Archiver a;
    ASSERT_TRUE(backupDatabase(a.backup, archive)) << testing::PrintToString(a.errors);
    // The character outside Big5 and the colon are each stored as a question mark, followed by the
    // Big5 bytes of the last two characters. Such a name cannot lead back to the folder, yet the
    // restore below succeeds, so it must take its target from the open database and not from the
    // archive.
    EXPECT_EQ(parseVolume(readFile(archive)).entries.at(0).name,
              storedArchiveName(folder()) + "/?" + "?\xB8\xEA\xAE\xC6/Vellaro.kvx");
    const std::string backedUp = readFile(odd + "/Vellaro.kvx");
    addPayeesAndCheques(2);
    EXPECT_EQ(restoreDatabase(a.backup, archive), RestoreResult::restored);
    EXPECT_EQ(readFile(odd + "/Vellaro.kvx"), backedUp);
    // Moved back to the path the fixture knows, because reopen looks for it there.
    fs::rename(odd + "/Vellaro.kvx", db.file());
    ASSERT_TRUE(reopen(db));
    EXPECT_EQ(rowCount<Customer>(), 30);
}

// The database file replaced, then the data folder removed, under the
// running program: no backup says it succeeded, and none replaces an archive
// with one that lacks the database.
TEST_F(DatabaseBackup, BackupOfADatabaseNoLongerInItsFolderFails) {
    addPayeesAndCheques(20);
    // The archive lives outside the data folder, since that folder is removed later and the good
    // archive must still be there to compare.
    TempFolder elsewhere;
    const std::string archive = elsewhere.file("Vellaro0.kvb");
    Archiver a;
    ASSERT_TRUE(backupDatabase(a.backup, archive));
    const std::string good = readFile(archive);
    // Another file put in its place: its bytes are not the open database's.
    fs::copy_file(db.file(), folder() + "/other.kvx");
    // The copy has the same content, but a rename puts a different file under the name while the
    // program still has the old one open. So the check must go by which file it is, not by what it
    // holds.
    fs::rename(folder() + "/other.kvx", db.file());
    EXPECT_FALSE(databaseFileInPlace());
    EXPECT_FALSE(backupDatabase(a.backup, archive));
    EXPECT_EQ(readFile(archive), good);
    fs::remove_all(folder());
    EXPECT_FALSE(databaseFileInPlace());
    EXPECT_FALSE(backupDatabase(a.backup, archive));
    EXPECT_EQ(readFile(archive), good);
    // The good archive is the only file there, so the two failed backups left no partial one
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
    fs::create_directory(folder());  // for the fixture's close
}

// A run that met damage in its database file, or whose file was removed,
// replaced or changed under it, writes no archive: neither an automatic one, which would
// push a good archive out of its slot (the rotation stays where it was), nor
// one by hand.
TEST(HeldBackBackups, NoArchiveOfADatabaseThatMetDamageOrWentMissing) {
    // Each accident runs on an open database with three payees, and hold is the reason the program
    // must then give for making no backup.
    struct Case {
        const char* what;
        std::function<void(const TestDatabase&)> accident;
        BackupHold hold;
    };
    const Case cases[] = {
        {"damage met in a walk of the payees",
         [](const TestDatabase&) {
             cutRecordChainAfterFirst<Customer>();
             EXPECT_THROW(walkAll<Customer>(), dbException);
             theDatabase.rollback();
         },
         BackupHold::damaged},
        // Found only by the whole-file check, which a backup makes first:
        // reads see one payee, and the cut-off ones are on no chain.
        {"payees' chain cut to agree with its count, the file opened again",
         [](const TestDatabase& db) {
             cutRecordChainToAgree<Customer>();
             theDatabase.close();
             ASSERT_TRUE(theDatabase.setDataFolder(db.tempFolder().path().string()));
             ASSERT_TRUE(theDatabase.open("Vellaro", db.file().c_str()));
             EXPECT_EQ(rowCount<Customer>(), 1);
         },
         BackupHold::damaged},
        {"another file renamed over it",
         [](const TestDatabase& db) {
             fs::copy_file(db.file(), db.file() + ".other");
             fs::rename(db.file() + ".other", db.file());
         },
         BackupHold::lost},
        {"its folder removed", [](const TestDatabase& db) { fs::remove_all(db.tempFolder().path()); },
         BackupHold::lost},
        // Findings the engine reports with its damaged-file code, or a refused
        // commit of a file changed under the program, count by their class.
        {"damage reported in a text of its own",
         [](const TestDatabase&) {
             EXPECT_THROW(theDatabase.reportError(dbErrorCode::DeletedObject, "record reached by no chain"),
                          dbException);
             theDatabase.rollback();
         },
         BackupHold::damaged},
        {"a commit refused for a file changed in place",
         [](const TestDatabase&) {
             EXPECT_THROW(theDatabase.reportError(dbErrorCode::FileAccessError,
                                                  "Database file was changed by another program: nothing was saved"),
                          dbException);
             theDatabase.rollback();
         },
         BackupHold::unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database for each case, because an accident ruins it. For that reason this is a
        // plain test and not one on the fixture.
        TestDatabase db;
        addPayeesAndCheques(3);
        // Both kinds of backup are switched on and the last one was the day before, so each would
        // write if nothing held it back. Without this, an empty list of names would prove nothing.
        storeRow({.lastBackup = 1, .totalBackup = 3, .everyday = true, .everytime = true}, day(1));
        EXPECT_EQ(backupHold(), BackupHold::none);
        c.accident(db);
        EXPECT_EQ(backupHold(), c.hold);
        Recorder r{db.tempFolder().path().string(), {}};
        EXPECT_EQ(runDailyBackup([] { return day(2); }, r.writer()), backupHeldBack);
        EXPECT_EQ(runExitBackup(r.writer()), backupHeldBack);
        EXPECT_EQ(r.names, std::vector<std::string>{});
        // The settings can still be read after the accident, and the slot and date have not moved,
        // so the next good backup takes slot 1 as planned.
        const BackupSettings after = readBackupSettings();
        EXPECT_EQ(after.lastBackup, 1);
        EXPECT_EQ(after.lastBackupDate, day(1));
        TempFolder elsewhere;
        Archiver a;
        EXPECT_FALSE(backupDatabase(a.backup, elsewhere.file("Vellaro1.kvb")));
        EXPECT_FALSE(fs::exists(elsewhere.file("Vellaro1.kvb")));
        fs::create_directories(db.tempFolder().path());  // for the close
    }
}

TEST_F(DatabaseBackup, DamagedArchivesLeaveTheDatabaseAsItWas) {
    theDatabase.commit();
    // Taken before any settings or payees exist, to serve later as a database that opens but has
    // none of the program's data.
    const std::string bare = readFile(db.file());  // the engine's tables, no settings row
    addPayeesAndCheques(50);
    Archiver good;
    const std::string sound = folder() + "/sound.kvb";
    ASSERT_TRUE(backupDatabase(good.backup, sound));
    const std::string whole = readFile(sound);
    const std::string data = compressibleBytes(1000);
    ArchiveBytes other;  // a sound archive of another file
    other.header("Backup Korvex", 1000, 1).entry("C:\\data\\other.kvx").section(data).end();
    ArchiveBytes two;
    two.header("Backup Korvex", 2000, 2).entry("Vellaro.kvx").section(data).entry("b.kvx").section(data).end();
    ArchiveBytes title;
    title.header("Other title", 1000, 1).entry("Vellaro.kvx").section(data).end();
    ArchiveBytes total;
    // One byte less than the section really holds, so only the comparison of the total with the
    // data can find it.
    total.header("Backup Korvex", 999, 1).entry("Vellaro.kvx").section(data).end();
    std::string flipped = whole;
    // The exclusive or changes the byte whatever its value, so the archive is sure to differ from
    // the sound one while its length stays the same.
    flipped[whole.size() / 2] ^= 0x55;
    // Sound archives of one file named after the database that is none.
    auto holding = [](const std::string& file) {
        ArchiveBytes a;
        a.header("Backup Korvex", int32_t(file.size()), 1).entry("Vellaro.kvx").section(file).end();
        return a.bytes;
    };
    theDatabase.commit();
    const std::string live = readFile(db.file());
    struct Case {
        const char* what;
        std::string bytes;
        RestoreResult result;
    };
    // The results follow how far the restore gets. An archive that is unreadable from the start,
    // or has another title, file or number of files, is not a backup of this database. One that
    // looks right but is cut, altered or wrongly totalled has failed. One that unpacks well but
    // holds something else is not a database of the program.
    const Case cases[] = {
        {"empty file", "", RestoreResult::notDatabaseBackup},
        {"not an archive", "hello, world", RestoreResult::notDatabaseBackup},
        {"another file", other.bytes, RestoreResult::notDatabaseBackup},
        {"two files", two.bytes, RestoreResult::notDatabaseBackup},
        {"another title", title.bytes, RestoreResult::notDatabaseBackup},
        {"wrong total", total.bytes, RestoreResult::failed},
        {"cut in the middle", whole.substr(0, whole.size() / 2), RestoreResult::failed},
        {"no end marker", whole.substr(0, whole.size() - 4), RestoreResult::failed},
        {"a byte flipped", flipped, RestoreResult::failed},
        {"a text inside", holding("hello, world"), RestoreResult::notDatabase},
        {"half a database inside", holding(live.substr(0, live.size() / 2)), RestoreResult::notDatabase},
        {"a database without the program's data inside", holding(bare), RestoreResult::notDatabase},
    };
    theDatabase.closeIfOpened();
    // Read after closing, as the restore closes the database too. Each round then compares the
    // file with this, so opening and closing it must leave the bytes alone as well.
    const std::string before = readFile(db.file());
    for (const auto& c : cases) {
        ASSERT_TRUE(reopen(db));
        writeFile(folder() + "/x.kvb", c.bytes);
        Archiver a;
        EXPECT_EQ(restoreDatabase(a.backup, folder() + "/x.kvb"), c.result) << c.what;
        EXPECT_FALSE(theDatabase.isOpen()) << c.what;
        EXPECT_EQ(readFile(db.file()), before) << c.what;
        EXPECT_TRUE(temporaryFiles(folder()).empty()) << c.what;
    }
    ASSERT_TRUE(reopen(db));
    EXPECT_EQ(rowCount<Customer>(), 50);
}

// A restore killed (SIGKILL) at a random instant: the database file is then
// the old one (opens with the old records) or the restored one byte for byte,
// and the next restore leaves no temporary file. VELLARO_DB_RESTORE_KILLS sets
// the number of kills (10 by default, for CI; run 50 or more by hand).
TEST_F(DatabaseBackup, KilledRestoreLeavesOldOrNewDatabase) {
    const char* env = std::getenv("VELLARO_DB_RESTORE_KILLS");
    // A value that is not a number gives 0, and then the loop is skipped and only the whole
    // restore before it and the one after it are tested.
    const int kills = env != nullptr ? std::atoi(env) : 10;
    addPayeesAndCheques(3000);
    const std::string archive = folder() + "/new.kvb";
    Archiver a;
    ASSERT_TRUE(backupDatabase(a.backup, archive));
    const std::string fresh = readFile(db.file());
    // Makes the two states easy to tell apart: the archive has 3000 payees, the file now only 3.
    removeAll<Customer>();
    addPayeesAndCheques(3);
    theDatabase.closeIfOpened();
    const std::string old = readFile(db.file());

    // The child opens the database itself and signals only then, so a kill does not fall before
    // the restore can begin. Its exit code is 0 for a restore, 2 when the database did not open
    // and 3 when the restore did not succeed.
    auto restoreInChild = [&](ChildSignal& started) {
        return startChild([&] {
            if (!reopen(db)) return 2;
            started.notify();
            Archiver child;
            return restoreDatabase(child.backup, archive) == RestoreResult::restored ? 0 : 3;
        });
    };
    // One whole run gives the span to kill in.
    ChildSignal timing;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = restoreInChild(timing);
    ASSERT_TRUE(timing.await());
    ASSERT_EQ(waitChild(pid), 0);
    // The clock started before the child did, so the span also covers starting it and opening the
    // database. It is longer than the restore alone, and some kills may come after the restore is
    // done.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(readFile(db.file()), fresh);

    // A fixed seed gives the same sequence of numbers in each run, but the instants still vary, as
    // they are scaled by the measured span.
    std::mt19937 random(20261217);
    int oldOnes = 0, newOnes = 0;
    for (int i = 0; i < kills; ++i) {
        // Puts the old database back, since an earlier round may have ended with the restored one.
        writeFile(db.file(), old);
        ChildSignal started;
        pid = restoreInChild(started);
        ASSERT_TRUE(started.await());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() + 1)));
        kill(pid, SIGKILL);
        // The child must be gone before the file is read, or it could still be changing.
        waitChild(pid);
        if (readFile(db.file()) == fresh) {
            ++newOnes;
            continue;
        }
        // Not the restored file, so it must be the old one. It is judged by opening it and
        // counting its 3 payees, not by its bytes.
        ASSERT_TRUE(reopen(db)) << "run " << i;
        EXPECT_EQ(rowCount<Customer>(), 3) << "run " << i;
        theDatabase.closeIfOpened();
        ++oldOnes;
    }
    // The split is printed and not checked, because it depends on timing and one side may well be
    // 0.
    std::printf("%d kills: %d old, %d new\n", kills, oldOnes, newOnes);

    ASSERT_TRUE(reopen(db));
    // Temporary files that killed restores left behind may still be in the folder here. This last
    // restore runs to its end and must clear them as well as its own.
    EXPECT_EQ(restoreDatabase(a.backup, archive), RestoreResult::restored);
    EXPECT_EQ(readFile(db.file()), fresh);
    EXPECT_TRUE(temporaryFiles(folder()).empty());
}

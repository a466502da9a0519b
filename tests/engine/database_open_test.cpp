// Opening and closing: the header checks and their messages, files cut
// short, errors thrown inside open, users of several processes, and when
// close marks the file clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "engine/database.h"
#include "engine/file.h"
#include "engine/file_header.h"
#include "engine/monitor.h"
#include "engine/open_hooks.h"
#include "engine/thread.h"
#include "tests/engine/ledger_database.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

class DatabaseOpen : public ::testing::Test {
protected:
    void SetUp() override { useLedgerSchema(); }
    std::string path() const { return dir.file("Ledger.kvx"); }

    // A clean file with three committed entries.
    void createClean() {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        for (int i = 0; i < 3; i++) ledger.insert(i, "entry");
        ledger.db.commit();
        ledger.db.close();
    }

    dbFileHeader readHeader() {
        dbFileHeader h{};
        int fd = ::open(path().c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, &h, sizeof h, 0), ssize_t(sizeof h));
        ::close(fd);
        return h;
    }
    void patch(size_t offset, int32_t value) {
        int fd = ::open(path().c_str(), O_WRONLY);
        EXPECT_EQ(pwrite(fd, &value, sizeof value, off_t(offset)), ssize_t(sizeof value));
        ::close(fd);
    }

    // The offset in the file of a field of the committed or the working root.
    size_t rootField(bool committed, size_t field) {
        const int32_t current = readHeader().currentRoot;
        return offsetof(dbFileHeader, roots) + size_t(committed ? current : 1 - current) * sizeof(dbIndexRoot) + field;
    }
    std::string fileBytes() {
        std::ifstream in(path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // True when no process holds the start-up gate or presence byte.
    bool lockFileFree() {
        int fd = ::open((path() + ".lock").c_str(), O_RDWR);
        if (fd < 0) return true;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 2;
        bool free = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
        ::close(fd);
        return free;
    }

    // Opens with the access type; the answer and what went to standard error.
    bool openCapturing(dbDatabase::dbAccessType access, std::string& printed) {
        LedgerDatabase ledger(access);
        testing::internal::CaptureStderr();
        bool opened = ledger.open(path());
        printed = testing::internal::GetCapturedStderr();
        return opened;
    }

    TempFolder dir;
};

TEST(DatabaseSettings, WorkerThreadsDefaultToTheProcessorsAndStopAt64) {
    const auto threads = [](int asked) {
        return dbDatabaseTestAccess::threadCount(dbDatabase(dbDatabase::accessReadWrite, 0, 0, 0, asked));
    };
    EXPECT_EQ(threads(0), dbProcessorCount());
    EXPECT_EQ(threads(100), 64);
    EXPECT_EQ(threads(1), 1);
}

// A database object of static storage, as the program's global one is,
// left open: its destructor runs at exit, after the statics of the engine's
// own files (this file's statics are made first and so destroyed last).
dbDatabase leftOpenAtExit(dbDatabase::accessReadWrite, 1048576, 4194304, 0, 1);

TEST_F(DatabaseOpen, AStaticDatabaseLeftOpenLetsTheProcessExitCleanly) {
    const pid_t child = fork();
    if (child == 0) {
        if (!leftOpenAtExit.open("Ledger", path().c_str())) _exit(2);
        std::exit(0);
    }
    EXPECT_EQ(waitChild(child), 0);
}

// The program's settings on a missing file: 16 bytes per index entry.
TEST_F(DatabaseOpen, ANewFileWithTheProgramsSettingsStaysDirtyUntilClose) {
    dbDatabase db(dbDatabase::accessReadWrite, 1048576, 4194304, 524288, 1);
    ASSERT_TRUE(db.open("Vellaro", path().c_str()));
    EXPECT_EQ(std::filesystem::file_size(path()), 8388608u);
    EXPECT_EQ(readHeader().dirty, 1);
    EXPECT_EQ(readHeader().initialized, 1);
    EXPECT_EQ(db.userCount(), 1);
    db.close();
    EXPECT_EQ(readHeader().dirty, 0);
    EXPECT_EQ(readHeader().fileSize, 8388608u);
}

TEST_F(DatabaseOpen, RefusesDamagedHeadersWithTheirMessagesAndHoldsNothing) {
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
        dbDatabase::dbAccessType access;
        const char* message;
    };
    const Case cases[] = {
        {"mode 0 in a 3.62 file", offsetof(dbFileHeader, mode), 0, dbDatabase::accessReadWrite,
         "Incompatible database mode"},
        {"root 2", offsetof(dbFileHeader, currentRoot), 2, dbDatabase::accessReadWrite,
         "Database file was corrupted: invalid root index"},
        {"size in header one page more", offsetof(dbFileHeader, fileSize), 1048576 + 4096, dbDatabase::accessReadWrite,
         "Database file was corrupted: file size in header differs from actual file size"},
        {"dirty, read-only", offsetof(dbFileHeader, dirty), 1, dbDatabase::accessReadOnly,
         "Can not open dirty file in read only mode"},
        {"dirty, concurrent read", offsetof(dbFileHeader, dirty), 1, dbDatabase::accessConcurrentRead,
         "Can not open dirty file in read only mode"},
        // Damage to every access type, as to the read-write open.
        {"not initialized but holding data, read-only", offsetof(dbFileHeader, initialized), 0,
         dbDatabase::accessReadOnly, "Database file was corrupted: uninitialized file holds data"},
        // A newer engine's file is neither read nor changed, in any access type.
        {"format 99.0, read-write", offsetof(dbFileHeader, majorVersion), 99, dbDatabase::accessReadWrite,
         dbNewerVersionMessage},
        {"format 99.0, read-only", offsetof(dbFileHeader, majorVersion), 99, dbDatabase::accessReadOnly,
         dbNewerVersionMessage},
        {"format 99.0, concurrent read", offsetof(dbFileHeader, majorVersion), 99, dbDatabase::accessConcurrentRead,
         dbNewerVersionMessage},
        {"format 99.0, concurrent update", offsetof(dbFileHeader, majorVersion), 99, dbDatabase::accessConcurrentUpdate,
         dbNewerVersionMessage},
        {"format 3.63, read-write", offsetof(dbFileHeader, minorVersion), dbMinorVersion + 1,
         dbDatabase::accessReadWrite, dbNewerVersionMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path());
        createClean();
        patch(c.offset, c.value);
        const std::string before = fileBytes();
        std::string printed;
        EXPECT_FALSE(openCapturing(c.access, printed));
        EXPECT_EQ(printed, std::string(c.message) + "\n");
        EXPECT_TRUE(fileBytes() == before) << "the file was changed";
        EXPECT_TRUE(lockFileFree());
    }
}

TEST_F(DatabaseOpen, RefusesAFileWhoseCommittedStateLiesBeyondItsEnd) {
    struct Case {
        const char* what;
        off_t length;
    };
    // Dirty, so that the size in the header is not what refuses them.
    const Case cases[] = {
        {"second index cut off", 40000},
        {"entries beyond 1 MB", 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path());
        {
            LedgerDatabase ledger;
            ASSERT_TRUE(ledger.open(path()));
            for (int i = 0; i < 400; i++) ledger.insert(i, std::string(4000, 'x'));
            ledger.db.commit();
            ledger.db.close();
        }
        ASSERT_GT(std::filesystem::file_size(path()), 1048576u);
        patch(offsetof(dbFileHeader, dirty), 1);
        ASSERT_EQ(truncate(path().c_str(), c.length), 0);
        std::string printed;
        EXPECT_FALSE(openCapturing(dbDatabase::accessReadWrite, printed));
        EXPECT_EQ(printed, "Database file was corrupted: index or object lies beyond the end of the file\n");
        EXPECT_TRUE(lockFileFree());
    }
}

TEST_F(DatabaseOpen, AShortUninitializedFileIsGrownAndLaidOut) {
    int fd = ::open(path().c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    ::close(fd);
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(path()));
    EXPECT_EQ(testStorage(ledger.db).file->getSize(), 1048576u);
    EXPECT_EQ(testStorage(ledger.db).header->initialized, 1);
    oid_t id = ledger.insert(5, "first");
    ledger.db.commit();
    std::string faults;
    EXPECT_EQ(ledger.read(faults).count(id), 1u);
    EXPECT_EQ(faults, "");
}

TEST_F(DatabaseOpen, AnErrorThrownInsideOpenIsPrintedAndUndone) {
    createClean();
    dbOpenHookTable.loadSchema = [](dbDatabase& db, bool) -> bool {
        db.reportError(dbErrorCode::AssertionFailed, "schema:broken", 12);
        return true;
    };
    std::string printed;
    EXPECT_FALSE(openCapturing(dbDatabase::accessReadWrite, printed));
    EXPECT_EQ(printed, "Assertion failed schema:broken at line 12\n");
    EXPECT_TRUE(lockFileFree());
    useLedgerSchema();
    LedgerDatabase ledger;
    ASSERT_TRUE(ledger.open(path()));
    EXPECT_EQ(ledger.db.userCount(), 1);
}

TEST_F(DatabaseOpen, CountsLiveProcessesOnly) {
    createClean();
    // A process that has the database open is a second user.
    ChildSignal opened;
    pid_t holder = startChild([&] {
        LedgerDatabase ledger;
        if (!ledger.open(path())) return 1;
        opened.notify();
        pause();
        return 0;
    });
    ASSERT_TRUE(opened.await());
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        EXPECT_EQ(ledger.db.userCount(), 2);
    }
    kill(holder, SIGKILL);
    waitChild(holder);

    // A process that ended without closing, normally or killed, is no user.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "normal exit without close");
        pid_t child = startChild([&] {
            // Never destroyed, so never closed, like the program's database.
            alignas(LedgerDatabase) static char storage[sizeof(LedgerDatabase)];
            auto* ledger = new (storage) LedgerDatabase;
            if (!ledger->open(path())) return 1;
            ledger->insert(1, "never committed");
            if (killed) raise(SIGKILL);
            exit(0);
        });
        waitChild(child);
        EXPECT_EQ(readHeader().dirty, 1);
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        EXPECT_EQ(ledger.db.userCount(), 1);
        std::string faults;
        EXPECT_EQ(ledger.read(faults).size(), 3u);  // restored: the insert is gone
        EXPECT_EQ(faults, "");
    }
}

TEST_F(DatabaseOpen, CloseMarksTheFileCleanOnlyAsLastUserWithNoCommitUnderWayAndNoDamageMet) {
    createClean();
    EXPECT_EQ(readHeader().dirty, 0);

    // Another process still has it open. (The child is forked before the
    // parent opens: a child forked later would keep the parent's lock file
    // description, and its locks, alive.)
    ChildSignal firstOpened, opened, release;
    pid_t other = startChild([&] {
        firstOpened.await();
        LedgerDatabase second;
        if (!second.open(path())) return 1;
        opened.notify();
        release.await();
        return 0;
    });
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        firstOpened.notify();
        ASSERT_TRUE(opened.await());
        ledger.insert(9, "committed");
        ledger.db.commit();
        ledger.db.close();
    }
    EXPECT_EQ(readHeader().dirty, 1);
    release.notify();
    EXPECT_EQ(waitChild(other), 0);
    EXPECT_EQ(readHeader().dirty, 0) << "the other process closed last";

    // A commit of another process is between its downgrade and its switch.
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        ledger.insert(10, "committed");
        ledger.db.commit();
        testStorage(ledger.db).monitor->commitActive = 1;
        ledger.db.close();
    }
    EXPECT_EQ(readHeader().dirty, 1);

    // Alone and idle, but damage was met in it (as a read reports it): close
    // writes nothing, so a copy kept of it is the file as this open found it.
    const std::string found = fileBytes();
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        EXPECT_THROW(testStorage(ledger.db).reportDamage("record chain cut short", dbFirstUserId), dbException);
        ledger.db.close();
    }
    EXPECT_TRUE(fileBytes() == found) << "close wrote into a damaged file";

    // Alone and idle: clean, and the next open skips recovery.
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        ledger.db.close();
    }
    dbFileHeader h = readHeader();
    EXPECT_EQ(h.dirty, 0);
    EXPECT_EQ(h.fileSize, std::filesystem::file_size(path()));
}

// Each of these files may hold somebody's data: laying a new database over it
// would wipe it. The open refuses it and leaves every byte as it was.
TEST_F(DatabaseOpen, NeverLaysOutANewDatabaseOverAFileThatMayHoldData) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* message;
    };
    const Case cases[] = {
        {"cut inside the header", [&] { ASSERT_EQ(truncate(path().c_str(), 40), 0); },
         "Database file was corrupted: file is shorter than its header"},
        {"initialized 0 with committed entries", [&] { patch(offsetof(dbFileHeader, initialized), 0); },
         "Database file was corrupted: uninitialized file holds data"},
        {"initialized 2", [&] { patch(offsetof(dbFileHeader, initialized), 2); },
         "Database file was corrupted: invalid initialized flag"},
        {"initialized -1", [&] { patch(offsetof(dbFileHeader, initialized), -1); },
         "Database file was corrupted: invalid initialized flag"},
        {"working root of a clean file counts ids past its capacity",
         [&] { patch(rootField(false, offsetof(dbIndexRoot, idsUsed)), 1 << 20); },
         "Database file was corrupted: index or object lies beyond the end of the file"},
        {"free-id head names a live record",
         [&] { patch(rootField(true, offsetof(dbIndexRoot, freeIdHead)), int32_t(dbFirstUserId)); },
         "Database file was corrupted: index or object lies beyond the end of the file"},
        {"index of the working root misaligned",
         [&] { patch(rootField(false, offsetof(dbIndexRoot, indexOffset)), 4098); },
         "Database file was corrupted: index or object lies beyond the end of the file"},
        {"index of the working root inside the header",
         [&] { patch(rootField(false, offsetof(dbIndexRoot, indexOffset)), 64); },
         "Database file was corrupted: index or object lies inside the file's header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path());
        createClean();
        c.damage();
        const std::string before = fileBytes();
        std::string printed;
        EXPECT_FALSE(openCapturing(dbDatabase::accessReadWrite, printed));
        EXPECT_EQ(printed, std::string(c.message) + "\n");
        EXPECT_TRUE(fileBytes() == before) << "the file was changed";
        EXPECT_TRUE(lockFileFree());
    }
}

// A file from before the identity (zeros after the commit stamp) opens and
// works in every access type. Opens that may not write leave it byte for
// byte; the first open that may write gives it an identity, which later
// opens keep, unless that open fails: then the file is as it was found.
TEST_F(DatabaseOpen, AFileFromBeforeTheIdentityGetsOneFromItsFirstOpenThatMayWrite) {
    auto identity = [&] {
        dbFileIdentity read{};
        int fd = ::open(path().c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, &read, sizeof read, dbFileIdentityOffset), ssize_t(sizeof read));
        ::close(fd);
        return read;
    };
    createClean();
    EXPECT_FALSE(identity().isZero()) << "a file laid out new has one";
    for (size_t word = 0; word < 3; word++) patch(dbFileIdentityOffset + 4 * word, 0);
    const std::string older = fileBytes();
    auto entries = [](LedgerDatabase& ledger) {
        std::string faults;
        const size_t n = ledger.read(faults).size();
        EXPECT_EQ(faults, "");
        return n;
    };
    for (const auto access : {dbDatabase::accessReadOnly, dbDatabase::accessConcurrentRead}) {
        LedgerDatabase reader(access);
        ASSERT_TRUE(reader.open(path())) << access;
        EXPECT_EQ(entries(reader), 3u) << access;
        reader.db.close();
        EXPECT_TRUE(fileBytes() == older) << access;
    }
    {
        // An open that fails after the identity was given puts the zeros back.
        dbOpenHookTable.loadSchema = [](dbDatabase&, bool) { return false; };
        LedgerDatabase refused;
        EXPECT_FALSE(refused.open(path()));
        useLedgerSchema();
        EXPECT_TRUE(fileBytes() == older);
    }
    dbFileIdentity given{};
    for (const auto access : {dbDatabase::accessReadWrite, dbDatabase::accessConcurrentUpdate}) {
        LedgerDatabase writer(access);
        ASSERT_TRUE(writer.open(path())) << access;
        writer.insert(9, "after");
        writer.db.commit();
        EXPECT_EQ(entries(writer), access == dbDatabase::accessReadWrite ? 4u : 5u) << access;
        writer.db.close();
        if (access == dbDatabase::accessReadWrite) given = identity();
        EXPECT_FALSE(given.isZero());
        EXPECT_EQ(identity(), given) << "kept by later opens";
    }
}

// A clean file counts no space as used beyond its end (open refuses one
// that does, as damage): a growth that failed (here the file size limit, as
// a full disk) leaves the mark where it was, and recovery takes back what a
// crash between the mark and the growth left beyond the end. Each file is
// closed clean and opens again.
TEST_F(DatabaseOpen, SpaceCountedAsUsedStaysInsideTheFile) {
    createClean();
    const pid_t grower = startChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{std::filesystem::file_size(path()), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
        LedgerDatabase ledger;
        if (!ledger.open(path())) return 91;
        try {
            for (int i = 0; i < 100; i++) ledger.insert(i, std::string(100000, 'x'));
            return 92;  // the file grew past the limit
        } catch (const dbException& e) {
            if (e.code() != dbErrorCode::FileAccessError) return 93;
        }
        ledger.db.rollback();
        ledger.db.close();
        return 0;
    });
    ASSERT_EQ(waitChild(grower), 0);
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"a growth refused", [] {}},
        {"a dirty file whose mark a crash left past the end",
         [&] {
             patch(offsetof(dbFileHeader, dirty), 1);
             patch(offsetof(dbFileHeader, used), int32_t(std::filesystem::file_size(path()) + 1048576));
             LedgerDatabase ledger;
             ASSERT_TRUE(ledger.open(path()));
             ledger.insert(7, "after the crash");
             ledger.db.commit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const dbFileHeader h = readHeader();
        EXPECT_EQ(h.dirty, 0);
        EXPECT_LE(h.used, h.fileSize);
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(path()));
        std::string faults;
        EXPECT_GE(ledger.read(faults).size(), 3u);
        EXPECT_EQ(faults, "");
    }
}

// What a program tells its user when an open fails, and whether an open
// that succeeded laid the file out new.
TEST_F(DatabaseOpen, TellsWhyItFailedAndWhetherItLaidOutANewFile) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        dbOpenProblem problem;
        bool laidOutNew;
    };
    auto halve = [&] {
        createClean();
        ASSERT_EQ(truncate(path().c_str(), off_t(std::filesystem::file_size(path()) / 2)), 0);
    };
    const Case cases[] = {
        {"a missing file", [] {}, dbOpenProblem::none, true},
        {"an empty file", [&] { std::ofstream(path()).close(); }, dbOpenProblem::none, true},
        {"a file with data", [&] { createClean(); }, dbOpenProblem::none, false},
        {"cut to half", halve, dbOpenProblem::damagedFile, false},
        {"damage met in the schema load",
         [&] {
             createClean();
             dbOpenHookTable.loadSchema = [](dbDatabase& db, bool) -> bool {
                 testStorage(db).reportDamage("table row chain cut", 5);
             };
         },
         dbOpenProblem::damagedFile, false},
        // What the open's reads of the file meet, told as something else
        // than damage when it is raised: an object that is not there, an
        // internal check that fails.
        {"an object not there met in the schema load",
         [&] {
             createClean();
             dbOpenHookTable.loadSchema = [](dbDatabase& db, bool) -> bool {
                 db.reportError(dbErrorCode::DeletedObject);
                 return true;
             };
         },
         dbOpenProblem::damagedFile, false},
        {"an internal check failing in the schema load",
         [&] {
             createClean();
             dbOpenHookTable.loadSchema = [](dbDatabase& db, bool) -> bool {
                 dbAssert(&db, db.holdsRecord(0x00FFFFFF));
                 return true;
             };
         },
         dbOpenProblem::damagedFile, false},
        {"another mode",
         [&] {
             createClean();
             patch(offsetof(dbFileHeader, mode), 0);
         },
         dbOpenProblem::otherFormat, false},
        {"a newer format version",
         [&] {
             createClean();
             patch(offsetof(dbFileHeader, majorVersion), 99);
             patch(offsetof(dbFileHeader, minorVersion), 0);
         },
         dbOpenProblem::newerVersion, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path());
        useLedgerSchema();
        c.prepare();
        LedgerDatabase ledger;
        testing::internal::CaptureStderr();
        const bool opened = ledger.open(path());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.problem == dbOpenProblem::none);
        EXPECT_EQ(ledger.db.openProblem(), c.problem);
        EXPECT_EQ(ledger.db.laidOutNew(), c.laidOutNew);
    }
    useLedgerSchema();

    // A folder the user may only read (root reads and writes anywhere: the
    // child gives its privileges up first).
    std::filesystem::remove(path());
    createClean();
    const std::string readOnly = dir.file("read-only");
    std::filesystem::create_directory(readOnly);
    std::filesystem::rename(path(), readOnly + "/Ledger.kvx");
    chmod(dir.path().c_str(), 0755);
    chmod((readOnly + "/Ledger.kvx").c_str(), 0644);
    chmod(readOnly.c_str(), 0555);
    const pid_t child = startChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
        LedgerDatabase ledger;
        testing::internal::CaptureStderr();
        const bool opened = ledger.open(readOnly + "/Ledger.kvx");
        testing::internal::GetCapturedStderr();
        return opened ? 91 : int(ledger.db.openProblem());
    });
    EXPECT_EQ(waitChild(child), int(dbOpenProblem::accessDenied));
    chmod(readOnly.c_str(), 0755);
}

TEST_F(DatabaseOpen, HostileCallsAreRefusedWithAMessage) {
    createClean();
    const std::string folder = dir.file("folder.kvx");
    std::filesystem::create_directory(folder);
    const std::string plainFile = dir.file("plain");
    { std::ofstream(plainFile) << "x"; }

    LedgerDatabase first;
    ASSERT_TRUE(first.open(path()));
    std::filesystem::create_symlink(path(), dir.file("other name.kvx"));
    struct Case {
        const char* what;
        std::function<bool(std::string&)> call;
        std::string message;
    };
    auto capture = [](dbDatabase& db, const char* name, const char* file, std::string& printed) {
        testing::internal::CaptureStderr();
        const bool opened = db.open(name, file);
        printed = testing::internal::GetCapturedStderr();
        return opened;
    };
    const Case cases[] = {
        {"null database name",
         [&](std::string& printed) {
             LedgerDatabase other;
             return capture(other.db, nullptr, dir.file("x.kvx").c_str(), printed);
         },
         "Database name is missing"},
        {"the open object opened again",
         [&](std::string& printed) { return capture(first.db, "Ledger", path().c_str(), printed); },
         "Database is already opened"},
        {"a second object on a file this process has open, by another name",
         [&](std::string& printed) {
             LedgerDatabase other;
             return capture(other.db, "Other", dir.file("other name.kvx").c_str(), printed);
         },
         "Database file is already opened by this process"},
        {"empty file name",
         [&](std::string& printed) {
             LedgerDatabase other;
             return capture(other.db, "Ledger", "", printed);
         },
         "Failed to create database file: the file name is empty"},
        {"a folder in place of the file",
         [&](std::string& printed) {
             LedgerDatabase other;
             return capture(other.db, "Ledger", folder.c_str(), printed);
         },
         "Failed to create database file: Is a directory"},
        {"a file in place of the folder",
         [&](std::string& printed) {
             LedgerDatabase other;
             return capture(other.db, "Ledger", (plainFile + "/x.kvx").c_str(), printed);
         },
         "Failed to create database lock file " + plainFile + "/x.kvx.lock: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string printed;
        EXPECT_FALSE(c.call(printed));
        EXPECT_EQ(printed, c.message + "\n");
    }
    // The first object works on; once it is closed another may open the file.
    first.insert(4, "after the refusals");
    first.db.commit();
    first.db.close();
    LedgerDatabase second;
    ASSERT_TRUE(second.open(dir.file("other name.kvx")));
    std::string faults;
    EXPECT_EQ(second.read(faults).size(), 4u);
    EXPECT_EQ(faults, "");
}

}  // namespace

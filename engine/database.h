// dbDatabase: the engine's database object.
//
// Two parts:
//  - The public interface, for every caller outside engine/ (store/, the
//    program, tools, fuzz targets and tests that use the engine as the
//    program does): open and close, threads, transactions, inserting a record,
//    asking whether an id holds a record, errors. Cursors (cursor.h) select,
//    read, change and remove records; queries (query.h) say which.
//  - Everything else is private: the settings, what open makes and close
//    destroys, the steps of open, close, commit and recovery, the lock layer's
//    wiring, and the storage surface (object access by id, the index roots,
//    the mapped image, its allocator and header, the attached tables), which
//    is the private base dbStorage (storage.h). The engine's own modules reach
//    that through dbStorageOf (engine/storage_access.h, included by
//    engine/*.cpp only). dbDatabaseTestAccess (tests/support) is the one
//    friend outside engine/, for tests that look at an image's internals.
//
// Invariants
//  - isOpen() is true from a successful open to close; while it is false the
//    image pointers (baseAddress, header, allocator, file, monitor) are null.
//  - Every change of the image runs under the calling thread's exclusive lock
//    (beginTransaction) and lands in the working root; commit makes it the
//    committed one, rollback or a failed commit gives it up.
//  - One database object per file in a process: a second open of the same
//    file is refused while the first is open.
//
// Every engine error passes through reportError, which callers may replace:
//  - NoError returns at once;
//  - DatabaseOpenError prints "%s\n" to standard error and returns, and the
//    open that reported it returns false;
//  - InconsistentInverseReference while no table descriptor is registered
//    does the same;
//  - every other code throws dbException.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/error.h"
#include "engine/file_header.h"
#include "engine/storage.h"

class dbAnyCursor;
class dbAnyReference;
class dbDatabaseThreadContext;
class dbTransactionHooks;
class dbTransactionLocks;
class dbFieldDescriptor;
class dbFile;
class dbFileCheck;
class dbIndexStorageHooks;
class dbNamedObjects;
class dbOpenJournal;
class dbQuery;
class dbSpaceAllocator;
class dbStorageHooks;
class dbTableDescriptor;
struct dbSharedMonitor;

// Why the last open of a database object answered false, in terms a program
// can tell its user: the file is damaged (the engine refused its contents),
// the system refused access to the file or its folder, the header names
// another file format (another mode word), the header names a format version
// newer than this engine's, the file is open (in another process, or by
// another database object) in an access type that cannot share it with this
// one's (named_objects.h), the file has no room for what the open must write
// (a table's records converted to its new layout; dbIsFileFull), or anything
// else.
enum class dbOpenProblem : uint8_t {
    none,
    damagedFile,
    accessDenied,
    otherFormat,
    newerVersion,
    inUse,
    fileFull,
    other
};

class dbDatabase : private dbStorage {
public:
    // Access types (storage.h): what this process may do with the file, and
    // whether other processes may change it while this one reads.
    using dbAccessType = dbStorage::dbAccessType;
    static constexpr dbAccessType accessReadOnly = dbStorage::accessReadOnly;
    static constexpr dbAccessType accessReadWrite = dbStorage::accessReadWrite;
    static constexpr dbAccessType accessConcurrentRead = dbStorage::accessConcurrentRead;
    static constexpr dbAccessType accessConcurrentUpdate = dbStorage::accessConcurrentUpdate;
    static constexpr size_t dbDefaultGrowthQuantum = 4 * 1024 * 1024;
    static constexpr int dbMaxThreads = 64;

    // Records the settings only; open attaches a file. initialFileSize 0 means
    // 1,048,576 bytes; threadCount 0 means one per processor, at most 64.
    explicit dbDatabase(dbAccessType access = accessReadWrite, size_t initialFileSize = 0,
                        size_t growthQuantum = dbDefaultGrowthQuantum, size_t initialIndexSize = dbFirstUserId,
                        int threadCount = 1);
    // Destroys what the constructor built; it does not close the database.
    virtual ~dbDatabase();

    dbDatabase(const dbDatabase&) = delete;
    dbDatabase& operator=(const dbDatabase&) = delete;

    // ---- errors (database_errors.cpp) ----
    // See the top of this file; a program may replace it to note reports.
    virtual void reportError(dbErrorCode code, const char* message = nullptr, int argument = 0);
    // The readable text of an error, at most bufferSize bytes with its NUL.
    virtual void formatError(char* buffer, size_t bufferSize, dbErrorCode code, const char* message, int argument);
    [[noreturn]] virtual void fatalStop();
    // A failed internal check (dbAssert): reports AssertionFailed with
    // "module:condition" and the line.
    void assertionFailed(const char* module, const char* condition, int line);

    // ---- opening and closing (database_open.cpp) ----
    // Attaches the object to its file and to the state shared with the other
    // processes of the same file; a null fileName means databaseName + ".kvx".
    // Every failure is reported (DatabaseOpenError, or the engine's own text
    // on standard error for an error thrown inside), undone, and answered
    // false with nothing held. Refused, changing nothing, while the file is
    // open (by a process alive) in an access type that cannot share it with
    // this object's (openProblem inUse; which types share: named_objects.h).
    bool open(const char* databaseName, const char* fileName = nullptr, uint32_t lockWaitTimeoutMs = 0xFFFFFFFFu,
              uint32_t commitDelaySec = 0);
    // Commits the calling thread's work and detaches; clears the file's dirty
    // flag only when this is the last process, no commit is under way and
    // this open reported no damage (a damaged file is left as it is, so that
    // a copy kept of it is the file as found).
    virtual void close();
    void closeIfOpened() {
        if (opened) close();
    }
    bool isOpen() const { return opened; }
    // The file the open attached, as it was named to open; null while closed.
    const char* filePath() const { return fileName; }
    // True while open and the file's name still names the file open attached
    // (it was neither removed nor replaced since).
    bool fileStillInPlace();
    // Why the open file is no longer the one open attached, as commits are
    // refused for it: 0 while it is (and while closed), ENOENT when its name
    // names no file any more (removed, or moved away), ESTALE when another
    // file was put at its name or written over it in place.
    int fileLostError();
    // Processes that have the database open, this one included; 0 when closed.
    int userCount();
    // Why the last open failed; none after a successful one.
    dbOpenProblem openProblem() const { return lastOpenProblem; }
    // True when the last open laid the file out new (a missing or empty file,
    // or one a crash left half laid out): it holds none of anybody's data.
    bool laidOutNew() const { return openLaidOut; }
    // Before open: schema loading may drop the stored columns of a changed
    // table that the program no longer declares.
    void setAllowColumnDrop(bool allow) { allowColumnDrop = allow; }
    // Starts the whole-file check that this open's first change needs on a
    // thread of its own, so that the change finds it made (file_check.h);
    // a change that comes first stops it and checks itself. Nothing unless
    // open and read-write, or when the open has checked already.
    void checkFileInBackground();
    // True once this open's whole-file check has an answer: the background
    // walk's (sound or damaged), or a pass made by a change or checkFileNow.
    bool fileCheckFinished();
    // True once the background walk found damage (it has reported it).
    bool fileCheckFoundDamage();
    // Makes that check now, unless this open has made it: takes the
    // background walk's answer, or walks (stopping a walk still under way).
    // Damage found is reported (DeletedObject), as the first change would
    // report it: a copy of the file (a backup) asks first, since a file whose
    // chains read short but agree with their counts reads as sound.
    // Read-write only, else nothing; begins the thread's transaction (a
    // shared lock) when none runs, which the caller ends.
    void checkFileNow();

    // ---- threads and transactions (database_transactions.cpp, commit.cpp) ----
    // Gives the calling thread its context (open does it for the opening
    // thread); detachThread: dbDetachFlags.
    void attachThread();
    void detachThread(int flags);
    // Takes the calling thread's lock: mode 0 shared, 1 exclusive, 2
    // exclusive for a file extension (dbLockMode). False when the file
    // another process grew could not be mapped (reported).
    bool beginTransaction(int mode);
    // True while the calling thread holds a lock of this open database: a
    // transaction of its own is running.
    bool inTransaction() const;
    // Makes the calling thread's changes the committed state and ends its
    // transaction; a commit that fails leaves the previous state.
    void commit();
    // Gives up the calling thread's changes and ends its transaction.
    void rollback();

    // ---- records (record_store.cpp, object_index.cpp) ----
    // Inserts a copy of the record into the table; ref, when not null, names it.
    void addRecord(dbTableDescriptor* table, dbAnyReference* ref, void* record);
    // True when the id names a live record in the state the calling thread's
    // transaction reads (a shared lock is taken when none is held): false for
    // the null id, a free id, an internal object, an id never handed out and
    // any id of a closed database.
    bool holdsRecord(oid_t id);
    // The attached descriptor that is this one or was cloned from it, or null.
    dbTableDescriptor* findTable(dbTableDescriptor* table);

private:
    friend class dbStorage;             // reaches its database (storage_access.h)
    friend struct dbEngineAccess;       // engine/*.cpp: the storage (storage_access.h)
    friend class dbDatabaseTestAccess;  // tests/support: an image's internals
    friend class dbFileCheck;           // the background check takes its own lock

    // Binds the lock layer's requests to this database (database_transactions.cpp).
    class LockHooks;

    // ---- settings, unchanged after construction ----
    const size_t initialFileSize;
    const size_t growthQuantum;
    const size_t initialIndexSize;
    const int threadCount;
    // A table with fewer rows is scanned by the calling thread alone.
    int32_t parallelScanThreshold = 1000;

    // ---- valid while open ----
    bool opened = false;
    char* databaseName = nullptr;  // owned copies
    char* fileName = nullptr;
    uint32_t lockWaitTimeoutMs = 0xFFFFFFFFu;
    uint32_t commitDelaySec = 0;
    int32_t clientId = 0;
    // What open makes and close destroys: the file object (`file` points at
    // it), the named objects shared with other processes (`monitor` is theirs)
    // and the allocator (`allocator`).
    std::unique_ptr<dbFile> ownedFile;
    std::unique_ptr<dbNamedObjects> namedObjects;
    std::unique_ptr<dbSpaceAllocator> ownedAllocator;
    // The index maintenance open puts in front of storageHooks unless index
    // hooks are there already (index_hooks.h).
    std::unique_ptr<dbIndexStorageHooks> ownedIndexHooks;
    std::optional<std::pair<uint64_t, uint64_t>> openFileKey;  // lock file's device, inode
    dbOpenProblem lastOpenProblem = dbOpenProblem::none;
    bool openLaidOut = false;
    // Set once this open reported damage (DeletedObject) or a failed internal
    // check (AssertionFailed), from any thread; close then leaves the file
    // dirty as it is.
    std::atomic<bool> damageReported{false};
    // The background check of this open, once started; stopped before close
    // gives up the image (file_check.h).
    std::unique_ptr<dbFileCheck> fileCheck;
    void stopFileCheck();

    // ---- the storage operations of the whole database (storage.h says what
    // they do; dbStorage forwards them here) ----
    void updateRecord(oid_t id, dbTableDescriptor* table, void* record);
    void removeRecord(dbTableDescriptor* table, oid_t id);
    void refreshCursors(oid_t id, bool removed);
    void selectByQuery(dbAnyCursor& cursor, dbQuery& query);

    // ---- steps of open and close (database_open.cpp) ----
    // Whatever it writes into an existing file from its first write on is
    // kept in the journal it starts (open_journal.h).
    void openFirst(std::unique_ptr<dbOpenJournal>& journal);
    void installIndexHooks();
    void bindMappedImage();
    void layOutNewFile(uint32_t indexCapacity);
    void undoOpen(bool counted);
    void detachImage();
    // One database object per file in a process: false when another object
    // of this process has the file open.
    bool registerOpenFile();
    void unregisterOpenFile();

    // ---- transactions and locks (database_transactions.cpp, transaction_locks.h) ----
    // Releases ctx's locks and resets its cursors; nothing when it holds none.
    void endTransaction(dbDatabaseThreadContext* ctx);
    // Ends the calling thread's transaction without writing.
    void releaseLocks();
    // Maps the file version the monitor names (another process grew the
    // file); on failure ends the thread's transaction and reports.
    bool remapIfExtended();
    // Maps the file version the monitor names. On failure, the code to report
    // (DatabaseOpenError or FileAccessError) with its message and system error number.
    // Any thread holding a lock of the database may call it (the background
    // check maps a file grown while the owner is idle): mappingMutex keeps
    // two from mapping at once; a thread that finds the current version
    // mapped takes no mutex. The image's base never moves (file.h).
    struct MappingFailure {
        dbErrorCode code;
        const char* message;
        int errorNumber;
    };
    bool mapCurrentVersion(MappingFailure& failure);
    std::mutex mappingMutex;
    // Inside the shared critical section, for the calling thread that has
    // just taken its lock: binds viewRoot (a writer first recovers what a
    // dead writer left when only a read-only process could see it die).
    void bindView();
    // Inside the shared critical section: a writer died or lost its lock with
    // changes of its own in the working root. A process that may write
    // recovers the working root at once; a read-only one only marks it
    // (monitor recoveryPending) for the next writer. Either way the
    // monitor's copy of currentRoot follows the header again.
    void discardUncommittedWork();
    // The lock layer while the database is open, else null.
    dbTransactionLocks* boundLocks() const;
    // Close and failed open: stops the delayed-commit thread, deletes the
    // thread contexts and unbinds the locks from the named objects.
    void closeTransactions();
    std::shared_ptr<dbTransactionHooks> transactionHooks;  // outlives the locks
    std::shared_ptr<dbTransactionLocks> transactionLocks;

    // ---- commit, rollback and recovery (commit.cpp, recovery.cpp) ----
    // Whether the mapped image is still the file this process opened: false
    // once its identity (file_header.h) differs from the one this process
    // first read there (another database file written over the open one, in
    // place), or its commit stamp went back from the one this process last
    // saw (an older copy of it written over it). Only a writer from outside
    // does either: commits of the other processes only count the stamp up,
    // and nothing changes the identity while the file is open. Once false,
    // false until the next open.
    bool checkOwnImage();
    // Why commits into the open file are refused: 0, or ENOENT (removed) or
    // ESTALE (replaced by another file, or written over in place); the
    // message to report in `message`.
    int lostFile(std::string& message);
    std::atomic<uint32_t> stampSeen{0};
    std::atomic<uint32_t> identitySeen[3] = {};  // the words of the identity first read
    std::atomic<bool> stampKnown{false};         // stampSeen and identitySeen read from this open's image
    std::atomic<bool> imageOverwritten{false};
    // The write phase of a commit; the thread holds the exclusive lock. When
    // it cannot finish (a full file, a failed flush) it abandons the
    // transaction and reports why.
    void commitTransaction();
    // Frees the committed versions of what the transaction changed (and,
    // when the working index grew, the committed index) in the working
    // bitmap; its bitmap copies may allocate, and so may fail as full.
    void freeOldVersions(oid_t committedSize, bool indexGrew);
    bool hasChangesToEnd(dbDatabaseThreadContext* ctx, bool forCommit);
    // Gives up a transaction whose changes could not be written: the working
    // root takes the committed state again; in an image written over from
    // outside nothing is written, the changes are only forgotten.
    void abandonTransaction();
    // Forgets what the running transaction changed (the dirty index pages,
    // the allocator's state, the modified flags) without touching the image.
    void forgetChanges();
    // Rebuilds the working root from the committed one; the file stays dirty.
    void recover();
    // Clears the in-place `next` link that an interrupted insert may have
    // written into a table's last record.
    void repairTableChains();
};

// Reports a failed internal condition of the engine as AssertionFailed through db.
#define dbAssert(db, condition)                                                  \
    do {                                                                         \
        if (!(condition)) (db)->assertionFailed(__FILE__, #condition, __LINE__); \
    } while (0)

// True while no table descriptor is registered in the process-wide chain. The
// descriptor module provides it; InconsistentInverseReference is printed rather
// than thrown then.
bool dbNoTableDescriptorRegistered();

// ---- dbStorage's way back to its database (storage.h): the storage operations
// that involve the whole database forward to dbDatabase's own. ----
inline dbDatabase* dbStorage::database() { return static_cast<dbDatabase*>(this); }
inline const dbDatabase* dbStorage::database() const { return static_cast<const dbDatabase*>(this); }

inline void dbStorage::reportError(dbErrorCode code, const char* message, int argument) {
    database()->reportError(code, message, argument);
}

inline void dbStorage::assertionFailed(const char* module, const char* condition, int line) {
    database()->assertionFailed(module, condition, line);
}

inline void dbStorage::updateRecord(oid_t id, dbTableDescriptor* table, void* record) {
    database()->updateRecord(id, table, record);
}
inline void dbStorage::removeRecord(dbTableDescriptor* table, oid_t id) { database()->removeRecord(table, id); }
inline void dbStorage::refreshCursors(oid_t id, bool removed) { database()->refreshCursors(id, removed); }
inline void dbStorage::selectByQuery(dbAnyCursor& cursor, dbQuery& query) { database()->selectByQuery(cursor, query); }
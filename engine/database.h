// dbDatabase: the engine's database object.
//
// Two parts:
//  - The public interface, for every caller outside engine/ (store/, the
//    program, tools, fuzz targets and tests that use the engine as the
//    program does): open and close, threads, transactions, inserting a record,
//    asking whether an id holds a record, errors. Cursors (cursor.h) select,
//    read, change and remove records; queries (query.h) say which.
//  - The engine's storage surface, after it: object access by id, the index
//    roots, the mapped image, its allocator and header, the attached tables.
//    It is public only because the engine's own modules (allocator, indexes,
//    cursors, queries, schema loading) reach it from helpers of their own;
//    nothing outside engine/ may use it.
//  - Everything else is private: the settings, what open makes and close
//    destroys, the steps of open, close, commit and recovery, and the lock
//    layer's wiring. dbDatabaseTestAccess (tests/support) is the one friend,
//    for tests that look at an image's internals.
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "engine/error.h"
#include "engine/file_header.h"

class dbAnyCursor;
class dbAnyReference;
class dbDatabaseThreadContext;
class dbTransactionHooks;
class dbTransactionLocks;
class dbFieldDescriptor;
class dbFile;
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
// the system refused access to the file or its folder, or anything else.
enum class dbOpenProblem : uint8_t { none, damagedFile, accessDenied, other };

class dbDatabase {
public:
    // Access types: what this process may do with the file, and whether other
    // processes may change it while this one reads.
    enum dbAccessType {
        accessReadOnly = 0,
        accessReadWrite = 1,
        accessConcurrentRead = 2,
        accessConcurrentUpdate = 3,
    };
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
    // false with nothing held.
    bool open(const char* databaseName, const char* fileName = nullptr, uint32_t lockWaitTimeoutMs = 0xFFFFFFFFu,
              uint32_t commitDelaySec = 0);
    // Commits the calling thread's work and detaches; clears the file's dirty
    // flag only when this is the last process and no commit is under way.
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

    // ======== the engine's storage surface: for engine/ only ========

    // ---- object ids and records (object_index.cpp, record_store.cpp) ----
    // Work on the working root (1 - currentRoot) of the mapped image; every
    // change runs under the calling thread's write lock (beginTransaction).

    // The record at an id; AssertionFailed for an id that was never handed
    // out, DeletedObject for a free id or an internal object, or a record that
    // does not lie wholly inside the file.
    dbRecord* getObject(oid_t id);
    // An internal object (index code only): no test of the entry.
    char* getInternalObject(oid_t id);
    // An internal object of the kind as index code reads it: DeletedObject
    // ("Database file was corrupted") unless the id is in use, of that kind and the
    // object lies inside the file.
    char* getInternalObject(oid_t id, uint32_t kind);
    // A writable version of an internal object (allocator.h), checked as
    // getInternalObject checks it first: an id of another kind would have a
    // smaller object copied and then written past.
    char* getWritableInternalObject(oid_t id, uint32_t kind);
    // The record at an id (table rows, chains): DeletedObject for an id out of
    // range, free or of an internal object, or a record header outside the
    // file. Its size is not tested: a writer calls it on space it has just
    // taken (getObject tests it).
    dbRecord* getRow(oid_t id);
    // The bytes of the record at an id whose key an index reads (the field
    // of that type at that offset, of that stored size; elementSize for an
    // array): DeletedObject unless the record lies inside the file and the key, a
    // text with its terminator or an array's elements, inside the record.
    const char* getKeyRecord(oid_t id, int32_t type, int32_t offset, size_t size, size_t elementSize = 0);
    // Reports a damaged file found while reading (DeletedObject, "Database file
    // was corrupted: " + what, with the id); never returns.
    [[noreturn]] void reportDamage(const char* what, oid_t id);
    // Before this open's first change (the allocator calls it first): every
    // committed record lies whole inside the file, clear of both index areas,
    // and is marked in use by the bitmap; else DeletedObject, and nothing changes.
    // Open checks every object but records only to their 12-byte headers: a
    // start that only reads touches no record it does not read. Reads check
    // each record they meet (getObject).
    void checkBeforeFirstChange();
    // A record that may be changed: a committed and unchanged one is first
    // copied to new space.
    dbRecord* writableRow(oid_t id);
    oid_t allocateId(oid_t count = 1);
    void freeId(oid_t id, oid_t count = 1);
    void freeInternalObject(oid_t id);
    // A new record of `size` bytes linked at the end of the table's chain.
    oid_t allocateRow(oid_t tableId, size_t size);
    void linkRecord(oid_t tableId, oid_t id, size_t size);
    // Gives the record a place of `size` bytes keeping its next and prev.
    dbRecord* resizeRecord(oid_t id, size_t size);

    void updateRecord(oid_t id, dbTableDescriptor* table, void* record);
    void removeRecord(dbTableDescriptor* table, oid_t id);
    void refreshCursors(oid_t id, bool removed);

    // ---- selects into cursors (cursor.cpp; the query executor) ----
    // The whole table: the cursor walks the table's record chain.
    void selectAll(dbAnyCursor& cursor);
    void selectByQuery(dbAnyCursor& cursor, dbQuery& query);

    // True when the object must be copied before it is changed: its id
    // existed at the last commit and both indexes still hold the same entry.
    bool isCommittedAndUnchanged(oid_t id) const;
    dbIndexRoot& workingRoot() const { return header->roots[viewRoot >= 0 ? viewRoot : 1 - header->currentRoot]; }
    dbIndexRoot& committedRoot() const { return header->roots[header->currentRoot]; }
    uint32_t* workingIndex() const { return reinterpret_cast<uint32_t*>(baseAddress + workingRoot().indexOffset); }
    // The root the holder of the exclusive lock changes (1 - currentRoot),
    // whatever this process's view: commit, rollback and recovery use it.
    dbIndexRoot& writerRoot() const { return header->roots[1 - header->currentRoot]; }
    uint32_t* writerIndex() const { return reinterpret_cast<uint32_t*>(baseAddress + writerRoot().indexOffset); }
    uint32_t* committedIndex() const { return reinterpret_cast<uint32_t*>(baseAddress + committedRoot().indexOffset); }

    // Inverse-reference maintenance leaves these records alone: the one being
    // updated and those being removed (innermost first).
    struct RemovalInProgress {
        oid_t id;
        RemovalInProgress* next;
    };
    oid_t updatedRecordId = 0;
    RemovalInProgress* removalsInProgress = nullptr;

    // ---- the image and the attached tables (set by open) ----
    dbFile* file = nullptr;
    dbSharedMonitor* monitor = nullptr;
    dbSpaceAllocator* allocator = nullptr;
    char* baseAddress = nullptr;
    dbFileHeader* header = nullptr;
    dbAccessType accessType = accessReadWrite;
    dbTableDescriptor* tables = nullptr;  // attached, linked by nextInDatabase
    // Attached tables by name: bucket = interned name address % tableHashSize,
    // linked by nextInBucket (schema_load.cpp binds them).
    static constexpr size_t tableHashSize = 1009;
    dbTableDescriptor* tableHash[tableHashSize] = {};
    // Index maintenance and cursor refresh; null: none (storage_hooks.h).
    dbStorageHooks* storageHooks = nullptr;
    // Schema loading may drop stored columns the program no longer declares.
    bool allowColumnDrop = false;
    // The calling thread's context, null when it has not attached.
    dbDatabaseThreadContext* threadContext() const;

private:
    friend class dbDatabaseTestAccess;  // tests/support: an image's internals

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
    bool objectsChecked = false;  // checkBeforeFirstChange, since this open
    // The root whose index this process's transactions read, and a writer
    // changes. It is bound when a thread takes its lock (bindView) and not
    // taken from the header on each access: a commit switches the header's
    // currentRoot and then rewrites the other root while readers of the
    // state it committed go on reading, so a reader must keep the root it
    // started with to the end of its transaction. -1 (an image without the
    // lock layer, or before the first transaction): the header's working root.
    int32_t viewRoot = -1;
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
    struct MappingFailure {
        dbErrorCode code;
        const char* message;
        int errorNumber;
    };
    bool mapCurrentVersion(MappingFailure& failure);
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
    // The write phase of a commit; the thread holds the exclusive lock.
    void commitTransaction();
    bool hasChangesToEnd(dbDatabaseThreadContext* ctx, bool forCommit);
    // Gives up a transaction whose changes could not be written: the working
    // root takes the committed state again.
    void abandonTransaction();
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

// Opening and closing a database: the settings of the database object, the
// start-up gate and the state shared with the other processes of one file
// (named_objects.h), laying out a new file or restoring an interrupted one,
// and the clean close.
//
// Invariants
//  - open either succeeds with `opened` set, or reports, undoes every step
//    (users count, client byte, allocator, file, shared segment, gate) and
//    answers false holding nothing. An engine error thrown inside (a failed
//    flush during layout, recovery or the schema load) is caught, printed to
//    standard error as the engine formats it, and undone the same way.
//  - Only the first opener (the start-up gate held, no other process alive)
//    lays out, checks and recovers the file. It checks that the committed
//    index, its shadow area, the bitmap pages and every committed object lie
//    inside the file and are marked in use before it trusts them; records
//    only to their headers, which needs no record read. Each process checks
//    the records whole, and the record chains, before its first change
//    (checkBeforeFirstChange; in the background once the program asks,
//    file_check.h).
//  - The file is marked clean at close only when this is the last process
//    and no commit is under way, after a flush; a clean file is one whose
//    committed state is wholly on disk. A file this open reported damage in
//    is not marked: close writes nothing into it, so that what is kept of it
//    (a copy beside a restored file) is the file as it was found.
//
// On disk: the header (layout, `fileSize` at recovery, `dirty` at close) and
// whatever layout and recovery write (file_layout.h, recovery.h).
//
// Callers: one thread at a time per database object; open and close are not
// called inside a transaction.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/allocator.h"
#include "engine/crash_points.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/file_check.h"
#include "engine/file_layout.h"
#include "engine/index_check.h"
#include "engine/index_hooks.h"
#include "engine/metatable.h"
#include "engine/monitor.h"
#include "engine/named_objects.h"
#include "engine/open_hooks.h"
#include "engine/open_journal.h"
#include "engine/record_chains_check.h"
#include "engine/schema_load.h"
#include "engine/table_descriptor.h"
#include "engine/thread.h"
#include "engine/transaction_locks.h"

dbOpenHooks dbOpenHookTable;

namespace {

int normalThreadCount(int requested) {
    int n = requested == 0 ? dbProcessorCount() : requested;
    if (n < 1) n = 1;
    return n > dbDatabase::dbMaxThreads ? dbDatabase::dbMaxThreads : n;
}

char* copyText(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = new char[n];
    memcpy(copy, text, n);
    return copy;
}

bool isReadOnly(dbDatabase::dbAccessType type) {
    return type == dbDatabase::accessReadOnly || type == dbDatabase::accessConcurrentRead;
}

// Thrown by the steps of open for a DatabaseOpenError failure; open reports it. A
// system error number, when not 0, adds the system's text to the message.
struct OpenFailure {
    const char* message;
    int errorNumber = 0;
};

// What the failure of an open tells the user: errno values of a refused
// access, and the engine's own text for a file whose contents it refused.
dbOpenProblem openProblemOf(const char* message, int errorNumber) {
    if (errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS) return dbOpenProblem::accessDenied;
    constexpr std::string_view damaged = "Database file was corrupted";
    if (message != nullptr && std::string_view(message).starts_with(damaged)) return dbOpenProblem::damagedFile;
    if (message != nullptr && std::string_view(message) == "Incompatible database mode")
        return dbOpenProblem::otherFormat;
    if (message != nullptr && std::string_view(message) == dbNewerVersionMessage) return dbOpenProblem::newerVersion;
    return dbOpenProblem::other;
}

// The message of attach's answer when another process's open of the file
// (or of a file under its name) keeps this one out; null for any other answer.
const char* inUseRefusal(int attachAnswer) {
    switch (attachAnswer) {
        case dbNamedObjects::accessTypeRefused:
            return "Database file is already open in an access type that cannot share it";
        case dbFileBinding::openThroughAnotherName: return "Database file is already open through another name";
        case dbFileBinding::nameOfAnotherOpenFile:
            return "Database file was replaced or removed while another process has the old file open";
    }
    return nullptr;
}

std::string withSystemText(const char* message, int errorNumber) {
    if (errorNumber == 0) return message;
    char text[256];
    return std::string(message) + ": " + systemErrorText(errorNumber, text, sizeof text);
}

// The files this process has open, by the identity of their lock file: a
// second database object on one of them would take the file's locks as
// another process and wait for this one's own transaction for ever.
// Entries name the process too: a forked child inherits the set but is a
// process of its own. Never destroyed: a database object of static storage
// (the program's global one) leaves it in its destructor at exit, which may
// run after this file's statics are gone.
struct OpenFiles {
    std::mutex mutex;
    std::set<std::tuple<pid_t, uint64_t, uint64_t>> keys;
};
OpenFiles& openFiles() {
    static OpenFiles* const files = new OpenFiles;
    return *files;
}

bool inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// Whether two byte ranges share no byte.
bool apart(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) { return a + aSize <= b || b + bSize <= a; }

constexpr const char* outsideProblem = "Database file was corrupted: index or object lies beyond the end of the file";
constexpr const char* headerAreaProblem = "Database file was corrupted: index or object lies inside the file's header";
constexpr const char* unmarkedProblem = "Database file was corrupted: space in use is marked free";

// Null when the root's index (and the shadow area commit and recovery give
// the other root) lie aligned inside the file past its header area, it
// counts the reserved ids and no more than its capacity, and its free chain
// starts at a free entry; else what is wrong.
const char* rootIndexProblem(const char* base, uint64_t fileSize, const dbIndexRoot& root) {
    if (root.indexOffset < dbHeaderAreaSize || root.shadowIndexOffset < dbHeaderAreaSize) return headerAreaProblem;
    if (root.idsUsed < dbFirstUserId || root.idsUsed > root.indexCapacity || root.idsUsed > root.shadowIndexCapacity ||
        root.freeIdHead >= root.idsUsed || root.indexOffset % sizeof(uint32_t) != 0 ||
        root.shadowIndexOffset % sizeof(uint32_t) != 0 ||
        !inside(root.indexOffset, uint64_t(root.indexCapacity) * 4, fileSize) ||
        !inside(root.shadowIndexOffset, uint64_t(root.shadowIndexCapacity) * 4, fileSize)) {
        return outsideProblem;
    }
    const auto* entries = reinterpret_cast<const uint32_t*>(base + root.indexOffset);
    const bool chainStarts =
        root.freeIdHead == 0 || (root.freeIdHead >= dbFirstUserId && (entries[root.freeIdHead] & dbFreeHandleMarker));
    return chainStarts ? nullptr : outsideProblem;
}

// Whether the bitmap whose pages the index `bitmap` names marks every quantum
// of [offset, offset + size). The pages were checked to lie inside the file.
bool marked(const char* base, const uint32_t* bitmap, uint64_t offset, uint64_t size) {
    uint64_t q = offset / dbAllocationQuantum;
    const uint64_t end = (offset + size + dbAllocationQuantum - 1) / dbAllocationQuantum;
    while (q < end) {
        const uint32_t entry = bitmap[dbBitmapId + q / dbBitsPerPage];
        if (entry & dbFreeHandleMarker) return false;
        const auto* bits = reinterpret_cast<const uint8_t*>(base + (entry & ~dbInternalObjectMarker));
        const uint64_t pageEnd = std::min(end, (q / dbBitsPerPage + 1) * dbBitsPerPage);
        for (; q < pageEnd; q++) {
            const uint32_t bit = uint32_t(q % dbBitsPerPage);
            if (bit % 8 == 0 && q + 8 <= pageEnd) {
                if (bits[bit / 8] != 0xFF) return false;
                q += 7;
            } else if (!(bits[bit / 8] & (1u << (bit % 8)))) {
                return false;
            }
        }
    }
    return true;
}

// marked(base, bitmap, offset, 1): the bit of the quantum at offset.
inline bool markedQuantum(const char* base, const uint32_t* bitmap, uint64_t offset) {
    const uint64_t q = offset / dbAllocationQuantum;
    const uint32_t entry = bitmap[dbBitmapId + q / dbBitsPerPage];
    if (entry & dbFreeHandleMarker) return false;
    const auto* bits = reinterpret_cast<const uint8_t*>(base + (entry & ~dbInternalObjectMarker));
    const uint32_t bit = uint32_t(q % dbBitsPerPage);
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

// What the walk over a root's objects reads of a record.
enum class RecordExtent {
    header,  // its 12-byte header only: no record is touched
    whole,   // the size its header gives
};

// Null when every entry the root uses names an object inside the file, clear
// of both index areas (recovery and rollback write the shadow area whole, a
// transaction the index) and marked in use by the bitmap the index `bitmap`
// names (space the allocator takes for free is handed out again and written
// over), and bitmap ids hold pages or exactly the free marker (the allocator
// takes any other entry there for a page); else what is wrong. `bitmap` is
// the root's own index or one equal to it over the bitmap ids, so its pages
// are checked before any other object is looked up in them. Records are
// checked to `extent`.
const char* objectsProblem(const char* base, uint64_t fileSize, const dbIndexRoot& root, const uint32_t* bitmap,
                           RecordExtent extent, const std::atomic<bool>* stop = nullptr) {
    const auto* entries = reinterpret_cast<const uint32_t*>(base + root.indexOffset);
    const auto problem = [&](oid_t id) -> const char* {
        const uint32_t entry = entries[id];
        const bool bitmapPage = id >= dbBitmapId && id < dbFirstUserId;
        if (entry & dbFreeHandleMarker) return !bitmapPage || entry == dbFreeHandleMarker ? nullptr : outsideProblem;
        if (id == dbMetatableId && entry == 0) return nullptr;  // laid out without tables
        const uint32_t kind = entry & dbInternalObjectMarker;
        const uint64_t offset = entry & ~dbInternalObjectMarker;
        if (offset < dbHeaderAreaSize) return headerAreaProblem;
        if (bitmapPage && kind != dbPageObject) return outsideProblem;
        uint64_t size = dbInternalObjectSize[kind];
        if (kind == dbRecordObject) {
            size = sizeof(dbRecord);
            if (extent == RecordExtent::whole) {
                if (!inside(offset, sizeof(dbRecord), fileSize)) return outsideProblem;
                size = reinterpret_cast<const dbRecord*>(base + offset)->size;
                if (size < sizeof(dbRecord)) return outsideProblem;
            }
        }
        if (!inside(offset, size, fileSize) ||
            !apart(offset, size, root.indexOffset, uint64_t(root.indexCapacity) * 4) ||
            !apart(offset, size, root.shadowIndexOffset, uint64_t(root.shadowIndexCapacity) * 4)) {
            return outsideProblem;
        }
        if (bitmapPage) return nullptr;
        // A record's header is one quantum (offsets are multiples of the
        // quantum): one bit, the most of what open tests.
        const bool inUse =
            size <= dbAllocationQuantum ? markedQuantum(base, bitmap, offset) : marked(base, bitmap, offset, size);
        return inUse ? nullptr : unmarkedProblem;
    };
    // The bitmap pages first: every other object is looked up in them.
    for (oid_t id = dbBitmapId; id < dbFirstUserId; id++) {
        if (const char* p = problem(id)) return p;
    }
    for (oid_t id = dbFirstUserId; id < root.idsUsed; id++) {
        if (const char* p = problem(id)) return p;
        if (id % 65536 == 0 && stop != nullptr && stop->load(std::memory_order_relaxed)) return dbWalkStopped;
    }
    if (const char* p = problem(dbMetatableId)) return p;
    // A bitmap page lies in space its own bitmap marks.
    for (oid_t id = dbBitmapId; id < dbFirstUserId; id++) {
        const uint32_t entry = entries[id];
        if (!(entry & dbFreeHandleMarker) &&
            !marked(base, bitmap, entry & ~dbInternalObjectMarker, dbInternalObjectSize[dbPageObject])) {
            return unmarkedProblem;
        }
    }
    return nullptr;
}

// What keeps the state of an initialized file from being read: the committed
// root, and for a clean file also the working root, which the first
// transaction uses as it stands (recovery rebuilds a dirty file's from the
// committed one). Null when both are usable.
const char* committedStateProblem(const char* base, uint64_t fileSize) {
    const auto* h = reinterpret_cast<const dbFileHeader*>(base);
    const dbIndexRoot& committed = h->roots[h->currentRoot];
    const dbIndexRoot& working = h->roots[1 - h->currentRoot];
    if (const char* problem = rootIndexProblem(base, fileSize, committed)) return problem;
    if (h->dirty == 0) {
        if (const char* problem = rootIndexProblem(base, fileSize, working)) return problem;
        // Space counted as used never reaches past a clean file's end: the
        // growth that takes it comes first, and recovery takes back what a
        // crash cut off. A dirty file is recovered instead.
        if (h->used > fileSize) return "Database file was corrupted: space in use reaches beyond the end of the file";
    }
    // Rollback and recovery make the committed root's shadow area the working
    // index; a transaction writes the working index. Sharing bytes with the
    // committed index, either would change the committed state in place.
    // Between transactions each root's shadow area is the other's index.
    if (!apart(committed.indexOffset, uint64_t(committed.indexCapacity) * 4, committed.shadowIndexOffset,
               uint64_t(committed.shadowIndexCapacity) * 4)) {
        return "Database file was corrupted: the two object indexes overlap";
    }
    if (h->dirty == 0 &&
        (working.indexOffset != committed.shadowIndexOffset || working.indexCapacity != committed.shadowIndexCapacity ||
         working.shadowIndexOffset != committed.indexOffset ||
         working.shadowIndexCapacity != committed.indexCapacity)) {
        return "Database file was corrupted: the two object indexes do not pair";
    }
    // A clean file's two indexes are equal: commit copies every index page it
    // changed into the other root before the file is marked clean, and the
    // first transaction starts from an empty dirty-page map. An entry the
    // working index holds apart from the committed one would be taken for a
    // private copy and written in place; a bitmap page entry so damaged has
    // had the allocator hand out the header as free space. (Id 0 names no
    // object and is never written.) Equal, the working root's objects are the
    // committed root's, checked below.
    if (h->dirty == 0) {
        const auto* c = reinterpret_cast<const uint32_t*>(base + committed.indexOffset);
        const auto* w = reinterpret_cast<const uint32_t*>(base + working.indexOffset);
        if (working.idsUsed != committed.idsUsed || working.freeIdHead != committed.freeIdHead ||
            memcmp(c + 1, w + 1, (size_t(committed.idsUsed) - 1) * sizeof(uint32_t)) != 0) {
            return "Database file was corrupted: the two object indexes differ";
        }
    }
    // The allocator works with the working root's bitmap pages, which are
    // the committed root's: a clean file's indexes are equal, and recovery
    // gives a dirty file's working root the committed ones. Records are
    // checked to their headers here, whole before the first change (see
    // dbDatabase::checkBeforeFirstChange).
    const auto* bitmap = reinterpret_cast<const uint32_t*>(base + committed.indexOffset);
    if (const char* problem = objectsProblem(base, fileSize, committed, bitmap, RecordExtent::header)) {
        return problem;
    }
    if (!marked(base, bitmap, 0, dbHeaderAreaSize) ||
        !marked(base, bitmap, committed.indexOffset, uint64_t(committed.indexCapacity) * 4) ||
        !marked(base, bitmap, committed.shadowIndexOffset, uint64_t(committed.shadowIndexCapacity) * 4)) {
        return unmarkedProblem;
    }
    return nullptr;
}

}  // namespace

namespace {

// Null when no two bitmap pages of the index share a byte: the allocator
// would mark space through one page and find it free through the other.
// (Each page was checked to lie inside the file.)
const char* bitmapPagesProblem(const uint32_t* index) {
    std::vector<uint32_t> offsets;
    for (oid_t id = dbBitmapId; id < dbFirstUserId; id++) {
        if (!(index[id] & dbFreeHandleMarker)) offsets.push_back(index[id] & ~dbInternalObjectMarker);
    }
    std::sort(offsets.begin(), offsets.end());
    for (size_t i = 1; i < offsets.size(); i++) {
        if (offsets[i] - offsets[i - 1] < dbPageSize) return "Database file was corrupted: two bitmap pages overlap";
    }
    return nullptr;
}

}  // namespace

const char* dbCommittedFileProblem(const char* base, uint64_t fileSize, const std::vector<dbTableLayout>& layouts,
                                   const std::atomic<bool>* stop) {
    const auto* h = reinterpret_cast<const dbFileHeader*>(base);
    const dbIndexRoot& committed = h->roots[h->currentRoot];
    if (const char* problem = rootIndexProblem(base, fileSize, committed)) return problem;
    const auto* index = reinterpret_cast<const uint32_t*>(base + committed.indexOffset);
    if (const char* problem = objectsProblem(base, fileSize, committed, index, RecordExtent::whole, stop)) {
        return problem;
    }
    if (const char* problem = bitmapPagesProblem(index)) return problem;
    dbRecordChains chains(base, committed, layouts, stop);
    if (const char* problem = chains.problem()) return problem;
    return dbIndexesProblem(base, committed, layouts, chains, stop);
}

void dbDatabase::checkFileInBackground() {
    if (!opened || objectsChecked || accessType != accessReadWrite) return;
    if (fileCheck == nullptr) fileCheck = std::make_unique<dbFileCheck>(*this);
    fileCheck->start();
}

bool dbDatabase::fileCheckFinished() { return objectsChecked || (fileCheck != nullptr && fileCheck->finished()); }

bool dbDatabase::fileCheckFoundDamage() { return fileCheck != nullptr && fileCheck->foundDamage(); }

void dbDatabase::checkFileNow() {
    if (!opened || objectsChecked || accessType != accessReadWrite) return;
    // Under the thread's lock no writer switches the committed root the walk reads.
    beginTransaction(dbSharedLock);
    checkBeforeFirstChange();
}

void dbDatabase::stopFileCheck() { fileCheck.reset(); }

dbDatabase::dbDatabase(dbAccessType access, size_t initialSize, size_t quantum, size_t indexSize, int threads)
    : dbStorage(access),
      initialFileSize(initialSize),
      growthQuantum(quantum),
      initialIndexSize(indexSize),
      threadCount(normalThreadCount(threads)) {}

dbDatabase::~dbDatabase() {
    // The delayed-commit thread, the background check and the thread
    // contexts use the named objects and the image, which are members
    // destroyed before the lock layer: stop them first.
    stopFileCheck();
    closeTransactions();
    unregisterOpenFile();
    delete[] databaseName;
    delete[] fileName;
}

// Every open keeps the declared indexes: the schema load makes and drops
// them, the record operations keep them in step with the records. Hooks a
// caller installed before are kept.
void dbDatabase::installIndexHooks() {
    if (dbSchemaIndexHooksOf() == nullptr) dbInstallIndexSchemaHooks();
    if (dynamic_cast<dbIndexStorageHooks*>(storageHooks) != nullptr) return;
    if (ownedIndexHooks == nullptr) ownedIndexHooks = std::make_unique<dbIndexStorageHooks>();
    dbInstallIndexHooks(*this, *ownedIndexHooks);
}

dbTableDescriptor* dbDatabase::findTable(dbTableDescriptor* table) { return dbFindAttachedTable(*this, table); }

bool dbDatabase::fileStillInPlace() { return opened && file != nullptr && fileLostError() == 0; }

int dbDatabase::fileLostError() {
    if (!opened || file == nullptr) return 0;
    std::string message;
    return lostFile(message);
}

int dbDatabase::userCount() {
    if (!opened) return 0;
    dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
    return monitor->users;
}

bool dbDatabase::open(const char* name, const char* path, uint32_t timeoutMs, uint32_t delaySec) {
    openLaidOut = false;
    lastOpenProblem = dbOpenProblem::other;
    if (opened) {
        reportError(dbErrorCode::DatabaseOpenError, "Database is already opened");
        return false;
    }
    if (name == nullptr) {
        reportError(dbErrorCode::DatabaseOpenError, "Database name is missing");
        return false;
    }
    if (path != nullptr && *path == '\0') {
        reportError(dbErrorCode::DatabaseOpenError, "Failed to create database file: the file name is empty");
        return false;
    }
    lockWaitTimeoutMs = timeoutMs;
    commitDelaySec = 0;
    delete[] databaseName;
    delete[] fileName;
    databaseName = copyText(name);
    if (path != nullptr) {
        fileName = copyText(path);
    } else {
        size_t n = strlen(name) + 5;
        fileName = new char[n];
        snprintf(fileName, n, "%s.kvx", name);
    }

    namedObjects = std::make_unique<dbNamedObjects>();
    dbOpenerRole role = dbOpenerRole::failed;
    if (int rc = namedObjects->attach(fileName, accessType, role); rc != 0) {
        namedObjects.reset();
        if (const char* refusal = inUseRefusal(rc)) {
            lastOpenProblem = dbOpenProblem::inUse;
            reportError(dbErrorCode::DatabaseOpenError, refusal);
            return false;
        }
        // The lock file is the first file open creates: a missing folder or
        // permission shows there.
        const std::string what =
            rc == EPROTO ? withSystemText("Failed to start database initialization", rc)
                         : withSystemText(
                               ("Failed to create database lock file " + std::string(fileName) + ".lock").c_str(), rc);
        lastOpenProblem = openProblemOf(nullptr, rc);
        reportError(dbErrorCode::DatabaseOpenError, what.c_str());
        return false;
    }
    if (!registerOpenFile()) {
        namedObjects.reset();
        reportError(dbErrorCode::DatabaseOpenError, "Database file is already opened by this process");
        return false;
    }
    const bool first = role == dbOpenerRole::first;
    monitor = namedObjects->monitor();
    objectsChecked = false;
    stampKnown = false;
    imageOverwritten = false;
    damageReported = false;
    bool counted = false;
    std::unique_ptr<dbOpenJournal> journal;
    // A failed open leaves an existing file as it found it.
    auto putBack = [&] {
        if (journal == nullptr) return;
        journal->restore();
        file->flush();
        // Growth is cut off before the start-up gate opens: no other process
        // has mapped it.
        if (file->getSize() > journal->sizeAtStart() && truncate(fileName, off_t(journal->sizeAtStart())) != 0) {
            fprintf(stderr, "Failed to cut the database file back to its size\n");
        }
    };
    try {
        ownedFile = std::make_unique<dbFile>();
        file = ownedFile.get();
        ownedAllocator = std::make_unique<dbSpaceAllocator>(*this, *file, *monitor, growthQuantum,
                                                            isReadOnly(accessType), databaseName);
        allocator = ownedAllocator.get();
        installIndexHooks();
        attachThread();
        if (first) {
            openFirst(journal);
        } else {
            // Mapped at the first transaction, at the size the monitor names.
            allocator->setMappingVersion(0);
        }
        // users + 1 and this process's client id, its byte in the lock file
        // held so that the others can tell when it dies.
        if (transactionLocks->joinClients(clientId) != 0) {
            throw OpenFailure{"Failed to initialize database monitor"};
        }
        counted = true;
        opened = true;  // the schema load runs transactions
        auto loadSchema = dbOpenHookTable.loadSchema ? dbOpenHookTable.loadSchema : &dbLoadSchema;
        if (!loadSchema(*this, first)) throw OpenFailure{nullptr};
        if (journal != nullptr) {
            allocator->journal = nullptr;
            journal.reset();
        }
        if (first) namedObjects->finishFirstOpen();
        if (delaySec != 0) {
            commitDelaySec = delaySec;
            transactionLocks->startDelayedCommitThread(delaySec);
        }
        lastOpenProblem = dbOpenProblem::none;
        return true;
    } catch (const OpenFailure& failure) {
        putBack();
        undoOpen(counted);
        lastOpenProblem = openProblemOf(failure.message, failure.errorNumber);
        if (failure.message != nullptr) {
            reportError(dbErrorCode::DatabaseOpenError, withSystemText(failure.message, failure.errorNumber).c_str());
        }
    } catch (const dbException& e) {
        char text[512];
        formatError(text, sizeof text, e.code(), e.getMessage(), e.argument);
        putBack();
        undoOpen(counted);
        lastOpenProblem = openProblemOf(e.getMessage(), e.code() == dbErrorCode::FileAccessError ? e.argument : 0);
        // Whatever the open meets while it reads the file's own structures
        // (an object that is not there, a failed internal check) is the
        // file's damage: nothing else feeds them.
        if (e.code() == dbErrorCode::DeletedObject || e.code() == dbErrorCode::AssertionFailed) {
            lastOpenProblem = dbOpenProblem::damagedFile;
        }
        if (dbIsFileFull(e)) lastOpenProblem = dbOpenProblem::fileFull;
        fprintf(stderr, "%s\n", text);
    }
    return false;
}

void dbDatabase::openFirst(std::unique_ptr<dbOpenJournal>& journal) {
    const bool readOnly = isReadOnly(accessType);
    const dbFileGeometry geometry = dbNewFileGeometry(initialFileSize, initialIndexSize);
    char mappingName[512];
    snprintf(mappingName, sizeof mappingName, "%s.%d", databaseName, 1);
    allocator->setMappingVersion(1);
    if (int rc = file->open(fileName, mappingName, readOnly ? dbFile::read_only : 0, geometry.fileSize); rc != 0) {
        throw OpenFailure{"Failed to create database file", rc};
    }
    bindMappedImage();
    const uint64_t size = file->getSize();
    // A writable empty file has been given its new size already, so a short
    // one was cut by something other than the layout.
    if (size < sizeof(dbFileHeader)) {
        if (size == 0 && readOnly) throw OpenFailure{"Can not open uninitialized file in read only mode"};
        throw OpenFailure{"Database file was corrupted: file is shorter than its header"};
    }
    if (uint32_t(header->currentRoot) > 1) {
        throw OpenFailure{"Database file was corrupted: invalid root index"};
    }
    if (header->initialized == 1) {
        if (const char* problem = dbHeaderProblem(*header, size)) {
            // The dirty read-only case is told apart below; the header check
            // passes a dirty file.
            throw OpenFailure{problem};
        }
        if (header->dirty && readOnly) {
            throw OpenFailure{"Can not open dirty file in read only mode"};
        }
        if (const char* problem = committedStateProblem(baseAddress, size)) {
            throw OpenFailure{problem};
        }
        monitor->currentRoot = header->currentRoot;
        monitor->fileSize = int32_t(size);
        // From the first write on (recovery, the schema load) whatever the
        // open changes is kept, until it has succeeded. An open that may not
        // write changes nothing (its image is mapped read-only and a dirty
        // file was refused above): it keeps nothing and puts nothing back.
        if (readOnly) return;
        journal = std::make_unique<dbOpenJournal>(baseAddress, size);
        allocator->journal = journal.get();
        // A file from before the identity gets one now, while no other
        // process has it open (the journal keeps the header area).
        if (dbReadFileIdentity(baseAddress).isZero()) dbWriteFileIdentity(baseAddress, dbNewFileIdentity());
        if (header->dirty) recover();
        return;
    }
    if (header->initialized != 0) {
        throw OpenFailure{"Database file was corrupted: invalid initialized flag"};
    }
    // One flipped bit turns `initialized` from 1 to 0, and a zeroed start of
    // the file zeroes the header: the header cannot tell a half laid-out file
    // from damage. Only a file that holds nothing a new file does not is laid
    // out again; anything more may be somebody's data, and is damage to an
    // open of any access type.
    if (size > geometry.fileSize || header->roots[header->currentRoot].idsUsed > dbFirstUserId ||
        !dbHoldsOnlyLayout(baseAddress, size, geometry, dbMetatableRowSize)) {
        throw OpenFailure{"Database file was corrupted: uninitialized file holds data"};
    }
    if (readOnly) throw OpenFailure{"Can not open uninitialized file in read only mode"};
    if (size < geometry.fileSize) {
        // A file cut short (or left short by a crash) is given its full size
        // before anything is laid out in it.
        if (int rc = file->setSize(geometry.fileSize, mappingName); rc != 0) {
            throw OpenFailure{"Failed to create database file", rc};
        }
        bindMappedImage();
    }
    objectsChecked = true;  // a new file holds no object to check
    layOutNewFile(geometry.indexCapacity);
    openLaidOut = true;
    monitor->currentRoot = 0;
    monitor->fileSize = int32_t(file->getSize());
}

bool dbDatabase::registerOpenFile() {
    uint64_t device = 0, inode = 0;
    if (namedObjects->fileIdentity(device, inode) != 0) return false;
    OpenFiles& files = openFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    if (!files.keys.emplace(getpid(), device, inode).second) return false;
    openFileKey = {device, inode};
    return true;
}

void dbDatabase::unregisterOpenFile() {
    if (!openFileKey) return;
    OpenFiles& files = openFiles();
    std::lock_guard<std::mutex> guard(files.mutex);
    files.keys.erase({getpid(), openFileKey->first, openFileKey->second});
    openFileKey.reset();
}

void dbDatabase::bindMappedImage() {
    baseAddress = static_cast<char*>(file->getBase());
    header = reinterpret_cast<dbFileHeader*>(baseAddress);
}

void dbDatabase::layOutNewFile(uint32_t indexCapacity) {
    if (!dbBeginLayout(baseAddress, file->getSize(), indexCapacity)) {
        throw OpenFailure{"Failed to create database file"};
    }
    // Index 0 is written in place: for the layout root 1 stands as the
    // committed root with no ids, so nothing is copied on write, and the
    // table of tables lands in index 0 beside the bitmap pages.
    header->currentRoot = 1;
    header->roots[1].idsUsed = 0;
    auto createMetatable = dbOpenHookTable.createMetatable ? dbOpenHookTable.createMetatable : &dbCreateMetatable;
    createMetatable(*this);
    header->currentRoot = 0;
    header->roots[1].idsUsed = header->roots[0].idsUsed;
    header->roots[1].freeIdHead = header->roots[0].freeIdHead;
    for (int32_t& word : monitor->dirtyPageMap) word = 0;
    allocator->reset();
    allocator->clearModified();
    dbCrashPoint("layout.beforeFinish");
    if (int rc = dbFinishLayout(*file); rc != 0) {
        reportError(dbErrorCode::FileAccessError, "Failed to flush database file", rc);
    }
}

void dbDatabase::undoOpen(bool counted) {
    stopFileCheck();
    opened = false;
    if (counted) transactionLocks->leaveClients();
    detachThread(dbDestroyContextOnDetach);
    detachImage();
}

void dbDatabase::detachImage() {
    closeTransactions();
    ownedAllocator.reset();
    allocator = nullptr;
    if (ownedFile) ownedFile->close();
    ownedFile.reset();
    file = nullptr;
    baseAddress = nullptr;
    header = nullptr;
    viewRoot = -1;
    monitor = nullptr;
    unregisterOpenFile();
    namedObjects.reset();  // closes the lock file: gate, presence and client go
    clientId = 0;
}

void dbDatabase::close() {
    if (!opened) return;
    detachThread(dbCommitOnDetach | dbDestroyContextOnDetach);
    // After this thread's lock is given up (the walk may wait for it), before
    // this client's locks go and the image is unmapped.
    stopFileCheck();
    transactionLocks->leaveClients();  // users - 1
    {
        std::unique_ptr<dbSharedCriticalSectionLock> mutator;
        if (accessType == accessConcurrentUpdate) {
            mutator = std::make_unique<dbSharedCriticalSectionLock>(namedObjects->mutatorCriticalSection());
        }
        dbSharedCriticalSectionLock cs(namedObjects->criticalSection());
        opened = false;
        // Clean only when nobody can be between a downgrade and a root
        // switch: no commit under way, no writer, and no other process.
        const bool lastUser = monitor->users == 0 && !namedObjects->otherProcessesPresent();
        if (header != nullptr && header->dirty && !isReadOnly(accessType) && monitor->nWriters == 0 &&
            monitor->commitActive == 0 && lastUser && !damageReported && checkOwnImage() && file->flush() == 0) {
            header->dirty = 0;
            file->flush();
        }
    }
    dbDetachTables(*this);
    detachImage();
}

/*
 * Builds a working database in one process by wiring its parts together directly. The constructor
 * lays out the file, hands file, allocator and monitor to the database's storage, and writes the
 * first table row. That row must exist before attach(), which allocates further rows under its id.
 * The constructor ends in checkpoint(), while attach() leaves its write transaction open until the
 * next checkpoint(). The destructor detaches the tables and drops the allocator before closing the
 * file it refers to.
 */
#include "tests/engine/storage_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/file_layout.h"
#include "tests/support/database_test_access.h"

TestStorage::TestStorage(uint64_t initialIndexSize) : monitor(std::make_unique<dbSharedMonitor>()) {
    const dbFileGeometry geometry = dbNewFileGeometry(0, initialIndexSize);
    // The chain stops at the first step that fails. Aborting is needed because everything below
    // works through the file's mapped base.
    if (file.open(dir.file("Records.kvx").c_str(), "Records.1", 0, geometry.fileSize) != 0 ||
        !dbBeginLayout(static_cast<char*>(file.getBase()), file.getSize(), geometry.indexCapacity) ||
        dbFinishLayout(file) != 0) {
        ADD_FAILURE() << "the test database could not be laid out";
        std::abort();
    }
    monitor->reset();
    allocator = std::make_unique<dbSpaceAllocator>(db, file, *monitor, 4194304, false, "Records");
    testStorage(db).file = &file;
    testStorage(db).monitor = monitor.get();
    testStorage(db).allocator = allocator.get();
    testStorage(db).baseAddress = static_cast<char*>(file.getBase());
    testStorage(db).header = reinterpret_cast<dbFileHeader*>(testStorage(db).baseAddress);
    dbDatabaseTestAccess::setOpened(db, true);

    // The Metatable's own row: only what heads the chain of table rows.
    db.beginTransaction(1);
    const char name[] = "Metatable";
    const size_t size = sizeof(dbTable) + sizeof name;
    const offs_t pos = allocator->allocate(size);
    // The index entry is set by hand and must come before getRow(), which finds the row by its id.
    testStorage(db).workingIndex()[dbMetatableId] = pos;
    monitor->markIndexPageDirty(dbMetatableId);
    dbTable* meta = dbTableRow(testStorage(db).getRow(dbMetatableId));
    memset(meta, 0, size);
    meta->size = uint32_t(size);
    // sizeof counts the terminator, so "Metatable" is stored with size 10, just as attach() adds 1
    // to strlen.
    meta->nameSize = sizeof name;
    meta->nameOffset = sizeof(dbTable);
    meta->fieldsOffset = sizeof(dbTable);
    meta->fixedSize = sizeof(dbTable);
    memcpy(reinterpret_cast<char*>(meta) + sizeof(dbTable), name, sizeof name);
    checkpoint();
}

TestStorage::~TestStorage() {
    // The descriptors belong to the caller and may outlive this object, so none may keep a pointer
    // to its database.
    for (dbTableDescriptor* t = testStorage(db).tables; t != nullptr; t = t->nextInDatabase) {
        t->tableId = 0;
        t->db = nullptr;
    }
    allocator.reset();
    file.close();
}

void TestStorage::attach(dbTableDescriptor& table) {
    db.beginTransaction(1);
    const size_t nameSize = strlen(table.name) + 1;
    const oid_t id = testStorage(db).allocateRow(dbMetatableId, sizeof(dbTable) + nameSize);
    dbTable* r = dbTableRow(testStorage(db).getRow(id));
    r->nameSize = uint32_t(nameSize);
    r->nameOffset = sizeof(dbTable);
    r->fieldsOffset = sizeof(dbTable);
    r->fixedSize = table.fixedSize;
    r->nColumns = table.nColumns;
    memcpy(reinterpret_cast<char*>(r) + sizeof(dbTable), table.name, nameSize);
    table.tableId = id;
    table.db = &db;
    table.nextInDatabase = testStorage(db).tables;
    testStorage(db).tables = &table;
    // Every attached table is checked again, because an earlier table's inverse field may refer to
    // the one just added.
    for (dbTableDescriptor* t = testStorage(db).tables; t != nullptr; t = t->nextInDatabase) {
        if (t->inverseFields != nullptr) t->checkInverseReferences();
    }
}

void TestStorage::checkpoint() {
    dbIndexRoot& working = testStorage(db).workingRoot();
    dbIndexRoot& committed = testStorage(db).committedRoot();
    if (committed.indexCapacity < working.indexCapacity) {
        // The working index grew: the committed one needs as much room.
        db.beginTransaction(1);
        const offs_t pos = allocator->allocate(size_t(working.indexCapacity) * sizeof(uint32_t));
        committed.indexOffset = pos;
        committed.indexCapacity = working.indexCapacity;
    }
    // Only the ids in use are copied, 4 bytes each: 2000 ids take 8000 bytes. The room was made
    // sure of above.
    memcpy(testStorage(db).committedIndex(), testStorage(db).workingIndex(),
           size_t(working.idsUsed) * sizeof(uint32_t));
    committed.idsUsed = working.idsUsed;
    committed.freeIdHead = working.freeIdHead;
    memset(monitor->dirtyPageMap, 0, sizeof monitor->dirtyPageMap);
    monitor->modified = 0;
    allocator->clearModified();
    // Clearing the fields wakes nobody, which is enough with a single thread.
    monitor->nWriters = 0;
    monitor->lockOwner = 0;
}

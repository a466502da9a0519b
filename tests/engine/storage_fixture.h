// A database image for the object and record tests: a new file laid out in
// a temporary folder, an allocator and a monitor of its own, a Metatable row
// at id 1 and the tables the test attaches, all in one process and thread.
//
// There is no schema catalogue here: a table's row holds only its fixed part
// and name, and the descriptors are attached to the database by hand.
// checkpoint() stands in for commit: it makes the working state the committed
// one so that copy-on-write paths run, but frees no old versions.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/file.h"
#include "engine/monitor.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

class TestStorage {
public:
    // initialIndexSize as the database setting (at least 8194 entries, in
    // steps of 1024); the file starts at 1 MB and grows by 4 MB.
    explicit TestStorage(uint64_t initialIndexSize = 0);
    ~TestStorage();
    TestStorage(const TestStorage&) = delete;
    TestStorage& operator=(const TestStorage&) = delete;

    // Gives the table a Metatable row and attaches it; binds inverse fields.
    void attach(dbTableDescriptor& table);
    // The working state becomes the committed one and the write lock ends.
    void checkpoint();

    dbTable* row(const dbTableDescriptor& table) { return dbTableRow(testStorage(db).getRow(table.tableId)); }
    // The entry of an id in the committed index.
    uint32_t committedEntry(oid_t id) { return testStorage(db).committedIndex()[id]; }
    uint32_t workingEntry(oid_t id) { return testStorage(db).workingIndex()[id]; }

    TempFolder dir;
    dbFile file;
    std::unique_ptr<dbSharedMonitor> monitor;
    dbDatabase db;
    std::unique_ptr<dbSpaceAllocator> allocator;
};

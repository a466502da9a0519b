// Schema load: at every open, binds the program's table descriptors to their
// rows in the Metatable. An unchanged table is bound as it is, a changed one
// is converted record by record, a new one gets a row, and each table's hash,
// T-tree and R-tree indexes are created or dropped to match the declared
// index flags.
//
// Invariants after a successful load
//  - Every registered descriptor of this database (or its clone, for a
//    descriptor shared by several databases) is attached: db, tableId, the
//    database's table list and its bucket by name, index handles and the
//    autoincrement counter taken from the row.
//  - Every Metatable row of a declared table matches its descriptor.
// Before any stored description is matched, converted through or taken for
// missing, every row of the table of tables is checked against the layout
// the engine writes (table_description_check.h): one that fails is damage
// (DeletedObject, "Database file was corrupted: ..."), in every access type.
// A failed load (false or an exception) rolls the transaction back and
// leaves no descriptor attached, each as the program declared it, so the
// open can be tried again, on this file or another.
//
// On disk: the Metatable rows (metatable.h) and, for a changed table, every
// record of its chain (schema_convert.h).
//
// Callers: open only, on the opening thread, after the file is mapped. The
// load runs in one transaction of its own, exclusive when this process may
// change the schema (the first opener of a read-write database, or any
// concurrent-update opener), and holds the descriptor registry lock while it
// walks the static chain. A process that is not the first opener fails on any
// schema difference (another process works with the stored layout), except
// that it may add a new table, for which it takes the exclusive lock; a
// read-only or concurrent-read opener fails on any difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/field_types.h"
#include "engine/file_header.h"

class dbDatabase;
class dbFieldDescriptor;
class dbTableDescriptor;

// What the schema load needs of the storage and transaction layers. Rows and
// records are addressed by id; an address is valid until the next call that
// may allocate or copy (writableRow, allocateRow, resizeRecord).
class dbSchemaStorage {
public:
    virtual ~dbSchemaStorage() = default;

    // Read access to a row or record the file's own links name; a link that
    // names no record (a free id, an internal object, an id beyond the
    // index) is damage (DeletedObject, "Database file was corrupted: ...").
    virtual const char* getObject(oid_t id) = 0;
    // Write access: a committed and unchanged object is copied first.
    virtual char* writableRow(oid_t id) = 0;
    // A new zeroed record of `size` bytes at the end of the table's chain; the
    // table row's nRows and count grow by one.
    virtual oid_t allocateRow(oid_t tableId, size_t size) = 0;
    // Gives the record `size` bytes, keeping its chain links and setting its
    // size; the rest of its bytes are left to the caller.
    virtual char* resizeRecord(oid_t id, size_t size) = 0;
    // True while the object is the version the last commit left.
    virtual bool isCommittedAndUnchanged(oid_t id) = 0;
    // Whether id names an index object of that kind (a hash table's, a
    // T-tree's or an R-tree's header): what a table description's index ids
    // must name.
    virtual bool namesIndexObject(oid_t id, dbObjectKind kind) = 0;

    // The transaction of the load: false when it cannot begin.
    virtual bool beginTransaction(bool exclusive) = 0;
    // Upgrades to (or keeps) the exclusive lock.
    virtual void lockExclusive() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // The image changed: the next commit must write it.
    virtual void setModified() = 0;
};

// Creation and removal of a field's index, filled by the index modules. The
// defaults create nothing (a declared index then stays without a handle and is
// created at a later open) and drop nothing.
class dbSchemaIndexHooks {
public:
    virtual ~dbSchemaIndexHooks() = default;

    // An empty hash table for about expectedRows records; 0 when none is made.
    virtual oid_t createHashTable(dbDatabase& db, size_t expectedRows) { return 0; }
    virtual void dropHashTable(dbDatabase& db, oid_t hashTable) {}
    virtual oid_t createTtree(dbDatabase& db) { return 0; }
    virtual void dropTtree(dbDatabase& db, oid_t tTree) {}
    virtual oid_t createRtree(dbDatabase& db) { return 0; }
    virtual void dropRtree(dbDatabase& db, oid_t rTree) {}
};
// The records of a table enter a new index through the database's storage
// hooks (storage_hooks.h), as an insert would put them there.

// Where the schema load finds the index hooks; null: the defaults above.
dbSchemaIndexHooks*& dbSchemaIndexHooksOf();

class dbSchemaLoader {
public:
    dbSchemaLoader(dbDatabase& db, dbSchemaStorage& storage);

    // Binds every registered descriptor of this database; true on success.
    // firstOpener: no other process had the database open when this one did.
    bool loadSchema(bool firstOpener);

    // The steps, public for tests; each runs inside the load's transaction.
    // Converts the records of a changed table that has rows and rewrites its row.
    void convertTable(oid_t rowId, dbTableDescriptor* table);
    // Before anything is written: refuses as damage a changed table whose
    // records do not fit the stored layout or whose chain outruns its count.
    void checkConvertible(oid_t rowId, dbTableDescriptor* table);
    // Visits the records of a table's chain; reports damage when it holds
    // more than nRows (a cycle among them) instead of going on, or ends
    // before nRows.
    void walkChain(oid_t firstRow, int64_t nRows, const std::function<void(oid_t, const char*)>& visit);
    // Binds the table and rewrites its row for the declared layout, keeping
    // the chain, and drops the indexes the row still names.
    void updateTableRow(dbTableDescriptor* table, oid_t rowId);
    // A new row for a table the file does not know yet.
    oid_t addTable(dbTableDescriptor* table);
    // Creates declared indexes that are missing and forgets undeclared ones;
    // false when that needs a change another process would not see.
    bool alterIndices(bool firstOpener, dbTableDescriptor* table);

private:
    bool attachAll(bool firstOpener);
    // The rows of the table of tables in chain order; damage unless the
    // chain holds exactly its row count and ends at its last row, and each
    // row, its own too, is a description the engine writes.
    std::vector<oid_t> storedTables();
    // The row `id` of the table of tables, refused as damage unless it is a
    // description the engine writes (table_description_check.h).
    const char* describedRow(oid_t id);
    bool attachTable(dbTableDescriptor* table, bool firstOpener, const std::vector<oid_t>& stored);
    // The Metatable row `id`, refused as damage unless its shape is sound.
    const char* tableRow(oid_t id);
    bool fail();

    dbDatabase& db;
    dbSchemaStorage& storage;
    dbSchemaIndexHooks& indexes;
};

// Open's two steps on a database's own image (schema_database.cpp): the
// Metatable row as object 1 of a new file's working index, and the load.
void dbCreateMetatable(dbDatabase& db);
bool dbLoadSchema(dbDatabase& db, bool firstOpener);

// Binds a descriptor to its row: db, tableId, the head of the database's
// table list and of the bucket of its name. A descriptor already attached is
// an assertion failure (AssertionFailed).
void dbLinkTable(dbDatabase& db, dbTableDescriptor* table, oid_t rowId);
// Undoes every binding: tableId 0, index flags taken from the file's handles
// forgotten, clones deleted, descriptors declared without a database
// detached, the list and the buckets emptied.
void dbDetachTables(dbDatabase& db);
// The attached descriptor that is table or was cloned from it, or null.
dbTableDescriptor* dbFindAttachedTable(dbDatabase& db, dbTableDescriptor* table);

// Schema load: attaching the program's descriptors to their Metatable rows,
// converting changed tables, adding new ones and aligning their indexes.
#include "engine/schema_load.h"

#include <cstring>
#include <functional>
#include <vector>

#include "engine/database.h"
#include "engine/error.h"
#include "engine/metatable.h"
#include "engine/schema_convert.h"
#include "engine/storage_access.h"
#include "engine/storage_hooks.h"
#include "engine/table_description_check.h"
#include "engine/table_descriptor.h"
#include "engine/unaligned.h"

namespace {

using L = dbMetatableLayout;

// Used when dbSchemaIndexHooksOf() is null. Its create calls return 0, which alterIndices treats
// as "no index made", so such a load leaves declared indexes without a handle instead of failing.
dbSchemaIndexHooks noIndexHooks;
// Stands in when the database has no storage hooks installed, so the filling loop of alterIndices
// can call through a reference without testing for null.
dbStorageHooks noStorageHooks;

// For the other access types attachTable refuses changed and new tables and skips alterIndices, so
// the load writes nothing to the file.
bool isWritable(dbDatabase::dbAccessType access) {
    return access == dbDatabase::accessReadWrite || access == dbDatabase::accessConcurrentUpdate;
}

// Every field of the flat list, in stored order.
template <class Visit>
void forEachField(dbTableDescriptor* table, Visit visit) {
    // The next pointer is read after the visit, so a visitor must not delete the field or unlink
    // it.
    for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) visit(fd);
}

// A descriptor the walk touched but could not attach goes back to what it
// was: a clone is deleted, one declared without a database forgets this one.
class UnattachedGuard {
public:
    explicit UnattachedGuard(dbTableDescriptor* table) : table(table) {}
    ~UnattachedGuard() {
        // A nonzero tableId is the sign that dbLinkTable has run. From then on the table is in the
        // database's list and dbDetachTables is responsible for it; deleting it here as well would
        // leave a dangling list entry.
        if (table->tableId != 0) return;
        if (table->clonedFrom != nullptr) {
            delete table;
        } else if (!table->boundToDatabase) {
            table->db = nullptr;
        }
    }
    UnattachedGuard(const UnattachedGuard&) = delete;
    UnattachedGuard& operator=(const UnattachedGuard&) = delete;

private:
    dbTableDescriptor* table;
};

}  // namespace

dbSchemaIndexHooks*& dbSchemaIndexHooksOf() {
    // A function-local static exists from the first call on, so hooks can be installed during
    // static initialization in any order. The reference lets the caller assign the pointer. A
    // loader reads it once, in its constructor, so a later change does not reach a loader that
    // already exists.
    static dbSchemaIndexHooks* hooks = nullptr;
    return hooks;
}

// ---- binding ----

void dbLinkTable(dbDatabase& db, dbTableDescriptor* table, oid_t rowId) {
    if (table->tableId != 0) {
        db.reportError(dbErrorCode::AssertionFailed, "Table can be used only in one database", __LINE__);
    }
    table->db = &db;
    table->tableId = rowId;
    // Tables are pushed at the head, so the list runs in reverse order of attachment.
    table->nextInDatabase = dbStorageOf(db).tables;
    dbStorageOf(db).tables = table;
    // The bucket comes from the address of the name, not from its characters. A lookup must
    // therefore hash the same pointer: an equal text stored elsewhere may fall into another
    // bucket.
    const size_t bucket = reinterpret_cast<uintptr_t>(table->name) % dbStorage::tableHashSize;
    table->nextInBucket = dbStorageOf(db).tableHash[bucket];
    dbStorageOf(db).tableHash[bucket] = table;
}

void dbDetachTables(dbDatabase& db) {
    dbTableDescriptor* table = dbStorageOf(db).tables;
    while (table != nullptr) {
        // Taken first, because the loop clears the link and may delete the descriptor that holds
        // it.
        dbTableDescriptor* following = table->nextInDatabase;
        table->tableId = 0;
        table->forgetIndexFlagsFromHandles();
        table->nextInDatabase = nullptr;
        table->nextInBucket = nullptr;
        if (table->clonedFrom != nullptr) {
            delete table;
        } else if (!table->boundToDatabase) {
            table->db = nullptr;
        }
        table = following;
    }
    dbStorageOf(db).tables = nullptr;
    // The buckets point at the same descriptors as the list, some of them just deleted, so they
    // must be emptied along with it.
    for (auto& bucket : dbStorageOf(db).tableHash) bucket = nullptr;
}

dbTableDescriptor* dbFindAttachedTable(dbDatabase& db, dbTableDescriptor* table) {
    for (dbTableDescriptor* t = dbStorageOf(db).tables; t != nullptr; t = t->nextInDatabase) {
        // The second test lets a caller pass the descriptor as declared and still get the clone
        // that stands for it in this database.
        if (t == table || t->clonedFrom == table) return t;
    }
    return nullptr;
}

// ---- the load ----

dbSchemaLoader::dbSchemaLoader(dbDatabase& db, dbSchemaStorage& storage)
    : db(db), storage(storage), indexes(dbSchemaIndexHooksOf() != nullptr ? *dbSchemaIndexHooksOf() : noIndexHooks) {}

bool dbSchemaLoader::loadSchema(bool firstOpener) {
    // For example, the first opener in read-write mode starts exclusive, while a second one starts
    // shared and upgrades in attachTable only if it has to add a table. A read-only opener starts
    // shared even when it is first.
    const bool exclusive = dbStorageOf(db).accessType == dbDatabase::accessConcurrentUpdate ||
                           (firstOpener && dbStorageOf(db).accessType == dbDatabase::accessReadWrite);
    // Without a transaction there is nothing to roll back and no table has been attached by this
    // load, so fail() is not needed here.
    if (!storage.beginTransaction(exclusive)) return false;
    try {
        if (!attachAll(firstOpener)) return fail();
        storage.commit();
    } catch (...) {
        // When an exception arrives here, the guard in attachAll has already put back the
        // descriptor that was being worked on. This call undoes the ones attached before it.
        fail();
        throw;
    }
    return true;
}

bool dbSchemaLoader::fail() {
    storage.rollback();
    dbDetachTables(db);
    return false;
}

bool dbSchemaLoader::attachAll(bool firstOpener) {
    if (dbStorageOf(db).tables == nullptr) {
        for (auto& bucket : dbStorageOf(db).tableHash) bucket = nullptr;  // nothing attached yet
    }
    // The whole catalogue is read and checked before the first descriptor is touched, so damage in
    // any row stops the load before it has written anything.
    const std::vector<oid_t> stored = storedTables();

    dbDescriptorRegistryLock lock;
    for (dbTableDescriptor* declared = dbTableDescriptor::staticDescriptors(); declared != nullptr;
         declared = declared->next) {
        // A null db means the descriptor is free to be attached here, DETACHED_TABLE means each
        // database works on its own clone, and &db means it already belongs to this database.
        if (declared->db != nullptr && declared->db != DETACHED_TABLE && declared->db != &db) {
            continue;  // another database's table
        }
        dbTableDescriptor* table = declared->db == DETACHED_TABLE ? declared->clone() : declared;
        // Must stand before the first step that can fail: it covers both the early return and an
        // exception from attachTable, as long as the table has not been linked.
        UnattachedGuard guard(table);
        table->db = &db;
        // Handles left from an earlier open would name objects of that file. alterIndices creates
        // an index only where the handle is 0, so a stale one would also keep a declared index
        // from being made.
        forEachField(table, [](dbFieldDescriptor* fd) {
            fd->hashTable = 0;
            fd->tTree = 0;
            fd->attributes &= ~uint32_t(fieldKeyChanged);
        });
        if (!attachTable(table, firstOpener, stored)) return false;
    }

    // A clone refers to the tables of its own database.
    for (dbTableDescriptor* table = dbStorageOf(db).tables; table != nullptr; table = table->nextInDatabase) {
        // A separate pass, because a referenced table may come later in the static chain and has
        // no attached descriptor until the walk above is finished.
        if (table->clonedFrom == nullptr) continue;
        forEachField(table, [this](dbFieldDescriptor* fd) {
            if (fd->targetTable == nullptr) return;
            if (dbTableDescriptor* attached = dbFindAttachedTable(db, fd->targetTable)) {
                fd->targetTable = attached;
            }
        });
    }
    // Runs last, when the references of clones already lead to the tables of this database.
    for (dbTableDescriptor* table = dbStorageOf(db).tables; table != nullptr; table = table->nextInDatabase) {
        table->checkInverseReferences();
    }
    return true;
}

const char* dbSchemaLoader::tableRow(oid_t id) {
    // Callers ask for the row by id at each use instead of keeping the pointer, since an address
    // holds only until the next call that may allocate or copy.
    const char* row = storage.getObject(id);
    if (const char* damage = dbMetatableRowDamage(row)) dbStorageOf(db).reportDamage(damage, id);
    return row;
}

const char* dbSchemaLoader::describedRow(oid_t id) {
    const char* row = storage.getObject(id);
    const dbIndexObjectTest namesIndexObject = [this](oid_t object, dbObjectKind kind) {
        return storage.namesIndexObject(object, kind);
    };
    if (const char* problem = dbTableDescriptionProblem(id, row, namesIndexObject)) {
        dbStorageOf(db).reportDamage(problem, id);
    }
    return row;
}

std::vector<oid_t> dbSchemaLoader::storedTables() {
    // Every description is checked before any is matched, converted or
    // taken for missing: a damaged name would have its table laid out anew.
    const dbMetatableRow meta(describedRow(dbMetatableId));
    const int64_t nRows = meta.nRows();
    std::vector<oid_t> rows;
    oid_t last = 0;
    for (oid_t id = meta.firstRow(); id != 0; id = dbMetatableRow(describedRow(id)).next()) {
        // Tested before the row is added, so a cycle cannot run on: with a row count of 3, a
        // fourth link is reported as damage.
        if (int64_t(rows.size()) >= nRows) {
            dbStorageOf(db).reportDamage("table of tables longer than its row count", id);
        }
        rows.push_back(id);
        last = id;
    }
    // A table missing from the chain would be taken for a new one and
    // added empty beside its records.
    if (int64_t(rows.size()) != nRows || last != meta.lastRow()) {
        dbStorageOf(db).reportDamage("table of tables cut short", last);
    }
    return rows;
}

bool dbSchemaLoader::attachTable(dbTableDescriptor* table, bool firstOpener, const std::vector<oid_t>& stored) {
    oid_t rowId = 0;
    for (oid_t id : stored) {
        if (strcmp(dbMetatableRow(tableRow(id)).name(), table->name) == 0) {
            rowId = id;
            break;
        }
    }

    if (rowId != 0) {
        if (table->equalsStoredTable(tableRow(rowId))) {
            dbLinkTable(db, table, rowId);
        } else if (!firstOpener || !isWritable(dbStorageOf(db).accessType)) {
            // Another process works with the stored layout, or this one may
            // not write the file: the table cannot be converted. Records the
            // stored layout does not fit are damage all the same.
            checkConvertible(rowId, table);
            db.reportError(dbErrorCode::DatabaseOpenError, "Incompatible class definition in application");
            return false;
        } else {
            // Comes before the lock and the first write, so records that do not fit are refused
            // while the file is still as it was.
            checkConvertible(rowId, table);
            storage.lockExclusive();
            storage.setModified();
            if (dbMetatableRow(tableRow(rowId)).nRows() != 0) {
                convertTable(rowId, table);
            } else {
                // No record needs converting, so the result is not used; the call is made for what
                // matching sets in the field descriptors.
                table->matchStoredTable(storage.writableRow(rowId), true, false);
                updateTableRow(table, rowId);
            }
        }
        // Each branch above has linked the table by now. The flags must be in place before
        // alterIndices compares them with the handles; dbDetachTables takes them back.
        table->setIndexFlagsFromHandles();
    } else {
        if (!isWritable(dbStorageOf(db).accessType)) {
            dbTrace("Table '%s' can not be added to the read-only database\n", table->name);
            db.reportError(dbErrorCode::DatabaseOpenError,
                           "New table definition can not be added to read only database");
            return false;
        }
        // Another process may be reading the Metatable: a new row needs the
        // exclusive lock even when this process is not the first opener.
        storage.lockExclusive();
        addTable(table);
        storage.setModified();
    }

    if (isWritable(dbStorageOf(db).accessType) && !alterIndices(firstOpener, table)) {
        db.reportError(dbErrorCode::DatabaseOpenError, "Failed to alter indices with active applications");
        return false;
    }
    return true;
}

// ---- changing rows and records ----

void dbSchemaLoader::checkConvertible(oid_t rowId, dbTableDescriptor* table) {
    // The layout is matched on a copy of the row: nothing is written yet.
    const char* committed = tableRow(rowId);
    if (dbMetatableRow(committed).nRows() == 0) return;  // no record is converted
    // The first four bytes of a row hold its size in bytes, which gives the length of the copy.
    std::vector<char> row(committed, committed + loadUnaligned<uint32_t>(committed));
    // True means the stored records can stay as they are; convertTable then rewrites only the
    // table's row, so there is no record to check.
    if (table->matchStoredTable(row.data(), dbStorageOf(db).allowColumnDrop, true)) return;
    const dbMetatableRow stored(row.data());
    // Needs the match above, which has set the old type, offset and size of each field that
    // oldRecordDamage goes by.
    walkChain(stored.firstRow(), stored.nRows(), [&](oid_t id, const char* record) {
        if (const char* damage =
                dbFieldDescriptor::oldRecordDamage(table->columns, record, loadUnaligned<uint32_t>(record))) {
            dbStorageOf(db).reportDamage(damage, id);
        }
    });
}

void dbSchemaLoader::walkChain(oid_t firstRow, int64_t nRows, const std::function<void(oid_t, const char*)>& visit) {
    int64_t seen = 0;
    for (oid_t id = firstRow; id != 0; ++seen) {
        // With nRows 2, a third nonzero id arrives when seen is 2 and is reported; a chain that
        // ends after one record leaves seen at 1 and is caught after the loop.
        if (seen >= nRows) dbStorageOf(db).reportDamage("table chain longer than its row count", id);
        const char* record = storage.getObject(id);
        visit(id, record);
        // Read through the pointer fetched before the visit, so a visitor must not make calls that
        // allocate or move records.
        id = reinterpret_cast<const dbRecord*>(record)->next;
    }
    if (seen < nRows) dbStorageOf(db).reportDamage("table chain shorter than its row count", firstRow);
}

void dbSchemaLoader::convertTable(oid_t rowId, dbTableDescriptor* table) {
    char* row = storage.writableRow(rowId);
    if (table->matchStoredTable(row, dbStorageOf(db).allowColumnDrop, true)) {
        updateTableRow(table, rowId);
        return;
    }
    // Saved now, because updateTableRow resizes the row and the pointer held here is not valid
    // after that.
    const oid_t firstRow = dbMetatableRow(row).firstRow();
    updateTableRow(table, rowId);
    std::vector<char> old;
    for (oid_t id = firstRow; id != 0;) {
        // Converted from a copy: the new place may be the old one.
        const char* stored = storage.getObject(id);
        old.assign(stored, stored + loadUnaligned<uint32_t>(stored));
        const size_t size =
            dbFieldDescriptor::convertedRecordSize(table->columns, old.data(), size_t(table->fixedSize));
        char* record = storage.resizeRecord(id, size);
        // resizeRecord has set the header with its size and chain links, so only the bytes behind
        // it are cleared. convertRecord relies on this: a new column reads as zero, false or
        // empty.
        memset(record + sizeof(dbRecord), 0, size - sizeof(dbRecord));
        dbFieldDescriptor::convertRecord(table->columns, record, old.data(), size_t(table->fixedSize));
        // The link comes from the copy, since the address in stored may no longer hold after
        // resizeRecord.
        id = reinterpret_cast<const dbRecord*>(old.data())->next;
    }
}

void dbSchemaLoader::updateTableRow(dbTableDescriptor* table, oid_t rowId) {
    // Linked first, so a failure in the steps below is undone by dbDetachTables and not by the
    // guard.
    dbLinkTable(db, table, rowId);
    struct Index {
        oid_t id;
        bool hash;
        bool rectangle;
    };
    // Index ids are collected before any is dropped, because dropping and resizing may move the
    // row. The accessor lives only in the block below for the same reason.
    std::vector<Index> stale;
    int32_t nRows, count;
    oid_t firstRow, lastRow;
    {
        dbMetatableRow row(storage.writableRow(rowId));
        nRows = row.nRows();
        firstRow = row.firstRow();
        lastRow = row.lastRow();
        count = row.get(L::count);
        for (int32_t i = 0; i < row.fieldCount(); ++i) {
            dbMetatableRow::Element e = row.element(i);
            if (e.hashTable() != 0) stale.push_back({e.hashTable(), true, false});
            if (e.tTree() != 0) stale.push_back({e.tTree(), false, e.type() == dbField::tpRect});
        }
    }
    table->autoIncrementCount = count;
    for (const Index& index : stale) {
        if (index.hash) {
            indexes.dropHashTable(db, index.id);
        } else if (index.rectangle) {
            indexes.dropRtree(db, index.id);
        } else {
            indexes.dropTtree(db, index.id);
        }
    }
    char* row = storage.resizeRecord(rowId, dbStoredRowSize(table));
    table->writeStoredDescription(row);
    // The saved values go back in after the description is written, so the new row still leads to
    // the same records. The old count went to the descriptor's autoIncrementCount above.
    dbPutRowValue(row, L::nRows, nRows);
    dbPutRowValue(row, L::firstRow, int32_t(firstRow));
    dbPutRowValue(row, L::lastRow, int32_t(lastRow));
}

oid_t dbSchemaLoader::addTable(dbTableDescriptor* table) {
    // A descriptor may have counted in another database before.
    table->autoIncrementCount = 0;
    // A table's row is itself a record of the Metatable: allocateRow puts it at the end of the
    // chain storedTables walks and raises the Metatable's row count.
    const oid_t rowId = storage.allocateRow(dbMetatableId, dbStoredRowSize(table));
    dbLinkTable(db, table, rowId);
    table->writeStoredDescription(storage.writableRow(rowId));
    return rowId;
}

bool dbSchemaLoader::alterIndices(bool firstOpener, dbTableDescriptor* table) {
    oid_t firstRow;
    size_t nRows;
    {
        dbMetatableRow row(tableRow(table->tableId));
        firstRow = row.firstRow();
        // A negative count would turn into a huge unsigned number in the cast below: -1 becomes
        // the largest size_t.
        if (row.nRows() < 0) dbStorageOf(db).reportDamage("table row counting fewer than no rows", table->tableId);
        nRows = size_t(row.nRows());
    }
    // A new index takes every record of the chain: a damaged chain (a cycle,
    // more records than the row counts) is refused before anything is made.
    bool wanted = false;
    forEachField(table, [&](dbFieldDescriptor* fd) {
        if (fd->type == dbField::tpStruct) return;
        // The same conditions as in the creating loop below. If one changes, the other must
        // follow, or an index could be filled from a chain that was not checked.
        wanted |= ((fd->indexFlags & fieldHashed) && fd->hashTable == 0) ||
                  ((fd->indexFlags & fieldIndexed) && fd->tTree == 0);
    });
    if (wanted) walkChain(firstRow, nRows, [](oid_t, const char*) {});
    std::vector<dbFieldDescriptor*> newHashTables;
    std::vector<dbFieldDescriptor*> newTrees;
    bool forgotten = false;
    for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
        const bool structure = fd->type == dbField::tpStruct;
        const bool hashed = !structure && (fd->indexFlags & fieldHashed);
        const bool indexed = !structure && (fd->indexFlags & fieldIndexed);
        if (hashed && fd->hashTable == 0) {
            // A row the last commit left is known to other processes, which would not see the new
            // index. A row added by this load is not committed yet, so even a later opener may
            // create indexes for its own new table.
            if (!firstOpener && storage.isCommittedAndUnchanged(table->tableId)) return false;
            fd->hashTable = indexes.createHashTable(db, nRows);
            // A handle of 0 means the hooks made no index: the field is not queued for filling and
            // its row entry stays 0.
            if (fd->hashTable != 0) {
                fd->indexFlags |= fieldIndexBuild;
                newHashTables.push_back(fd);
            }
        } else if (!hashed && fd->hashTable != 0) {
            if (!firstOpener) return false;
            // Only the descriptor forgets the index here. The row still names it, and the last
            // loop finds the difference and drops the object.
            fd->hashTable = 0;
            forgotten = true;
        }
        if (indexed && fd->tTree == 0) {
            if (!firstOpener && storage.isCommittedAndUnchanged(table->tableId)) return false;
            fd->tTree = fd->type == dbField::tpRect ? indexes.createRtree(db) : indexes.createTtree(db);
            if (fd->tTree != 0) {
                fd->indexFlags |= fieldIndexBuild;
                newTrees.push_back(fd);
            }
        } else if (!indexed && fd->tTree != 0) {
            if (!firstOpener) return false;
            fd->tTree = 0;
            forgotten = true;
        }
    }
    const bool created = !newHashTables.empty() || !newTrees.empty();
    if (created) {
        storage.setModified();
        dbStorageHooks& hooks =
            dbStorageOf(db).storageHooks != nullptr ? *dbStorageOf(db).storageHooks : noStorageHooks;
        // One pass over the chain fills all new indexes of the table.
        for (oid_t id = firstRow; id != 0;) {
            for (dbFieldDescriptor* fd : newHashTables) hooks.hashTableInsert(db, *fd, id, 2 * nRows);
            for (dbFieldDescriptor* fd : newTrees) {
                if (fd->type == dbField::tpRect) {
                    hooks.rtreeInsert(db, *fd, id);
                } else {
                    hooks.ttreeInsert(db, *fd, id);
                }
            }
            // The record is fetched again after the inserts, because they may allocate and move
            // it.
            id = reinterpret_cast<const dbRecord*>(storage.getObject(id))->next;
        }
        forEachField(table, [](dbFieldDescriptor* fd) { fd->indexFlags &= ~uint32_t(fieldIndexBuild); });
    }
    if (created || forgotten) {
        // The row names exactly the indexes the fields hold.
        char* row = storage.writableRow(table->tableId);
        int32_t i = 0;
        for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField, ++i) {
            // Field i of the flat list owns element i of the row, so the third field is found at
            // header + 2 * elementSize. The counter must advance for structure fields too, or
            // later handles would land in the wrong element.
            char* element = row + L::header + size_t(i) * L::elementSize;
            dbMetatableRow::Element e(element);
            // Equal handles need no work. Row 0 and field 57 means a new index, whose id is
            // written; row 57 and field 0 means a forgotten one, dropped before 0 is written. One
            // index never replaces another directly, which the assertion checks.
            if (e.hashTable() != fd->hashTable) {
                if (e.hashTable() != 0) {
                    dbAssert(&db, fd->hashTable == 0);
                    indexes.dropHashTable(db, e.hashTable());
                }
                dbPutRowValue(element, L::elementHashTable, int32_t(fd->hashTable));
            }
            if (e.tTree() != fd->tTree) {
                if (e.tTree() != 0) {
                    dbAssert(&db, fd->tTree == 0);
                    if (fd->type == dbField::tpRect) {
                        indexes.dropRtree(db, e.tTree());
                    } else {
                        indexes.dropTtree(db, e.tTree());
                    }
                }
                dbPutRowValue(element, L::elementTtree, int32_t(fd->tTree));
            }
        }
        storage.setModified();
    }
    return true;
}

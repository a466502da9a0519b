// The schema catalogue on a database's own file image: the Metatable row of a
// new file and the schema load of open, over the database's storage and
// transaction operations.
#include <cstring>

#include "engine/allocator.h"
#include "engine/database.h"
#include "engine/metatable.h"
#include "engine/monitor.h"
#include "engine/schema_load.h"
#include "engine/storage_access.h"

namespace {

class DatabaseSchemaStorage : public dbSchemaStorage {
public:
    explicit DatabaseSchemaStorage(dbDatabase& db) : db(db) {}

    // The load follows only the file's own links (the table of tables, its
    // rows, their chains): one that names no record is damage.
    const char* getObject(oid_t id) override {
        dbStorage& storage = dbStorageOf(db);
        if (id >= storage.workingRoot().idsUsed) storage.reportDamage("a link names an id beyond the object index", id);
        const uint32_t entry = storage.workingIndex()[id];
        if ((entry & (dbFreeHandleMarker | dbInternalObjectMarker)) != 0 || entry < dbHeaderAreaSize) {
            storage.reportDamage("a link names no record", id);
        }
        return reinterpret_cast<const char*>(storage.getObject(id));
    }
    char* writableRow(oid_t id) override { return reinterpret_cast<char*>(dbStorageOf(db).writableRow(id)); }
    oid_t allocateRow(oid_t tableId, size_t size) override { return dbStorageOf(db).allocateRow(tableId, size); }
    char* resizeRecord(oid_t id, size_t size) override {
        return reinterpret_cast<char*>(dbStorageOf(db).resizeRecord(id, size));
    }
    bool isCommittedAndUnchanged(oid_t id) override { return dbStorageOf(db).isCommittedAndUnchanged(id); }
    bool namesIndexObject(oid_t id, dbObjectKind kind) override {
        dbStorage& storage = dbStorageOf(db);
        if (id >= storage.workingRoot().idsUsed) return false;
        const uint32_t entry = storage.workingIndex()[id];
        return (entry & dbFreeHandleMarker) == 0 && (entry & dbInternalObjectMarker) == kind;
    }
    bool beginTransaction(bool exclusive) override { return db.beginTransaction(exclusive ? 1 : 0); }
    void lockExclusive() override { db.beginTransaction(1); }
    void commit() override { db.commit(); }
    void rollback() override { db.rollback(); }
    void setModified() override { dbStorageOf(db).allocator->markModified(); }

private:
    dbDatabase& db;
};

}  // namespace

void dbCreateMetatable(dbDatabase& db) {
    const offs_t pos = dbStorageOf(db).allocator->allocate(dbMetatableRowSize);
    dbStorageOf(db).workingIndex()[dbMetatableId] = pos;
    dbStorageOf(db).monitor->markIndexPageDirty(dbMetatableId);
    dbWriteMetatableRow(dbStorageOf(db).baseAddress + pos);
}

bool dbLoadSchema(dbDatabase& db, bool firstOpener) {
    DatabaseSchemaStorage storage(db);
    return dbSchemaLoader(db, storage).loadSchema(firstOpener);
}

// The schema load's tests: an in-memory stand-in for the storage under it
// (objects by id, a committed and a working version of each with copy on
// write, a transaction that commits or rolls back whole, counters of what the
// load asked for), and a fixture that declares descriptors and loads them.
//
// Every writable copy and every resize gets a new block and the old working
// block is freed, so a pointer kept across such a call is caught by ASan.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine/database.h"
#include "engine/error.h"
#include "engine/file_header.h"
#include "engine/metatable.h"
#include "engine/schema_load.h"
#include "engine/table_descriptor.h"

class MemorySchemaStorage : public dbSchemaStorage {
public:
    using Bytes = std::shared_ptr<std::vector<char>>;

    // A new file: the Metatable's own row at id 1, committed.
    MemorySchemaStorage() {
        auto row = std::make_shared<std::vector<char>>(dbMetatableRowSize);
        dbWriteMetatableRow(row->data());
        working[dbMetatableId] = row;
        committed = working;
    }

    const char* getObject(oid_t id) override {
        auto it = working.find(id);
        if (it == working.end()) throw dbException(dbErrorCode::DeletedObject);
        return it->second->data();
    }
    char* writableRow(oid_t id) override {
        getObject(id);
        Bytes& bytes = working[id];
        if (isCommittedAndUnchanged(id)) bytes = std::make_shared<std::vector<char>>(*bytes);
        return bytes->data();
    }
    oid_t allocateRow(oid_t tableId, size_t size) override {
        const oid_t id = nextId++;
        auto bytes = std::make_shared<std::vector<char>>(size);
        working[id] = bytes;
        auto* record = header(id);
        record->size = uint32_t(size);
        char* table = writableRow(tableId);
        const oid_t last = loadUnaligned<oid_t>(table + dbMetatableLayout::lastRow);
        record->prev = last;
        if (last == 0) {
            dbPutRowValue(table, dbMetatableLayout::firstRow, int32_t(id));
        } else {
            reinterpret_cast<dbRecord*>(writableRow(last))->next = id;
            table = writableRow(tableId);
        }
        dbPutRowValue(table, dbMetatableLayout::lastRow, int32_t(id));
        bump(table, dbMetatableLayout::nRows);
        bump(table, dbMetatableLayout::count);
        return id;
    }
    char* resizeRecord(oid_t id, size_t size) override {
        const dbRecord old = *reinterpret_cast<const dbRecord*>(getObject(id));
        auto bytes = std::make_shared<std::vector<char>>(size, '\x5a');  // stale bytes
        memcpy(bytes->data(), working[id]->data(), std::min<size_t>(old.size, size));
        working[id] = bytes;
        auto* record = header(id);
        record->size = uint32_t(size);
        record->next = old.next;
        record->prev = old.prev;
        resized += 1;
        return bytes->data();
    }
    bool isCommittedAndUnchanged(oid_t id) override {
        auto it = committed.find(id);
        return it != committed.end() && it->second == working[id];
    }
    // The stand-in keeps no index objects: an id that names none of its
    // records is taken for the index object asked for.
    bool namesIndexObject(oid_t id, dbObjectKind) override { return working.find(id) == working.end(); }

    bool beginTransaction(bool exclusive) override {
        if (refuseTransaction) return false;
        exclusiveLock = exclusive;
        return true;
    }
    void lockExclusive() override { exclusiveLock = true; }
    void commit() override {
        committed = working;
        commits += 1;
    }
    void rollback() override {
        working = committed;
        rollbacks += 1;
    }
    void setModified() override { modified = true; }

    // ---- for the tests ----
    // Inserts a record of the table from the bytes of a stored record.
    oid_t insert(oid_t tableId, const std::vector<char>& record) {
        const oid_t id = allocateRow(tableId, record.size());
        char* bytes = working[id]->data();
        memcpy(bytes + sizeof(dbRecord), record.data() + sizeof(dbRecord), record.size() - sizeof(dbRecord));
        return id;
    }
    std::vector<char> bytes(oid_t id) {
        const char* p = getObject(id);
        return std::vector<char>(p, p + header(id)->size);
    }
    dbRecord* header(oid_t id) { return reinterpret_cast<dbRecord*>(working[id]->data()); }

    std::map<oid_t, Bytes> working;
    std::map<oid_t, Bytes> committed;
    oid_t nextId = dbFirstUserId;
    bool refuseTransaction = false;
    bool exclusiveLock = false;
    bool modified = false;
    int commits = 0;
    int rollbacks = 0;
    int resized = 0;

private:
    static void bump(char* row, size_t offset) { dbPutRowValue(row, offset, loadUnaligned<int32_t>(row + offset) + 1); }
};

// Descriptors made in a test register in the static chain and leave it when
// the test ends; the database forgets them first.
class SchemaFixture : public ::testing::Test {
protected:
    ~SchemaFixture() override { dbDetachTables(db); }

    dbTableDescriptor* declare(const char* name, size_t size, dbTableDescriptor::DescribeFunction describe) {
        declared.push_back(std::make_unique<dbTableDescriptor>(name, nullptr, size, describe));
        return declared.back().get();
    }
    // The program ends: the database forgets its tables and the descriptor
    // leaves the chain.
    void retire(dbTableDescriptor* table) {
        dbDetachTables(db);
        for (auto& d : declared) {
            if (d.get() == table) d.reset();
        }
    }
    bool load(bool firstOpener = true) { return dbSchemaLoader(db, storage).loadSchema(firstOpener); }

    std::vector<std::unique_ptr<dbTableDescriptor>> declared;
    dbDatabase db;
    MemorySchemaStorage storage;
};

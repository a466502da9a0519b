// Test support for the hash and T-tree indexes: a rollback to the fixture's
// last checkpoint, a stand-in cursor that collects found ids, and checkers
// that walk an index's stored structure and report the first broken
// invariant.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/allocator.h"
#include "engine/field_descriptor.h"
#include "engine/hash_index.h"
#include "engine/index_keys.h"
#include "engine/monitor.h"
#include "engine/search_context.h"
#include "engine/table_descriptor.h"
#include "engine/ttree.h"
#include "tests/engine/storage_fixture.h"
#include "tests/engine/test_field.h"
#include "tests/support/database_test_access.h"

namespace index_test {

inline dbFieldDescriptor* columnNamed(dbTableDescriptor& table, const char* name) {
    for (dbFieldDescriptor* fd = table.firstField; fd != nullptr; fd = fd->nextField) {
        if (strcmp(fd->name, name) == 0) return fd;
    }
    return nullptr;
}

// Stand-in for rollback: the committed index becomes the working one again
// (bitmap pages included, so the space of the transaction is free again) and
// the in-place `next` links of the tables' last records are cleared. The
// working index must not have grown since the checkpoint.
inline bool rollbackToCheckpoint(TestStorage& storage) {
    dbDatabase& db = storage.db;
    dbIndexRoot& working = testStorage(db).workingRoot();
    const dbIndexRoot& committed = testStorage(db).committedRoot();
    if (working.indexCapacity != committed.indexCapacity) return false;
    memcpy(testStorage(db).workingIndex(), testStorage(db).committedIndex(),
           size_t(committed.idsUsed) * sizeof(uint32_t));
    working.idsUsed = committed.idsUsed;
    working.freeIdHead = committed.freeIdHead;
    auto clearLastNext = [&db](oid_t rowId) {
        const dbTable* row = dbTableRow(testStorage(db).getRow(rowId));
        if (row->lastRow != 0) testStorage(db).getRow(row->lastRow)->next = 0;
    };
    clearLastNext(dbMetatableId);
    for (oid_t t = dbTableRow(testStorage(db).getRow(dbMetatableId))->firstRow; t != 0;
         t = testStorage(db).getRow(t)->next) {
        clearLastNext(t);
    }
    storage.allocator->reset();
    storage.checkpoint();
    return true;
}

// Stands in for a cursor with a row limit: keeps the ids in the order they
// come and answers false once `limit` are kept, as the cursor does.
struct Collected {
    std::vector<oid_t> ids;
    size_t limit = SIZE_MAX;
    int offered = 0;

    static bool add(dbAnyCursor* cursor, oid_t id) {
        // The search passes the cursor through unread; here it is this object.
        auto* self = reinterpret_cast<Collected*>(cursor);
        self->offered += 1;
        if (self->ids.size() >= self->limit) return false;
        self->ids.push_back(id);
        return self->ids.size() < self->limit;
    }
};

inline dbSearchContext searchInto(Collected& out, dbDatabase& db, dbFieldDescriptor* field) {
    dbSearchContext sc;
    sc.db = &db;
    sc.cursor = reinterpret_cast<dbAnyCursor*>(&out);
    sc.addToCursor = &Collected::add;
    sc.field = field;
    if (field != nullptr) {
        sc.type = field->type;
        sc.offset = field->storedOffset;
    }
    return sc;
}

// The comparison of two records' keys by the field's comparator.
inline int compareRecords(dbDatabase& db, const dbFieldDescriptor& fd, oid_t a, oid_t b) {
    dbStoredKey ka, kb;
    ka.read(reinterpret_cast<const char*>(testStorage(db).getRow(a)), fd.type, fd.storedOffset, fd.storedSize,
            fd.elementSize);
    kb.read(reinterpret_cast<const char*>(testStorage(db).getRow(b)), fd.type, fd.storedOffset, fd.storedSize,
            fd.elementSize);
    return fd.comparator(ka.compared, kb.compared, ka.limit);
}

// Each item in bucket hashCode % size, with the hash of its record's key;
// usedBuckets right. ids gets every indexed record. "" when all hold.
inline std::string checkHashTable(dbDatabase& db, dbFieldDescriptor& fd, std::vector<oid_t>& ids) {
    ids.clear();
    const dbHashTable h = *reinterpret_cast<const dbHashTable*>(testStorage(db).getInternalObject(fd.hashTable));
    uint32_t used = 0;
    const oid_t* heads = nullptr;
    for (uint32_t b = 0; b < h.size; b++) {
        if (b % dbHashBucketsPerPage == 0) {
            heads = reinterpret_cast<const oid_t*>(
                testStorage(db).getInternalObject(h.firstPage + b / dbHashBucketsPerPage));
        }
        oid_t id = heads[b % dbHashBucketsPerPage];
        if (id != 0) used += 1;
        for (size_t steps = 0; id != 0; steps++) {
            if (steps > 1000000) return "a chain does not end";
            const dbHashItem it = *reinterpret_cast<const dbHashItem*>(testStorage(db).getInternalObject(id));
            if ((testStorage(db).workingIndex()[id] & dbInternalObjectMarker) != dbHashItemObject) {
                return "item " + std::to_string(id) + " is not a hash item";
            }
            if (it.hashCode % h.size != b) return "item in the wrong bucket";
            if (it.hashCode != hashTableRecordHash(db, fd, it.indexedRecord)) {
                return "stale hash code of record " + std::to_string(it.indexedRecord);
            }
            ids.push_back(it.indexedRecord);
            id = it.next;
        }
    }
    if (used != h.usedBuckets) {
        return "usedBuckets " + std::to_string(h.usedBuckets) + ", counted " + std::to_string(used);
    }
    std::vector<oid_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        return "a record is in the table twice";
    }
    return "";
}

// Walks a subtree: 1 to 125 items in key order, balance = height difference
// in {-1, 0, 1}. Appends the ids in key order; returns the height or -1.
inline int checkTtreeNode(dbDatabase& db, dbFieldDescriptor& fd, oid_t id, std::vector<oid_t>& ids,
                          std::string& problem) {
    if (id == 0) return 0;
    if ((testStorage(db).workingIndex()[id] & dbInternalObjectMarker) != dbTtreeNodeObject) {
        problem = "node " + std::to_string(id) + " is not a T-tree node";
        return -1;
    }
    const dbTtreeNode n = *reinterpret_cast<const dbTtreeNode*>(testStorage(db).getInternalObject(id));
    if (n.nItems < 1 || n.nItems > dbTtreeNode::maxItems) {
        problem = "node with " + std::to_string(n.nItems) + " items";
        return -1;
    }
    const size_t before = ids.size();
    const int left = checkTtreeNode(db, fd, n.left, ids, problem);
    if (left < 0) return -1;
    for (size_t i = before; i < ids.size(); i++) {
        if (compareRecords(db, fd, ids[i], n.item[0]) > 0) {
            problem = "left subtree above its node's first item";
            return -1;
        }
    }
    for (int i = 0; i < n.nItems; i++) {
        if (i > 0 && compareRecords(db, fd, n.item[i - 1], n.item[i]) > 0) {
            problem = "items out of order in node " + std::to_string(id);
            return -1;
        }
        ids.push_back(n.item[i]);
    }
    const size_t rightStart = ids.size();
    const int right = checkTtreeNode(db, fd, n.right, ids, problem);
    if (right < 0) return -1;
    for (size_t i = rightStart; i < ids.size(); i++) {
        if (compareRecords(db, fd, ids[i], n.item[n.nItems - 1]) < 0) {
            problem = "right subtree below its node's last item";
            return -1;
        }
    }
    if (n.balance != right - left || n.balance < -1 || n.balance > 1) {
        problem = "node " + std::to_string(id) + " has balance " + std::to_string(n.balance) + " with heights " +
                  std::to_string(left) + "/" + std::to_string(right);
        return -1;
    }
    return std::max(left, right) + 1;
}

// The whole tree of the field; ids gets the records in key order.
inline std::string checkTtree(dbDatabase& db, dbFieldDescriptor& fd, std::vector<oid_t>& ids) {
    ids.clear();
    std::string problem;
    const oid_t root = reinterpret_cast<const dbTtree*>(testStorage(db).getInternalObject(fd.tTree))->root;
    checkTtreeNode(db, fd, root, ids, problem);
    return problem;
}

}  // namespace index_test

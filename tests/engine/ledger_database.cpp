/*
 * Writes ledger entries through the record operations, then walks the raw storage to see whether
 * it is consistent. insert, update and remove change records under one static table descriptor.
 * read follows the Metatable's chain, and from each row there the chain of a table, and returns
 * the entries by id. checkSpace works from the committed root: it lists the space of the live
 * objects, then looks for overlaps and for unmarked bitmap bits. Both checks run in a transaction
 * of their own and append faults as text, so an unchanged string means none was found.
 */
#include "tests/engine/ledger_database.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/allocator.h"
#include "engine/field_descriptor.h"
#include "engine/open_hooks.h"
#include "engine/reference.h"
#include "engine/table_row.h"
#include "tests/support/database_test_access.h"

namespace {

dbFieldDescriptor* describeLedger() {
    dbFieldDescriptor* list =
        describeInt4Field(new dbFieldDescriptor("amount", offsetof(LedgerEntry, amount), sizeof(int32_t)));
    return joinFieldLists(
        list, describeStringField(new dbFieldDescriptor("payee", offsetof(LedgerEntry, payee), sizeof(const char*))));
}

}  // namespace

dbTableDescriptor ledgerTable("LedgerEntry", nullptr, sizeof(LedgerEntry), &describeLedger);

void useLedgerSchema() {
    dbOpenHookTable.createMetatable = nullptr;
    dbOpenHookTable.loadSchema = nullptr;
}

oid_t LedgerDatabase::insert(int32_t amount, const std::string& payee) {
    // The entry borrows the caller's characters, so payee must live until addRecord returns.
    LedgerEntry entry{amount, payee.c_str()};
    dbAnyReference ref;
    db.addRecord(&ledgerTable, &ref, &entry);
    return ref.getOid();
}

void LedgerDatabase::update(oid_t id, int32_t amount, const std::string& payee) {
    LedgerEntry entry{amount, payee.c_str()};
    testStorage(db).updateRecord(id, &ledgerTable, &entry);
}

void LedgerDatabase::remove(oid_t id) { testStorage(db).removeRecord(&ledgerTable, id); }

namespace {

void fault(std::string& faults, const std::string& text) { faults += text + "\n"; }

// Walks a chain from its table row: links both ways, length, last record.
std::vector<oid_t> walkChain(dbDatabase& db, const dbTable& table, const char* what, std::string& faults) {
    std::vector<oid_t> ids;
    oid_t prev = 0;
    const oid_t used = testStorage(db).workingRoot().idsUsed;
    for (oid_t id = table.firstRow; id != 0;) {
        // The bound is tested before the index is read. A free handle or an internal object ends
        // the walk, because there is no record to take a next link from.
        if (id >= used || (testStorage(db).workingIndex()[id] & (dbFreeHandleMarker | dbInternalObjectMarker))) {
            fault(faults, std::string(what) + ": chain reaches a dead id " + std::to_string(id));
            return ids;
        }
        // Stops a chain that loops. With nRows 2, three ids are taken and the fourth step faults;
        // a chain that ends after three is caught by the count below.
        if (ids.size() > size_t(table.nRows)) {
            fault(faults, std::string(what) + ": chain longer than nRows");
            return ids;
        }
        const dbRecord* r = testStorage(db).getRow(id);
        if (r->prev != prev) fault(faults, std::string(what) + ": wrong prev at " + std::to_string(id));
        ids.push_back(id);
        prev = id;
        id = r->next;
    }
    if (ids.size() != size_t(table.nRows)) {
        fault(faults,
              std::string(what) + ": " + std::to_string(ids.size()) + " records, nRows " + std::to_string(table.nRows));
    }
    // For an empty table prev is still 0, so lastRow has to be 0 too.
    if (table.lastRow != prev) fault(faults, std::string(what) + ": lastRow is not the last record");
    return ids;
}

}  // namespace

LedgerState LedgerDatabase::read(std::string& faults) {
    LedgerState state;
    db.beginTransaction(0);
    const dbTable& meta = *dbTableRow(testStorage(db).getRow(dbMetatableId));
    std::vector<oid_t> rows = walkChain(db, meta, "Metatable", faults);
    for (oid_t row : rows) {
        const dbTable& table = *dbTableRow(testStorage(db).getRow(row));
        // Each Metatable row is decoded as a ledger table, so the database must hold no other
        // kind.
        for (oid_t id : walkChain(db, table, "LedgerEntry", faults)) {
            LedgerEntry entry{};
            dbFieldDescriptor::fetchRecordFields(ledgerTable.columns, &entry, testStorage(db).getRow(id));
            // The payee is copied into a std::string, so the result outlives the transaction.
            state[id] = LedgerValue{entry.amount, entry.payee};
        }
    }
    db.commit();  // nothing to write: ends the transaction
    return state;
}

void LedgerDatabase::checkSpace(std::string& faults) {
    struct Extent {
        uint64_t begin, end;
        oid_t id;
    };
    db.beginTransaction(0);
    const char* base = testStorage(db).baseAddress;
    const dbFileHeader& h = *testStorage(db).header;
    const dbIndexRoot& root = h.roots[h.currentRoot];
    const auto* index = reinterpret_cast<const uint32_t*>(base + root.indexOffset);
    std::vector<Extent> extents;
    // Id 0 stands for space that is no object: the first page and the two index arrays.
    extents.push_back({0, dbPageSize, 0});
    extents.push_back({root.indexOffset, root.indexOffset + uint64_t(root.indexCapacity) * 4, 0});
    extents.push_back({root.shadowIndexOffset, root.shadowIndexOffset + uint64_t(root.shadowIndexCapacity) * 4, 0});
    for (oid_t id = 1; id < root.idsUsed; id++) {
        const uint32_t entry = index[id];
        if (entry & dbFreeHandleMarker) continue;
        const uint32_t kind = entry & dbInternalObjectMarker;
        const uint64_t pos = entry & ~dbInternalObjectMarker;
        const uint64_t size =
            kind == dbRecordObject ? reinterpret_cast<const dbRecord*>(base + pos)->size : dbInternalObjectSize[kind];
        // Sizes are rounded up to 16 bytes, the unit of the bitmap: 1041 becomes 1056.
        extents.push_back({pos, pos + (size + 15) / 16 * 16, id});
    }
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // After sorting by start, comparing neighbours is enough to tell whether there is an overlap,
    // though not to name each pair: of 0-100, 10-20 and 30-40, the first two are reported.
    for (size_t i = 1; i < extents.size(); i++) {
        if (extents[i].begin < extents[i - 1].end) {
            fault(faults, "objects " + std::to_string(extents[i - 1].id) + " and " + std::to_string(extents[i].id) +
                              " overlap");
        }
    }
    for (const Extent& e : extents) {
        // One bit covers 16 bytes. Offset 160 gives q = 10, which is bit 2 of byte 1 in the first
        // bitmap page.
        for (uint64_t q = e.begin / 16; q < e.end / 16; q++) {
            const oid_t page = oid_t(q / dbBitsPerPage + dbBitmapId);
            // A page id at or past dbFirstUserId is no bitmap page. Treating it as free makes the
            // test below report the object without reading bits.
            const uint32_t entry = page < dbFirstUserId ? index[page] : dbFreeHandleMarker;
            const auto* bits = reinterpret_cast<const uint8_t*>(base + (entry & ~dbInternalObjectMarker));
            if ((entry & dbFreeHandleMarker) || !(bits[q % dbBitsPerPage / 8] >> (q % 8) & 1)) {
                fault(faults, "object " + std::to_string(e.id) + " is not marked in the bitmap");
                break;
            }
        }
    }
    db.commit();
}

#include "engine/record_chains_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/field_descriptor.h"
#include "engine/prefetch.h"
#include "engine/record_format.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/unaligned.h"

const char* const dbWalkStopped = "the check was stopped";

namespace {

constexpr const char* linkProblem = "Database file was corrupted: a record chain links to no record";
constexpr const char* twiceProblem = "Database file was corrupted: a record chain meets a record twice";
constexpr const char* cutProblem = "Database file was corrupted: a record chain ends before its table's last row";
constexpr const char* countProblem =
    "Database file was corrupted: a table counts other rows than its record chain holds";
constexpr const char* rowProblem = "Database file was corrupted: a table description is shorter than its fixed part";
constexpr const char* orphanProblem = "Database file was corrupted: a record is reached by no table's chain";
constexpr const char* prevProblem =
    "Database file was corrupted: a record's previous link names another record than the one before it";
constexpr const char* loopBackProblem =
    "Database file was corrupted: a table's last row links back into a record chain";
constexpr const char* lastLinkProblem = "Database file was corrupted: a table's last row links past its table's end";
constexpr const char* partsProblem = "Database file was corrupted: a text or array lies outside its record";
constexpr const char* placeProblem =
    "Database file was corrupted: a text or array lies elsewhere than its record's packing places it";
constexpr const char* sizeProblem =
    "Database file was corrupted: a record's size is not the end of its fixed and variable parts";
constexpr const char* referenceProblemText =
    "Database file was corrupted: a reference names no record of the table it refers to";

// The most the copies of index keys take (keyCopiesOf): 64 MB, a 4-byte key
// of 16,000,000 ids.
constexpr size_t maxKeyCopyBytes = size_t(64) << 20;

// How many records a walk passes between two looks at its stop flag.
constexpr uint32_t stopLookInterval = 65536;

// The tag of the tables past the 253rd: one for all of them, so that a
// record of any of them passes for a record of another (the program has ten
// tables; a byte a record keeps the tags of 4,000,000 records in 4 MB).
constexpr uint8_t sharedTag = UINT8_MAX;

// The table a reference field refers to, attached to the database of the
// field's own table; null when it is not.
const dbTableDescriptor* targetOf(const dbFieldDescriptor* fd, const dbTableDescriptor* owner) {
    const dbTableDescriptor* target = fd->targetTable;
    return target != nullptr && target->db == owner->db && target->tableId != 0 ? target : nullptr;
}

}  // namespace

dbRecordChains::dbRecordChains(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
                               const std::atomic<bool>* stop)
    : base_(base),
      index_(reinterpret_cast<const uint32_t*>(base + root.indexOffset)),
      idsUsed_(root.idsUsed),
      layouts_(layouts),
      tagOf_(root.idsUsed),
      stop_(stop) {}

dbRecordChains::Tag dbRecordChains::tableTag(oid_t tableRow) const {
    for (size_t i = 0; i < tables_.size(); i++) {
        if (tables_[i].row == tableRow) return Tag(std::min<size_t>(i + 2, sharedTag));
    }
    return 0;
}

const char* dbRecordChains::keyCopiesOf(const dbFieldDescriptor* field) const {
    for (const KeyCopies& copies : keyCopies_) {
        if (copies.field == field) return copies.keys.data();
    }
    return nullptr;
}

void dbRecordChains::addKeyCopies(Table& table) {
    for (const dbFieldDescriptor* fd = table.descriptor->firstField; fd != nullptr; fd = fd->nextField) {
        const uint32_t size = fd->storedSize;
        const bool fixed = !dbField::isText(fd->type) && fd->type != dbField::tpArray &&
                           fd->type != dbField::tpStruct && fd->type != dbField::tpRect &&
                           (size == 1 || size == 2 || size == 4 || size == 8);
        if (!fixed || !(fd->indexFlags & fieldIndexed) || fd->tTree == 0) continue;
        const size_t bytes = size_t(idsUsed_) * size;
        if (keyCopyBytes_ + bytes > maxKeyCopyBytes) continue;
        keyCopyBytes_ += bytes;
        table.keyCopies.push_back(keyCopies_.size());
        keyCopies_.push_back(KeyCopies{fd, dbWalkBuffer<char>(bytes)});
    }
}

bool dbRecordChains::walked(Tag tag) const { return tag != sharedTag && tables_[tag - 2].walked; }

void dbRecordChains::addReferences(const dbTableDescriptor* owner, const dbFieldDescriptor* fields,
                                   std::vector<Reference>& out) const {
    const dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd->type == dbField::tpStruct) {
            addReferences(owner, fd->components, out);
            continue;
        }
        const bool single = fd->type == dbField::tpReference;
        const bool array = fd->type == dbField::tpArray && fd->components->type == dbField::tpReference;
        if (!single && !array) continue;
        const dbTableDescriptor* target = targetOf(single ? fd : fd->components, owner);
        out.push_back(Reference{uint32_t(fd->storedOffset), array,
                                target != nullptr ? tableTag(target->tableId) : Tag(0), fd->inverseName == nullptr});
    } while ((fd = fd->next) != fields);
}

const char* dbRecordChains::collectTables() {
    const auto* tables = reinterpret_cast<const dbTable*>(record(dbMetatableId));
    tagOf_[dbMetatableId] = tableRowsTag;
    if (const char* p = chain(tables->firstRow, tables->lastRow, tables->nRows, tableRowsTag, nullptr)) return p;
    // The rows met again, in the same order, for their own chains.
    for (oid_t id = tables->firstRow, n = 0; id != 0 && n < oid_t(tables->nRows); n++) {
        if (record(id)->size < sizeof(dbTable)) return rowProblem;
        tables_.push_back(Table{id, nullptr, {}, {}});
        id = id == tables->lastRow ? 0 : record(id)->next;
    }
    for (Table& table : tables_) {
        for (const dbTableLayout& layout : layouts_) {
            if (layout.tableRow == table.row) table.descriptor = layout.table;
        }
        if (table.descriptor != nullptr && table.descriptor->columns != nullptr) {
            addReferences(table.descriptor, table.descriptor->columns, table.references);
            addKeyCopies(table);
        }
    }
    return nullptr;
}

void dbRecordChains::orderTables() {
    // A table whose references all name tables already placed (or its own,
    // or any table) goes next; where none does (tables that refer to each
    // other), the first left goes, and its references to the tables after
    // it wait for the end. (Past a thousand tables, which no program
    // declares, they go in the table of tables' order.)
    order_.clear();
    if (tables_.size() > 1000) {
        for (size_t i = 0; i < tables_.size(); i++) order_.push_back(i);
        return;
    }
    std::vector<bool> placed(size_t(sharedTag) + 1, false);
    std::vector<bool> taken(tables_.size(), false);
    while (order_.size() < tables_.size()) {
        size_t next = tables_.size();
        for (size_t i = 0; i < tables_.size() && next == tables_.size(); i++) {
            if (taken[i]) continue;
            const Tag own = Tag(std::min<size_t>(i + 2, sharedTag));
            bool ready = true;
            for (const Reference& r : tables_[i].references) {
                if (r.target != 0 && r.target != own && r.target != sharedTag && !placed[r.target]) ready = false;
            }
            if (ready) next = i;
        }
        if (next == tables_.size()) next = size_t(std::find(taken.begin(), taken.end(), false) - taken.begin());
        taken[next] = true;
        placed[std::min<size_t>(next + 2, sharedTag)] = true;
        order_.push_back(next);
    }
}

const char* dbRecordChains::problem() {
    // Laid out without tables (see the open's object check): none to walk.
    if (index_[dbMetatableId] != 0) {
        if (record(dbMetatableId)->size < sizeof(dbTable)) return rowProblem;
        if (const char* p = collectTables()) return p;
        orderTables();
        for (size_t i : order_) {
            Table& table = tables_[i];
            const auto* row = reinterpret_cast<const dbTable*>(record(table.row));
            const Tag tag = Tag(std::min<size_t>(i + 2, sharedTag));
            if (const char* p = chain(row->firstRow, row->lastRow, row->nRows, tag, &table)) return p;
            table.walked = true;
        }
        for (const auto& [id, tag] : pending_) {
            if (tagOf_[id] != tag) return referenceProblemText;
        }
    }
    for (oid_t id = dbFirstUserId; id < idsUsed_; id++) {
        if (id % stopLookInterval == 0 && stopped()) return dbWalkStopped;
        if (tagOf_[id] == 0 && isRecord(id)) return orphanProblem;
    }
    return nullptr;
}

// Null when the chain from first leads to last in exactly count records,
// each linked back to the one before it, the last linked to nothing, and,
// for a described table, each record as its descriptor reads it.
const char* dbRecordChains::chain(oid_t first, oid_t last, int32_t count, Tag tag, const Table* table) {
    if (first == 0 || last == 0 || count <= 0) {
        return first == 0 && last == 0 && count == 0 ? nullptr : countProblem;
    }
    const bool described = table != nullptr && table->descriptor != nullptr;
    int64_t length = 0;
    for (oid_t id = first, previous = 0;;) {
        if (!isRecord(id)) return linkProblem;
        if (tagOf_[id] != 0) return twiceProblem;
        tagOf_[id] = tag;
        if (++steps_ % stopLookInterval == 0 && stopped()) return dbWalkStopped;
        length++;
        const dbRecord* r = record(id);
        if (r->prev != previous) return prevProblem;
        if (described) {
            if (const char* p = recordProblem(id, r, *table)) return p;
        }
        if (id == last) {
            if (r->next == 0) break;
            return isRecord(r->next) && tagOf_[r->next] != 0 ? loopBackProblem : lastLinkProblem;
        }
        dbPrefetchChainAfter(base_, index_, idsUsed_, id);
        previous = id;
        id = r->next;
        if (id == 0) return cutProblem;
    }
    return length == count ? nullptr : countProblem;
}

const char* dbRecordChains::recordProblem(oid_t id, const dbRecord* r, const Table& table) {
    const dbFetchPlan& plan = table.descriptor->fetchPlan;
    if (const size_t end = plan.packedEnd(r, r->size); end != r->size) {
        // A record packed to its size holds its parts: the reads' own check
        // is made only to tell what is wrong.
        if (!plan.holds(r, r->size)) return partsProblem;
        return end == dbFetchPlan::npos ? placeProblem : sizeProblem;
    }
    const char* bytes = reinterpret_cast<const char*>(r);
    // The common answers without a call: 0, or a record of the target's.
    auto sound = [this](oid_t target, const Reference& reference) {
        return target == 0 ||
               (target < idsUsed_ && (index_[target] & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0 &&
                (reference.target == 0 || tagOf_[target] == reference.target));
    };
    for (const Reference& reference : table.references) {
        if (!reference.array) {
            const oid_t target = loadUnaligned<oid_t>(bytes + reference.offset);
            if (sound(target, reference)) continue;
            if (const char* p = referenceProblem(target, reference)) return p;
            continue;
        }
        // Inside the record: the plan holds the array.
        const uint32_t count = loadUnaligned<uint32_t>(bytes + reference.offset);
        const char* elements = bytes + loadUnaligned<uint32_t>(bytes + reference.offset + 4);
        for (uint32_t i = 0; i < count; i++) {
            const oid_t target = loadUnaligned<oid_t>(elements + 4 * i);
            if (sound(target, reference)) continue;
            if (const char* p = referenceProblem(target, reference)) return p;
        }
    }
    // Its bytes are loaded now: its keys are copied while they are.
    for (size_t c : table.keyCopies) {
        KeyCopies& copies = keyCopies_[c];
        const uint32_t size = copies.field->storedSize;
        memcpy(copies.keys.data() + size_t(id) * size, bytes + copies.field->storedOffset, size);
    }
    return nullptr;
}

const char* dbRecordChains::referenceProblem(oid_t target, const Reference& reference) {
    if (target == 0) return nullptr;
    if (target >= idsUsed_) return referenceProblemText;
    const uint32_t entry = index_[target];
    if (entry & dbFreeHandleMarker) return reference.mayNameFreeId ? nullptr : referenceProblemText;
    if (entry & dbInternalObjectMarker) return referenceProblemText;
    if (reference.target == 0) return nullptr;
    const Tag tag = tagOf_[target];
    if (tag == reference.target) return nullptr;
    // A record no chain has reached yet may be one of the target's, which
    // is walked later; a record of a table walked already is not.
    if (tag != 0 || walked(reference.target)) return referenceProblemText;
    pending_.emplace_back(target, reference.target);
    return nullptr;
}

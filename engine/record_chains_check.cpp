#include "engine/record_chains_check.h"

#include <cstdint>
#include <vector>

#include "engine/prefetch.h"
#include "engine/record_format.h"
#include "engine/table_row.h"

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
constexpr const char* partsProblem = "Database file was corrupted: a text or array lies outside its record";

// How many records a walk passes between two looks at its stop flag.
constexpr uint32_t stopLookInterval = 65536;

class ChainWalk {
public:
    ChainWalk(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
              const std::atomic<bool>* stop)
        : base_(base),
          index_(reinterpret_cast<const uint32_t*>(base + root.indexOffset)),
          idsUsed_(root.idsUsed),
          layouts_(layouts),
          reached_((size_t(root.idsUsed) + 63) / 64),
          stop_(stop) {}

    const char* problem() {
        // Laid out without tables (see the open's object check): none to walk.
        if (index_[dbMetatableId] != 0) {
            reach(dbMetatableId);
            const dbTable* tables = tableRow(dbMetatableId);
            if (tables == nullptr) return rowProblem;
            if (const char* p = chain(tables->firstRow, tables->lastRow, tables->nRows, nullptr)) return p;
            // The rows met again, in the same order, for their own chains.
            for (oid_t id = tables->firstRow, n = 0; id != 0 && n < oid_t(tables->nRows); n++) {
                const dbTable* table = tableRow(id);
                if (table == nullptr) return rowProblem;
                if (const char* p = chain(table->firstRow, table->lastRow, table->nRows, planOf(id))) return p;
                id = id == tables->lastRow ? 0 : table->next;
            }
        }
        for (oid_t id = dbFirstUserId; id < idsUsed_; id++) {
            if (id % stopLookInterval == 0 && stopped()) return dbWalkStopped;
            if (isRecord(id) && !reached(id)) return orphanProblem;
        }
        return nullptr;
    }

private:
    bool isRecord(oid_t id) const {
        return id != 0 && id < idsUsed_ && (index_[id] & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0;
    }
    const dbRecord* record(oid_t id) const { return reinterpret_cast<const dbRecord*>(base_ + index_[id]); }
    // The row of a table, or null when it is too short to hold its fixed part.
    const dbTable* tableRow(oid_t id) const {
        return record(id)->size < sizeof(dbTable) ? nullptr : reinterpret_cast<const dbTable*>(record(id));
    }
    bool reached(oid_t id) const { return (reached_[id / 64] >> (id % 64)) & 1; }
    void reach(oid_t id) { reached_[id / 64] |= uint64_t(1) << (id % 64); }
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
    const dbFetchPlan* planOf(oid_t tableRow) const {
        for (const dbTableLayout& layout : layouts_) {
            if (layout.tableRow == tableRow) return layout.plan;
        }
        return nullptr;
    }

    // Null when the chain from first leads to last in exactly count records,
    // each linked back to the one before it and, with a plan, holding its
    // texts and arrays.
    const char* chain(oid_t first, oid_t last, int32_t count, const dbFetchPlan* plan) {
        if (first == 0 || last == 0 || count <= 0) {
            return first == 0 && last == 0 && count == 0 ? nullptr : countProblem;
        }
        int64_t length = 0;
        for (oid_t id = first, previous = 0;;) {
            if (!isRecord(id)) return linkProblem;
            if (reached(id)) return twiceProblem;
            reach(id);
            if (++steps_ % stopLookInterval == 0 && stopped()) return dbWalkStopped;
            length++;
            const dbRecord* r = record(id);
            if (r->prev != previous) return prevProblem;
            if (plan != nullptr && !plan->holds(r, r->size)) return partsProblem;
            if (id == last) {
                if (isRecord(r->next) && reached(r->next)) return loopBackProblem;
                break;
            }
            dbPrefetchChainAfter(base_, index_, idsUsed_, id);
            previous = id;
            id = r->next;
            if (id == 0) return cutProblem;
        }
        return length == count ? nullptr : countProblem;
    }

    const char* base_;
    const uint32_t* index_;
    oid_t idsUsed_;
    const std::vector<dbTableLayout>& layouts_;
    std::vector<uint64_t> reached_;
    const std::atomic<bool>* stop_;
    uint32_t steps_ = 0;
};

}  // namespace

const char* dbRecordChainsProblem(const char* base, const dbIndexRoot& root, const std::vector<dbTableLayout>& layouts,
                                  const std::atomic<bool>* stop) {
    return ChainWalk(base, root, layouts, stop).problem();
}

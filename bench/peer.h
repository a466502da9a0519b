// One database under test. Every peer stores the same payee records in two
// tables — a plain one with no index (as the program declares its tables) and
// an indexed one (hash on id, ordered indexes on amount and name) — and
// answers the workloads with its own means: our engine through its cursors
// and text queries, SQLite through prepared statements, LMDB through its
// B-trees with hand-written secondary keys and filters.
//
// Every read workload visits the records it finds and folds their amounts
// into a checksum, so no peer can skip the reading; the checksums of the
// peers are compared by the caller. A peer that cannot run a workload (yet)
// throws NotAvailable with the reason.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/payee_data.h"

struct NotAvailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Durability { full, noSync };

// What a read workload found: rows visited and the sum of their amounts.
struct ReadResult {
    uint64_t rows = 0;
    double amountSum = 0;
    ReadResult& operator+=(const ReadResult& other) {
        rows += other.rows;
        amountSum += other.amountSum;
        return *this;
    }
};

struct AmountRange {
    double low, high;  // both included
};

class BenchPeer {
public:
    virtual ~BenchPeer() = default;
    virtual const char* name() const = 0;

    // A new, empty database in folder (which exists and is empty).
    virtual void create(const std::string& folder, Durability durability) = 0;
    virtual void close() = 0;

    // ---- writes; each commit is durable unless created with noSync ----
    // All records in one transaction, then one commit. keysOut gets each
    // record's key (object id, row id) in the order of payees.
    virtual void insertAll(const std::vector<PayeeData>& payees, bool indexed, std::vector<uint64_t>& keysOut) = 0;
    // One transaction with one insert, committed.
    virtual void insertOne(const PayeeData& payee) = 0;
    // Plain table: changes the amount of one record, committed.
    virtual void updateOne(uint64_t key, double amount) = 0;
    // Plain table: removes one record, committed.
    virtual void removeOne(uint64_t key) = 0;

    // ---- reads on the plain table ----
    virtual ReadResult lookupByKey(const std::vector<uint64_t>& keys) = 0;
    virtual ReadResult scanStampAfter(int32_t stamp) = 0;
    virtual ReadResult scanIdContaining(const std::string& part) = 0;
    virtual ReadResult scanNameContaining(const std::u16string& part) = 0;
    virtual ReadResult orderByStamp() = 0;
    virtual ReadResult orderById() = 0;
    // The program's payee list order, "order by id desc", first ten rows.
    virtual ReadResult orderByIdDescendingFirstTen() = 0;

    // ---- reads on the indexed table ----
    virtual ReadResult findById(const std::vector<std::string>& ids) = 0;
    virtual ReadResult amountBetween(const std::vector<AmountRange>& ranges) = 0;
    virtual ReadResult namePrefix(const std::vector<std::u16string>& prefixes) = 0;
    // findById with a new query object (compiled anew) for every select.
    virtual ReadResult findByIdFreshQuery(const std::vector<std::string>& ids) = 0;

    // Syncs one commit makes by design (printed next to the measured count).
    virtual const char* syncsByDesign() const = 0;
};

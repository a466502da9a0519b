// A small database for the commit, recovery and crash tests: one table of
// ledger entries (amount and payee) in a file of its own, opened through
// dbDatabase::open, and checks of what a reopened file holds.
//
// Entries are written through the record operations (insert, update,
// remove), so commits free real old versions and tables grow real chains.
// The settings are small (9,216 index entries, 1 MB file, 1 MB growth) so
// that a few hundred entries already grow the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/database.h"
#include "engine/table_descriptor.h"

struct LedgerEntry {
    int32_t amount;
    const char* payee;
};

struct LedgerValue {
    int32_t amount;
    std::string payee;
    bool operator==(const LedgerValue& other) const { return amount == other.amount && payee == other.payee; }
};
using LedgerState = std::map<oid_t, LedgerValue>;

extern dbTableDescriptor ledgerTable;

class LedgerDatabase {
public:
    static constexpr size_t initialFileSize = 1048576;
    static constexpr size_t growthQuantum = 1048576;

    explicit LedgerDatabase(dbDatabase::dbAccessType access = dbDatabase::accessReadWrite)
        : db(access, initialFileSize, growthQuantum, 0, 1) {}
    ~LedgerDatabase() { db.closeIfOpened(); }

    bool open(const std::string& path) { return db.open("Ledger", path.c_str()); }

    oid_t insert(int32_t amount, const std::string& payee);
    void update(oid_t id, int32_t amount, const std::string& payee);
    void remove(oid_t id);

    // The entries of the committed-or-working state, walking the table's
    // chain; the chains of the Metatable and of the table are checked on the
    // way and every fault is added to `faults`.
    LedgerState read(std::string& faults);
    // Overlaps between objects of the committed state, and objects whose
    // space the committed bitmap does not mark; added to `faults`.
    void checkSpace(std::string& faults);

    dbDatabase db;
};

// Opens with the engine's own schema load, which attaches ledgerTable (a
// registered descriptor), undoing what an earlier test put in its place.
void useLedgerSchema();

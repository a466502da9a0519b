// A read transaction sees one committed state while another process commits.
//
// A writer process inserts, updates and removes rows and commits in a loop;
// every transaction keeps the amounts of all rows summing to zero. A reader
// process runs long read transactions and, several times inside each, takes
// the table three ways: the record chain (its length must be the table's row
// count), a query through the T-tree index on `key` and an unindexed scan
// (both must find exactly the chain's rows), and checks that the amounts sum
// to zero, that nothing differs between the looks of one transaction, and
// that the table's insert counter never goes down from one transaction to
// the next. The pairs are those that may share a file (named_objects.h);
// two concurrent updaters share it because every transaction of one, a read
// too, runs alone.
//
// The CI run is a few seconds per pair of access types;
// VELLARO_ISOLATION_SECONDS=600 runs each pair that long.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/query_execution.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/transaction_locks.h"
#include "tests/engine/test_field.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace read_isolation_test {

struct Row {
    int32_t key;
    int32_t amount;
    const char* note;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Row::dbDescriptor("IsolationRow", nullptr, sizeof(Row), [] {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Row, key), fieldIndexed));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("amount", offsetof(Row, amount))));
    return joinFieldLists(list, describeStringField(field<const char*>("note", offsetof(Row, note))));
});

constexpr size_t fileSize = 1048576;
constexpr size_t growth = 1048576;

// What the processes share: set by the parent, counted by the children.
struct Shared {
    std::atomic<int> stop;
    std::atomic<int> commits;
    std::atomic<int> readTransactions;
    std::atomic<int> looks;
    char firstFault[512];
};

Shared* makeShared() {
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    return new (p) Shared{};
}

std::string noteOf(std::mt19937& random) {
    // Mostly short; now and then a few KB, so that the file grows while the
    // reader reads.
    const size_t n = random() % 40 == 0 ? 2000 + random() % 4000 : random() % 60;
    std::string text(n, 'n');
    for (size_t i = 0; i < n; i += 7) text[i] = char('a' + random() % 26);
    return text;
}

int runWriter(const std::string& path, dbDatabase::dbAccessType access, Shared& shared, uint32_t seed) {
    dbDatabase db(access, fileSize, growth, 0, 1);
    if (!db.open("Isolation", path.c_str())) return 1;
    std::mt19937 random(seed);
    std::vector<oid_t> ids;
    {
        dbCursor<Row> all;
        for (Row* r = all.selectAll() ? (all.fetch(), all.get()) : nullptr; r != nullptr; r = all.next()) {
            ids.push_back(all.currentId);
        }
        db.commit();
    }
    auto change = [&](oid_t id, int32_t delta) {
        dbCursor<Row> c(cursorForUpdate);
        c.positionOn(id);
        Row row = *c.get();
        row.amount += delta;
        if (random() % 2 == 0) row.key = int32_t(random() % 1000);
        std::string note = noteOf(random);
        row.note = note.c_str();
        testStorage(db).updateRecord(id, &Row::dbDescriptor, &row);
    };
    auto amountOf = [&](oid_t id) {
        dbCursor<Row> c;
        c.positionOn(id);
        return c.get()->amount;
    };
    while (shared.stop.load() == 0) {
        // Each transaction keeps the sum of amounts at zero.
        const int32_t x = int32_t(random() % 1000);
        std::string note = noteOf(random);
        Row fresh{int32_t(random() % 1000), x, note.c_str()};
        dbAnyReference ref;
        db.addRecord(&Row::dbDescriptor, &ref, &fresh);
        change(ids[random() % ids.size()], -x);
        ids.push_back(ref.getOid());
        if (ids.size() > 300 || random() % 3 == 0) {
            const size_t k = random() % ids.size();
            const oid_t gone = ids[k];
            const int32_t y = amountOf(gone);
            testStorage(db).removeRecord(&Row::dbDescriptor, gone);
            ids.erase(ids.begin() + long(k));
            change(ids[random() % ids.size()], y);
        }
        db.commit();
        shared.commits++;
    }
    db.close();
    return 0;
}

// One look at the table inside the reader's transaction.
struct Look {
    int32_t nRows = 0;
    int32_t count = 0;
    std::vector<oid_t> chain;   // in chain order
    std::vector<int32_t> keys;  // of the chain's rows
    int64_t sum = 0;
    std::vector<oid_t> indexed;  // sorted
    std::vector<oid_t> scanned;  // sorted
    bool operator==(const Look&) const = default;
};

std::vector<oid_t> selectIds(dbQuery& query) {
    dbCursor<Row> c;
    std::vector<oid_t> ids;
    if (c.select(query) > 0) {
        do ids.push_back(c.currentId);
        while (c.moveNext());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

Look look(dbDatabase& db) {
    Look l;
    const dbTable& table = *dbTableRow(testStorage(db).getObject(Row::dbDescriptor.tableId));
    l.nRows = table.nRows;
    l.count = table.count;
    dbCursor<Row> all;
    if (all.selectAll() > 0) {
        all.fetch();
        for (Row* r = all.get(); r != nullptr; r = all.next()) {
            l.chain.push_back(all.currentId);
            l.keys.push_back(r->key);
            l.sum += r->amount;
            if (l.chain.size() > size_t(l.nRows) + 1) break;  // a chain that does not end
        }
    }
    dbQuery byKey("key >= 0");
    l.indexed = selectIds(byKey);
    dbQuery byAmount("amount <> 123456789");
    l.scanned = selectIds(byAmount);
    return l;
}

// Empty when the look is sound; else what is wrong.
std::string faultOf(const Look& l) {
    std::vector<oid_t> chain = l.chain;
    std::sort(chain.begin(), chain.end());
    if (l.chain.size() != size_t(l.nRows)) {
        return "chain of " + std::to_string(l.chain.size()) + " rows, nRows " + std::to_string(l.nRows);
    }
    if (l.indexed != chain) {
        return "indexed query found " + std::to_string(l.indexed.size()) + " rows, chain " +
               std::to_string(chain.size());
    }
    if (l.scanned != chain) {
        return "scan found " + std::to_string(l.scanned.size()) + " rows, chain " + std::to_string(chain.size());
    }
    if (l.sum != 0) return "amounts sum to " + std::to_string(l.sum);
    return "";
}

int runReader(const std::string& path, dbDatabase::dbAccessType access, Shared& shared, uint32_t seed) {
    dbDatabase db(access, fileSize, growth, 0, 1);
    if (!db.open("Isolation", path.c_str())) return 1;
    std::mt19937 random(seed);
    const uint64_t searchesBefore = dbQueryStatistics().indexSearches;
    int faults = 0;
    int32_t lastCount = 0;
    auto fail = [&](const std::string& what) {
        if (faults++ == 0) snprintf(shared.firstFault, sizeof shared.firstFault, "%s", what.c_str());
    };
    while (shared.stop.load() == 0 && faults < 10) {
        try {
            db.beginTransaction(dbSharedLock);
            const Look first = look(db);
            if (std::string why = faultOf(first); !why.empty()) fail(why);
            if (first.count < lastCount) {
                fail("insert count went down from " + std::to_string(lastCount) + " to " + std::to_string(first.count));
            }
            lastCount = first.count;
            const int looks = 1 + int(random() % 4);
            for (int i = 0; i < looks; i++) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                if (!(look(db) == first)) fail("the state changed inside one read transaction");
            }
            shared.looks += looks + 1;
            db.commit();  // nothing written: ends the read transaction
        } catch (const dbException& e) {
            char text[256];
            db.formatError(text, sizeof text, e.code(), e.getMessage(), e.argument);
            fail(std::string("error: ") + text);
            db.rollback();
        }
        shared.readTransactions++;
    }
    if (dbQueryStatistics().indexSearches == searchesBefore) fail("the index was never searched");
    db.close();
    return faults;
}

double runSeconds() {
    const char* text = getenv("VELLARO_ISOLATION_SECONDS");
    return text != nullptr ? atof(text) : 2.0;
}

struct AccessPair {
    dbDatabase::dbAccessType writer;
    dbDatabase::dbAccessType reader;
    const char* name;
};

class ReadIsolation : public testing::TestWithParam<AccessPair> {};

TEST_P(ReadIsolation, ALongReadTransactionSeesOneCommittedState) {
    const AccessPair pair = GetParam();
    TempFolder dir;
    const std::string path = dir.file("Isolation.kvx");
    {
        // The starting rows, written and closed before the children start,
        // so that neither shares this process's lock file.
        dbDatabase db(dbDatabase::accessReadWrite, fileSize, growth, 0, 1);
        ASSERT_TRUE(db.open("Isolation", path.c_str()));
        for (int i = 0; i < 200; i++) {
            Row row{i * 5, 0, "start"};
            dbAnyReference ref;
            db.addRecord(&Row::dbDescriptor, &ref, &row);
        }
        db.commit();
        db.close();
    }
    Shared* shared = makeShared();
    const uint32_t seed = uint32_t(testing::UnitTest::GetInstance()->random_seed());
    pid_t writer = startChild([&] { return runWriter(path, pair.writer, *shared, seed); });
    pid_t reader = startChild([&] { return runReader(path, pair.reader, *shared, seed + 1); });
    // At least the run's time, longer (up to six times) on a loaded machine
    // until both sides did enough work to meet.
    const auto start = std::chrono::steady_clock::now();
    const auto least = start + std::chrono::duration<double>(runSeconds());
    const auto most = start + std::chrono::duration<double>(6 * runSeconds());
    auto enoughWork = [&] { return shared->commits.load() > 20 && shared->readTransactions.load() > 20; };
    for (auto now = start; now < least || (!enoughWork() && now < most); now = std::chrono::steady_clock::now()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    shared->stop = 1;
    const int readerStatus = waitChild(reader);
    const int writerStatus = waitChild(writer);
    printf("%s: %d commits, %d read transactions, %d looks\n", pair.name, shared->commits.load(),
           shared->readTransactions.load(), shared->looks.load());
    EXPECT_EQ(writerStatus, 0);
    EXPECT_EQ(readerStatus, 0) << shared->firstFault;
    // Both sides did enough work to meet.
    EXPECT_GT(shared->commits.load(), 20);
    EXPECT_GT(shared->readTransactions.load(), 20);
    munmap(shared, sizeof(Shared));
}

INSTANTIATE_TEST_SUITE_P(
    AccessTypes, ReadIsolation,
    testing::Values(
        AccessPair{dbDatabase::accessReadWrite, dbDatabase::accessReadWrite, "ReadWrite"},
        AccessPair{dbDatabase::accessReadWrite, dbDatabase::accessReadOnly, "ReadWriteAndReadOnly"},
        AccessPair{dbDatabase::accessConcurrentUpdate, dbDatabase::accessConcurrentRead, "ConcurrentUpdateAndRead"},
        AccessPair{dbDatabase::accessConcurrentUpdate, dbDatabase::accessConcurrentUpdate, "ConcurrentUpdateTwice"}),
    [](const testing::TestParamInfo<AccessPair>& info) { return std::string(info.param.name); });

}  // namespace read_isolation_test

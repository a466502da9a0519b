// The edges of a database object's life around its transactions: a writer
// whose lock another thread revoked (finite lock wait) can end its
// transaction and go on; a database object destroyed without close while a
// delayed commit waits leaves nothing running over freed state; and one
// object closed and opened again starts clean, with the same declaration
// and with a changed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "engine/transaction_locks.h"
#include "tests/engine/ledger_database.h"
#include "tests/engine/test_field.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

class DurabilityEdges : public testing::Test {
protected:
    void SetUp() override {
        useLedgerSchema();
        alarm(120);  // a hang fails the run instead of stalling it
    }
    void TearDown() override { alarm(0); }
    std::string path() const { return dir.file("Ledger.kvx"); }

    std::vector<std::string> payees() { return payees(path()); }
    std::vector<std::string> payees(const std::string& file) {
        std::string faults;
        std::vector<std::string> found;
        LedgerDatabase reader;
        EXPECT_TRUE(reader.open(file));
        for (const auto& [id, value] : reader.read(faults)) found.push_back(value.payee);
        EXPECT_EQ(faults, "");
        return found;
    }

    TempFolder dir;
};

// The main thread's lock is revoked while it has an uncommitted insert; the
// revoker still holds the lock when the main thread commits and rolls back.
TEST_F(DurabilityEdges, AWriterWhoseLockWasRevokedGetsCode9AtCommitAndCanRollBack) {
    {
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.db.open("Ledger", path().c_str(), 200, 0));
        ledger.insert(1, "committed");
        ledger.db.commit();
        ledger.insert(2, "revoked");  // holds the exclusive lock from here

        std::promise<void> revokerWrote, ownerDone;
        std::thread revoker([&] {
            ledger.db.attachThread();
            ledger.insert(3, "revoker");  // waits out the lock wait, then revokes
            revokerWrote.set_value();
            ownerDone.get_future().wait();
            ledger.db.commit();
            ledger.db.detachThread(dbCommitOnDetach | dbDestroyContextOnDetach);
        });
        revokerWrote.get_future().wait();

        try {
            ledger.db.commit();
            ADD_FAILURE() << "commit by a revoked writer succeeded";
        } catch (const dbException& e) {
            char text[256];
            ledger.db.formatError(text, sizeof text, e.code(), e.getMessage(), e.argument);
            EXPECT_EQ(e.errorCode, int(dbErrorCode::LockRevoked));
            EXPECT_STREQ(text, "Lock is revoked by some other client");
        }
        EXPECT_NO_THROW(ledger.db.rollback());
        ownerDone.set_value();
        revoker.join();

        ledger.insert(4, "after");
        EXPECT_NO_THROW(ledger.db.commit());
        ledger.db.close();
    }
    EXPECT_EQ(payees(), (std::vector<std::string>{"committed", "revoker", "after"}));
}

// Destruction stops the delayed-commit thread (which writes the waiting
// commit) before the state it uses goes; ASan sees any use after. The stop
// often comes before the new thread has first taken its timer mutex, and a
// commit handed over then is written all the same: each round destroys the
// object right after its commit, in a file of its own.
TEST_F(DurabilityEdges, DestroyingWithoutCloseWhileACommitIsDelayed) {
    for (int round = 0; round < 50; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string file = dir.file("Delayed" + std::to_string(round) + ".kvx");
        auto db = std::make_unique<dbDatabase>(dbDatabase::accessReadWrite, LedgerDatabase::initialFileSize,
                                               LedgerDatabase::growthQuantum, 0, 1);
        ASSERT_TRUE(db->open("Ledger", file.c_str(), 0xFFFFFFFFu, 5));
        LedgerEntry entry{7, "delayed"};
        dbAnyReference ref;
        db->addRecord(&ledgerTable, &ref, &entry);
        db->commit();  // waits in the delayed-commit thread
        db.reset();

        // Without close nothing detached the descriptor from the object.
        ledgerTable.tableId = 0;
        ledgerTable.db = nullptr;
        ledgerTable.nextInDatabase = nullptr;
        ledgerTable.nextInBucket = nullptr;
        EXPECT_EQ(payees(file), (std::vector<std::string>{"delayed"}));
    }
}

struct NoteV1 {
    int32_t number;
    const char* text;
};
struct NoteV2 {
    int32_t number;
    const char* text;
    int32_t pages;
};

dbFieldDescriptor* describeNoteV1() {
    return joinFieldLists(describeInt4Field(field<int32_t>("number", offsetof(NoteV1, number))),
                          describeStringField(field<const char*>("text", offsetof(NoteV1, text))));
}
dbFieldDescriptor* describeNoteV2() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("number", offsetof(NoteV2, number)));
    list = joinFieldLists(list, describeStringField(field<const char*>("text", offsetof(NoteV2, text))));
    return joinFieldLists(list, describeInt4Field(field<int32_t>("pages", offsetof(NoteV2, pages))));
}

bool tableHashEmpty(const dbDatabase& db) {
    for (const dbTableDescriptor* bucket : testStorage(db).tableHash) {
        if (bucket != nullptr) return false;
    }
    return true;
}

// The note table is declared for several databases, so each open attaches a
// clone of it, which close deletes.
TEST_F(DurabilityEdges, OneObjectClosedAndOpenedAgainWithTheSameAndAChangedDeclaration) {
    const std::string notes = dir.file("Notes.kvx");
    auto v1 = std::make_unique<dbTableDescriptor>("Note", DETACHED_TABLE, sizeof(NoteV1), &describeNoteV1);
    dbDatabase db(dbDatabase::accessReadWrite, LedgerDatabase::initialFileSize, LedgerDatabase::growthQuantum, 0, 1);
    ASSERT_TRUE(db.open("Notes", notes.c_str()));
    dbTableDescriptor* clone = db.findTable(v1.get());
    ASSERT_NE(clone, nullptr);
    NoteV1 note{12, "kept"};
    dbAnyReference ref;
    db.addRecord(clone, &ref, &note);
    const oid_t id = ref.getOid();
    db.commit();
    db.close();
    EXPECT_EQ(testStorage(db).tables, nullptr);
    EXPECT_TRUE(tableHashEmpty(db));

    ASSERT_TRUE(db.open("Notes", notes.c_str()));
    clone = db.findTable(v1.get());
    ASSERT_NE(clone, nullptr);
    NoteV1 same{};
    dbFieldDescriptor::fetchRecordFields(clone->columns, &same, testStorage(db).getObject(id));
    EXPECT_EQ(same.number, 12);
    EXPECT_STREQ(same.text, "kept");
    db.close();
    EXPECT_TRUE(tableHashEmpty(db));

    v1.reset();
    auto v2 = std::make_unique<dbTableDescriptor>("Note", DETACHED_TABLE, sizeof(NoteV2), &describeNoteV2);
    ASSERT_TRUE(db.open("Notes", notes.c_str()));
    clone = db.findTable(v2.get());
    ASSERT_NE(clone, nullptr);
    NoteV2 changed{0, nullptr, -1};
    dbFieldDescriptor::fetchRecordFields(clone->columns, &changed, testStorage(db).getObject(id));
    EXPECT_EQ(changed.number, 12);
    EXPECT_STREQ(changed.text, "kept");
    EXPECT_EQ(changed.pages, 0);
    db.close();
    EXPECT_TRUE(tableHashEmpty(db));
}

}  // namespace

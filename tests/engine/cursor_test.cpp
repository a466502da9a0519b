// Cursors over a real file image: whole-table and selection results,
// navigation at both ends, removal with its repositioning, the errors of
// changing without a record or through a read-only cursor, refresh of the
// thread's other cursors, reused ids, and the LIMIT and duplicate rules the
// executor drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/query_compiler.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "tests/engine/ledger_database.h"
#include "tests/engine/storage_fixture.h"
#include "tests/engine/test_field.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace cursor_test {

struct Payee {
    const char* code;
    int32_t amount;
    const char16_t* name;
    static dbTableDescriptor dbDescriptor;
};

// A table of another layout: integers where Payee keeps its text pair.
struct Counter {
    int32_t size;
    int32_t offset;
    int32_t value;
    static dbTableDescriptor dbDescriptor;
};

dbFieldDescriptor* describePayee() {
    dbFieldDescriptor* list = describeStringField(field<const char*>("code", offsetof(Payee, code)));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("amount", offsetof(Payee, amount))));
    return joinFieldLists(list, describeWStringField(field<const char16_t*>("name", offsetof(Payee, name))));
}

dbFieldDescriptor* describeCounter() {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("size", offsetof(Counter, size)));
    list = joinFieldLists(list, describeInt4Field(field<int32_t>("offset", offsetof(Counter, offset))));
    return joinFieldLists(list, describeInt4Field(field<int32_t>("value", offsetof(Counter, value))));
}

dbTableDescriptor Payee::dbDescriptor("Payee", nullptr, sizeof(Payee), &describePayee);
dbTableDescriptor Counter::dbDescriptor("Counter", nullptr, sizeof(Counter), &describeCounter);

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage.attach(Payee::dbDescriptor);
        storage.attach(Counter::dbDescriptor);
        db.attachThread();
    }
    // Rows with amounts 1 .. n, codes "P1" .. "Pn".
    std::vector<oid_t> insert(int n) {
        std::vector<oid_t> ids;
        for (int i = 1; i <= n; ++i) {
            std::string code = "P" + std::to_string(i);
            Payee payee{code.c_str(), i, u"name"};
            dbAnyReference ref;
            db.addRecord(&Payee::dbDescriptor, &ref, &payee);
            ids.push_back(ref.getOid());
        }
        return ids;
    }

    // What the executor does for a scan: a new result, then the found ids.
    static void selectIds(dbAnyCursor& cursor, const std::vector<oid_t>& ids) {
        cursor.reset();
        cursor.database->beginTransaction(cursor.cursorType == cursorForUpdate ? 1 : 0);
        cursor.linkToThread();
        for (oid_t id : ids) cursor.addToSelection(id);
        if (cursor.moveFirst() && cursor.fetchOnMove) cursor.fetch();
    }

    // The amounts of the rows from the current one to the end.
    static std::vector<int32_t> amountsFromHere(dbCursor<Payee>& cursor) {
        std::vector<int32_t> amounts;
        if (cursor.isEmpty()) return amounts;
        amounts.push_back(cursor.get()->amount);
        while (Payee* p = cursor.next()) amounts.push_back(p->amount);
        return amounts;
    }

    static int errorCodeOf(const std::function<void()>& action, std::string* message = nullptr) {
        try {
            action();
        } catch (const dbException& e) {
            if (message != nullptr) *message = e.what();
            return e.errorCode;
        }
        return -1;
    }

    TestStorage storage;
    dbDatabase& db = storage.db;
};

// A wide text follows the 8-bit code in the record, so it is stored at an
// odd address after a code of odd size ("P1" and its terminator). The file
// keeps it there; the cursor hands out an aligned copy (UBSan stops a
// misaligned char16_t read).
TEST_F(CursorTest, WideTextsAreHandedOutAlignedWhereverTheyAreStored) {
    insert(10);  // codes "P1" .. "P9" of 3 bytes and "P10" of 4
    dbCursor<Payee> cursor;
    ASSERT_EQ(cursor.selectAll(), 10);
    int misalignedInFile = 0;
    for (Payee* p = cursor.get(); p != nullptr; p = cursor.next()) {
        SCOPED_TRACE(p->code);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p->name) % alignof(char16_t), 0u);
        EXPECT_EQ(std::u16string(p->name), u"name");
        // The name is stored right after the code and its terminator.
        misalignedInFile += (reinterpret_cast<uintptr_t>(p->code + strlen(p->code) + 1) & 1) != 0;
    }
    EXPECT_EQ(misalignedInFile, 9) << "the codes of 3 bytes leave the name at an odd address";
}

TEST_F(CursorTest, WholeTableWalksTheChainAndStopsAtBothEnds) {
    insert(3);
    dbCursor<Payee> cursor;
    EXPECT_EQ(cursor.selectAll(), 3);
    EXPECT_EQ(cursor.get()->amount, 1);
    EXPECT_STREQ(cursor.get()->code, "P1");
    EXPECT_FALSE(cursor.movePrev());
    EXPECT_EQ(amountsFromHere(cursor), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(cursor.moveNext());  // stays on the last row
    cursor.fetch();
    EXPECT_EQ(cursor.get()->amount, 3);
    EXPECT_TRUE(cursor.moveLast());
    EXPECT_TRUE(cursor.movePrev());
    cursor.fetch();
    EXPECT_EQ(cursor.get()->amount, 2);

    dbCursor<Counter> empty;
    EXPECT_EQ(empty.selectAll(), 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.next(), nullptr);
}

TEST_F(CursorTest, SelectionStopsAtBothEnds) {
    insert(1100);  // two segments
    dbCursor<Payee> cursor;
    ASSERT_EQ(cursor.selectWhere("amount > 2"), 1098);
    EXPECT_EQ(cursor.get()->amount, 3);
    EXPECT_FALSE(cursor.movePrev());
    EXPECT_EQ(cursor.getOid(), cursor.rows.first->ids[0]);
    ASSERT_TRUE(cursor.moveLast());
    EXPECT_FALSE(cursor.moveNext());
    cursor.fetch();
    EXPECT_EQ(cursor.get()->amount, 1100);
    for (int i = 0; i < 1097; ++i) ASSERT_TRUE(cursor.movePrev());  // across the segments
    cursor.fetch();
    EXPECT_EQ(cursor.get()->amount, 3);
}

TEST_F(CursorTest, PositionOnStandsOnOneRecord) {
    std::vector<oid_t> ids = insert(3);
    dbCursor<Payee> cursor;
    std::string message;
    EXPECT_EQ(errorCodeOf([&] { cursor.at(dbReference<Payee>()); }, &message), int(dbErrorCode::NullReference));
    EXPECT_EQ(message, "Attempt to set NULL reference as cursor current value");

    EXPECT_EQ(cursor.at(dbReference<Payee>(ids[1]))->amount, 2);
    EXPECT_EQ(cursor.rows.countIds(), 1u);
    EXPECT_EQ(cursor.next(), nullptr);
    EXPECT_TRUE(cursor.moveFirst());
    EXPECT_EQ(cursor.getOid(), ids[1]);

    // After a LIMIT window of an earlier select, and under a selection limit
    // of 0 or 1: the row is kept exactly when the limit allows it, and fetched.
    cursor.limitStart = 2;
    cursor.limitCount = 0;
    EXPECT_EQ(cursor.at(dbReference<Payee>(ids[0]))->amount, 1);
    EXPECT_EQ(cursor.rows.countIds(), 1u);
    for (uint32_t limit : {0u, 1u}) {
        cursor.maxRows = limit;
        EXPECT_EQ(cursor.at(dbReference<Payee>(ids[2]))->amount, 3) << limit;
        EXPECT_EQ(cursor.rows.countIds(), limit) << limit;
    }
}

// positionOn starts loading the record before it takes its row; a live id,
// a freed one, one past the index and one of another table's record give
// the same record or error with and without a record buffer to fill.
TEST_F(CursorTest, PositionOnAnyKindOfIdFetchesOrRefusesAsBefore) {
    std::vector<oid_t> ids = insert(3);
    Counter counter{4, 4, 9};
    dbAnyReference other;
    db.addRecord(&Counter::dbDescriptor, &other, &counter);
    dbCursor<Payee> remover(cursorForUpdate);
    remover.at(dbReference<Payee>(ids[2]));
    remover.removeCurrent();
    const oid_t pastIndex = testStorage(db).workingRoot().idsUsed + 5;
    struct Case {
        const char* what;
        oid_t id;
        int code;  // -1: fetched
    };
    const Case cases[] = {
        {"live record", ids[1], -1},
        {"freed id", ids[2], int(dbErrorCode::DeletedObject)},
        {"id past the index", pastIndex, int(dbErrorCode::AssertionFailed)},
        {"another table's record", other.getOid(), int(dbErrorCode::DeletedObject)},
    };
    for (const Case& c : cases) {
        Payee payee{"kept", -7, u"kept"};
        dbAnyCursor filling(Payee::dbDescriptor, cursorReadOnly, &payee);
        EXPECT_EQ(errorCodeOf([&] { filling.positionOn(c.id); }), c.code) << c.what;
        if (c.code == -1) {
            EXPECT_EQ(payee.amount, 2) << c.what;
            EXPECT_STREQ(payee.code, "P2") << c.what;
        } else {
            EXPECT_EQ(payee.amount, -7) << c.what;
            EXPECT_STREQ(payee.code, "kept") << c.what;
        }
    }
}

TEST_F(CursorTest, ChangesNeedAnUpdateCursorAndARecord) {
    std::vector<oid_t> ids = insert(2);
    dbCursor<Payee> reader;
    dbCursor<Payee> writer(cursorForUpdate);
    std::string message;
    // Read-only is reported before the missing record.
    EXPECT_EQ(errorCodeOf([&] { reader.update(); }), int(dbErrorCode::CursorReadOnly));
    EXPECT_EQ(errorCodeOf([&] { writer.update(); }), int(dbErrorCode::NoCurrentRecord));
    EXPECT_EQ(errorCodeOf([&] { writer.get(); }, &message), int(dbErrorCode::NoCurrentRecord));
    EXPECT_EQ(message, "No current record");
    EXPECT_EQ(errorCodeOf([&] { writer.removeCurrent(); }, &message), int(dbErrorCode::NoCurrentRecord));
    EXPECT_EQ(message, "Attempt to remove unexisted record");
    reader.at(dbReference<Payee>(ids[0]));
    EXPECT_EQ(errorCodeOf([&] { reader.removeCurrent(); }), int(dbErrorCode::CursorReadOnly));

    writer.at(dbReference<Payee>(ids[0]))->amount = 70;
    writer.update();
    // The reader stands on the changed record: the refresh fetched it again.
    EXPECT_EQ(reader.get()->amount, 70);
}

TEST_F(CursorTest, RemovingFromAWholeTableResult) {
    struct Case {
        int rows;
        int removeAt;  // 0-based
        bool lastRemoved;
        std::vector<int32_t> fromHere;  // fetchNext after the removal, from its result on
    };
    const Case cases[] = {
        {3, 1, false, {3}},     // middle: the following row
        {3, 0, false, {2, 3}},  // first: the following row becomes the first
        {3, 2, true, {}},       // last: the preceding row, but fetchNext ends
        {1, 0, true, {}},       // only: no record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, removing " << c.removeAt);
        std::vector<oid_t> ids = insert(c.rows);
        dbCursor<Payee> cursor(cursorForUpdate);
        ASSERT_EQ(cursor.selectAll(), c.rows);
        for (int i = 0; i < c.removeAt; ++i) cursor.moveNext();
        cursor.removeCurrent();
        EXPECT_EQ(cursor.lastRemoved, c.lastRemoved);
        std::vector<int32_t> seen;
        while (Payee* p = cursor.next()) seen.push_back(p->amount);
        EXPECT_EQ(seen, c.fromHere);
        if (c.rows == 1) {
            EXPECT_TRUE(cursor.isEmpty());
        }
        if (c.removeAt == 2) {
            EXPECT_EQ(cursor.get()->amount, 2);
        }
        // Whatever is left, walked again from the start.
        cursor.moveFirst();
        std::vector<int32_t> left;
        if (!cursor.isEmpty()) {
            cursor.fetch();
            left = amountsFromHere(cursor);
        }
        EXPECT_EQ(left.size(), size_t(c.rows - 1));
        while (!cursor.isEmpty()) cursor.removeCurrent();  // empty the table for the next case
    }
}

TEST_F(CursorTest, RemovingFromASelection) {
    struct Case {
        int rows;
        int removeAt;
        bool lastRemoved;
        int32_t standsOn;              // 0: no record
        std::vector<int32_t> fetched;  // by fetchNext after the removal
    };
    const Case cases[] = {
        {5, 2, false, 4, {4, 5}},                 // middle
        {5, 4, true, 4, {}},                      // last: the new last is current
        {1, 0, true, 0, {}},                      // only
        {1026, 1023, false, 1025, {1025, 1026}},  // last of a segment: the next one's first
        {1025, 1024, true, 1024, {}},             // the only id of the last segment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, removing " << c.removeAt);
        std::vector<oid_t> ids = insert(c.rows);
        dbCursor<Payee> cursor(cursorForUpdate);
        selectIds(cursor, ids);
        for (int i = 0; i < c.removeAt; ++i) cursor.moveNext();
        cursor.fetch();
        cursor.removeCurrent();
        EXPECT_EQ(cursor.lastRemoved, c.lastRemoved);
        EXPECT_EQ(cursor.isEmpty() ? 0 : cursor.get()->amount, c.standsOn);
        std::vector<int32_t> seen;
        while (Payee* p = cursor.next()) seen.push_back(p->amount);
        EXPECT_EQ(seen, c.fetched);
        EXPECT_EQ(cursor.rows.countIds(), uint32_t(c.rows - 1));
        EXPECT_EQ(cursor.rows.rowCount, uint32_t(c.rows));  // counts the rows selected

        dbCursor<Payee> all(cursorForUpdate);
        EXPECT_EQ(all.selectAll(), c.rows - 1);
        while (!all.isEmpty()) all.removeCurrent();
    }
}

TEST_F(CursorTest, RemoveAfterPositionOnLeavesNothingToWalk) {
    std::vector<oid_t> ids = insert(3);
    dbCursor<Payee> cursor(cursorForUpdate);
    cursor.at(dbReference<Payee>(ids[1]));
    cursor.removeCurrent();
    EXPECT_TRUE(cursor.isEmpty());
    EXPECT_EQ(cursor.rows.first, nullptr);
    EXPECT_EQ(cursor.next(), nullptr);
    EXPECT_FALSE(cursor.moveFirst());

    dbCursor<Payee> all;
    EXPECT_EQ(all.selectAll(), 2);
    EXPECT_EQ(amountsFromHere(all), (std::vector<int32_t>{1, 3}));
}

TEST_F(CursorTest, ARemovedIdLeavesTheOtherSelections) {
    std::vector<oid_t> ids = insert(4);
    dbCursor<Payee> other;
    selectIds(other, ids);
    other.moveNext();  // stands on amount 2

    dbCursor<Payee> remover(cursorForUpdate);
    remover.at(dbReference<Payee>(ids[1]));
    remover.removeCurrent();
    EXPECT_TRUE(other.isEmpty());  // stood on the removed record
    EXPECT_EQ(other.rows.countIds(), 3u);

    // The freed id is handed out again to a record of another layout; neither
    // the old result nor a position on it reads it as a payee.
    Counter counter{1000, 1000, 7};
    dbAnyReference ref;
    db.addRecord(&Counter::dbDescriptor, &ref, &counter);
    ASSERT_EQ(ref.getOid(), ids[1]);
    other.moveFirst();
    other.fetch();
    EXPECT_EQ(amountsFromHere(other), (std::vector<int32_t>{1, 3, 4}));
    dbCursor<Payee> stray;
    EXPECT_EQ(errorCodeOf([&] { stray.at(dbReference<Payee>(ids[1])); }), int(dbErrorCode::DeletedObject));
}

// A forward walk starts loading the records of rows ahead of the current one
// and a cursor keeps a segment for its next result: neither may change what a
// walk yields, whatever the order of the ids, across segment ends, after rows
// ahead were removed and their ids handed to records of another layout, and
// after results of other sizes on the same cursor.
TEST_F(CursorTest, AForwardWalkYieldsExactlyTheSelectionInItsOrder) {
    const std::vector<oid_t> ids = insert(2500);  // three segments
    std::map<oid_t, int32_t> amountOf;
    for (size_t i = 0; i < ids.size(); ++i) amountOf[ids[i]] = int32_t(i + 1);
    std::vector<oid_t> order = ids;
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);

    dbCursor<Payee> cursor;
    selectIds(cursor, order);
    std::vector<int32_t> seen{cursor.get()->amount};
    for (int i = 0; i < 99; ++i) seen.push_back(cursor.next()->amount);
    // Rows just ahead (inside the distance read ahead), at a segment's end
    // and the last one go; their ids come back as Counter records.
    const std::vector<size_t> gone = {101, 103, 1023, 1024, 2499};
    for (size_t at : gone) {
        dbCursor<Payee> remover(cursorForUpdate);
        remover.at(dbReference<Payee>(order[at]));
        remover.removeCurrent();
    }
    for (size_t i = 0; i < gone.size(); ++i) {
        Counter counter{1000, 1000, int32_t(i)};
        dbAnyReference ref;
        db.addRecord(&Counter::dbDescriptor, &ref, &counter);
    }
    while (Payee* p = cursor.next()) seen.push_back(p->amount);
    std::vector<int32_t> expected;
    for (size_t i = 0; i < order.size(); ++i) {
        if (std::find(gone.begin(), gone.end(), i) == gone.end()) expected.push_back(amountOf[order[i]]);
    }
    EXPECT_EQ(seen, expected);

    // Results of other sizes through the same cursor, each walked whole.
    const std::vector<size_t> sizes = {1, 1030, 0, 3, 2000, 1};
    for (size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << size << " rows");
        std::vector<oid_t> part;
        for (size_t i = 0; i < order.size() && part.size() < size; ++i) {
            if (std::find(gone.begin(), gone.end(), i) == gone.end()) part.push_back(order[i]);
        }
        selectIds(cursor, part);
        std::vector<int32_t> walked, wanted;
        if (!cursor.isEmpty()) walked.push_back(cursor.get()->amount);
        while (Payee* p = cursor.next()) walked.push_back(p->amount);
        for (oid_t id : part) wanted.push_back(amountOf[id]);
        EXPECT_EQ(walked, wanted);
        EXPECT_EQ(cursor.rows.countIds(), uint32_t(size));
    }
    for (size_t i : {size_t(5), size_t(0), size_t(77)}) {
        EXPECT_EQ(cursor.at(dbReference<Payee>(order[i]))->amount, amountOf[order[i]]);
        EXPECT_EQ(cursor.rows.countIds(), 1u);
        EXPECT_EQ(cursor.next(), nullptr);
    }
}

TEST_F(CursorTest, AWholeTableResultLosesARecordRemovedElsewhere) {
    std::vector<oid_t> ids = insert(3);
    dbCursor<Payee> whole;
    ASSERT_EQ(whole.selectAll(), 3);
    dbCursor<Payee> remover(cursorForUpdate);
    for (oid_t id : {ids[0], ids[2]}) {
        remover.at(dbReference<Payee>(id));
        remover.removeCurrent();
    }
    EXPECT_TRUE(whole.isEmpty());  // stood on the first record
    ASSERT_TRUE(whole.moveFirst());
    whole.fetch();
    EXPECT_EQ(amountsFromHere(whole), (std::vector<int32_t>{2}));
    ASSERT_TRUE(whole.moveLast());
    EXPECT_EQ(whole.getOid(), ids[1]);
}

TEST_F(CursorTest, DuplicatesAreDroppedBeforeTheLimitStartCountsThem) {
    std::vector<oid_t> ids = insert(4);
    dbCursor<Payee> cursor;
    cursor.reset();
    cursor.linkToThread();
    cursor.checkForDuplicates();
    cursor.limitStart = 1;
    cursor.limitCount = 2;
    for (oid_t id : {ids[0], ids[0], ids[1], ids[1], ids[2], ids[3]}) cursor.addToSelection(id);
    cursor.moveFirst();
    cursor.fetch();
    EXPECT_EQ(amountsFromHere(cursor), (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(cursor.isLimitReached());
    EXPECT_FALSE(cursor.addToSelection(ids[3]));
}

TEST_F(CursorTest, LimitWithAndWithoutOrderBy) {
    // Amounts in table order: 5 3 4 1 2.
    for (int32_t amount : {5, 3, 4, 1, 2}) {
        Payee payee{"P", amount, u""};
        dbAnyReference ref;
        db.addRecord(&Payee::dbDescriptor, &ref, &payee);
    }
    struct Case {
        const char* text;
        std::vector<int32_t> amounts;
    };
    const Case cases[] = {
        {"limit 3", {5, 3, 4}},
        {"limit 1, 2", {3, 4}},
        {"amount > 1 limit 1, 2", {3, 4}},
        {"order by amount limit 3", {1, 2, 3}},
        {"order by amount limit 1, 2", {2, 3}},
        {"order by amount desc limit 1, 2", {4, 3}},
        {"limit 4, 5", {2}},
        {"limit 5, 1", {}},
    };
    for (const auto& c : cases) {
        dbCursor<Payee> cursor;
        EXPECT_EQ(cursor.selectWhere(c.text), int(c.amounts.size())) << c.text;
        EXPECT_EQ(amountsFromHere(cursor), c.amounts) << c.text;
    }
}

TEST_F(CursorTest, AFailedSelectReportsAndLeavesNoRows) {
    insert(5);
    struct Case {
        const char* text;
        const char* message;  // a piece of what standard error shows
    };
    const Case cases[] = {
        {"amount >", "in position 8"},                  // does not compile
        {"10 / (3 - amount) > 0", "Division by zero"},  // fails after two rows were found
        {"code = 'P1' or 10 / (4 - amount) > 0", "Division by zero"},
    };
    for (const auto& c : cases) {
        dbCursor<Payee> cursor;
        testing::internal::CaptureStderr();
        int count = cursor.selectWhere(c.text);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count, 0) << c.text;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << ": " << printed;
        EXPECT_EQ(cursor.rows.first, nullptr) << c.text;
        EXPECT_EQ(cursor.next(), nullptr) << c.text;
        EXPECT_EQ(errorCodeOf([&] { cursor.get(); }), int(dbErrorCode::NoCurrentRecord));
    }
}

// ---- cursors across commit and rollback, on a database opened from its file ----

class CursorTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLedgerSchema();
        ASSERT_TRUE(ledger.open(dir.file("Ledger.kvx")));
        for (int i = 1; i <= 3; ++i) ids.push_back(ledger.insert(i, "payee " + std::to_string(i)));
        ledger.db.commit();
    }

    LedgerState committedState() {
        std::string faults;
        LedgerState state = ledger.read(faults);
        EXPECT_EQ(faults, "");
        return state;
    }

    TempFolder dir;
    LedgerDatabase ledger;
    std::vector<oid_t> ids;
};

TEST_F(CursorTransactionTest, PositionThenRemoveThenCommit) {
    LedgerEntry entry{};
    dbAnyCursor cursor(ledgerTable, cursorForUpdate, &entry);
    cursor.positionOn(ids[1]);
    EXPECT_EQ(entry.amount, 2);
    cursor.removeCurrent();
    EXPECT_TRUE(cursor.isEmpty());
    ledger.db.commit();

    LedgerState state = committedState();
    EXPECT_EQ(state.size(), 2u);
    EXPECT_EQ(state.count(ids[1]), 0u);
    dbAnyCursor all(ledgerTable, cursorReadOnly, &entry);
    EXPECT_EQ(all.selectAll(), 2);
}

TEST_F(CursorTransactionTest, EndingTheTransactionResetsEveryCursorOfTheThread) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        LedgerEntry first{}, second{};
        dbAnyCursor whole(ledgerTable, cursorForUpdate, &first);
        dbAnyCursor positioned(ledgerTable, cursorReadOnly, &second);
        ASSERT_EQ(whole.selectAll(), 3);
        positioned.positionOn(ids[2]);
        first.amount = commit ? 10 : 20;  // the rollback round undoes its 20
        whole.update();

        if (commit)
            ledger.db.commit();
        else
            ledger.db.rollback();
        for (dbAnyCursor* cursor : {&whole, &positioned}) {
            EXPECT_TRUE(cursor->isEmpty());
            EXPECT_EQ(cursor->rows.first, nullptr);
            EXPECT_EQ(cursor->fetchNext(), nullptr);
        }
        EXPECT_EQ(second.amount, 3);  // the buffer keeps the last fetched values
        EXPECT_EQ(committedState().at(ids[0]).amount, 10);

        // Selecting again works.
        EXPECT_EQ(whole.selectAll(), 3);
        EXPECT_EQ(first.amount, 10);
        ledger.db.rollback();
    }
}

}  // namespace cursor_test

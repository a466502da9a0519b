#include "cheques/cheque_layouts.h"
#include "cheques/cheque_recorder.h"

#include "cheques/payee_query.h"
#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/whole_file_check.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/test_database.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ChequeRecords : public ::testing::Test {
protected:
    dbReference<ChequeHKSetup> addLayout(const char* name, int32_t chequeNo) {
        ChequeHKSetup layout;
        layout.name = texts.store(name);
        layout.cross = texts.store("XXXXXX");
        layout.chequeNo = chequeNo;
        const dbReference<ChequeHKSetup> ref = insertRecord(theDatabase, layout);
        theDatabase.commit();
        return ref;
    }
    int32_t storedNumber(const dbReference<ChequeHKSetup>& layout) {
        korvexCursor<ChequeHKSetup> layouts;
        layouts.selectAll();
        const int32_t number = layouts.find(layout)->chequeNo;
        theDatabase.commit();
        return number;
    }
    std::vector<ChequeHKRecord> records() {
        std::vector<ChequeHKRecord> rows;
        dbCursor<ChequeHKRecord> cursor;
        if (cursor.selectAll() > 0) do {
                cursor.fetch();
                rows.push_back(*cursor.get());
                chequeNumbers.emplace_back(cursor.get()->chequeNo);
                payees.push_back(wideText(cursor.get()->customerName));
            } while (cursor.moveNext());
        return rows;
    }
    PrintedCheque cheque(const dbReference<ChequeHKSetup>& layout, std::string number) {
        return {number,  u"陳大文", Money::fromCents(123450),       dbDateTime(2026, 12, 17, 9, 30),
                u"租金", layout,    dbReference<ExpenseCategory>(0)};
    }

    TestDatabase db;
    korvexBuffer texts;
    std::vector<std::string> chequeNumbers;
    std::vector<std::u16string> payees;
};

TEST(ChequeNumbers, NextNumber) {
    struct Case {
        const char* typed;
        std::optional<int32_t> next;
    };
    const Case cases[] = {
        {"17", 18},
        {"0017", 18},
        {"+5", 6},
        {"-3", -2},
        {"2147483646", 2147483647},
        {"2147483647", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {" 17", std::nullopt},
        {"A-17", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nextChequeNumber(c.typed), c.next) << c.typed;
}

TEST_F(ChequeRecords, PrintedNumberIsStoredAndTheNextKeptInTheLayout) {
    ASSERT_TRUE(db.opened);
    const auto layout = addLayout("HSBC", 17);
    const RecordOutcome outcome = recordCheque(cheque(layout, "17"));
    EXPECT_TRUE(outcome.recorded());
    EXPECT_EQ(outcome.nextNumber, 18);
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(chequeNumbers[0], "17");
    EXPECT_EQ(payees[0], u"陳大文");
    EXPECT_EQ(rows[0].amount, 1234.5);
    EXPECT_EQ(rows[0].setup.getOid(), layout.getOid());
    EXPECT_EQ(rows[0].transDate, dbDateTime(2026, 12, 17, 9, 30));
    EXPECT_EQ(storedNumber(layout), 18);
}

TEST_F(ChequeRecords, NumberThatIsNotWholeIsStoredAsTypedAndTheLayoutKeepsItsNumber) {
    ASSERT_TRUE(db.opened);
    const auto layout = addLayout("HSBC", 17);
    const RecordOutcome outcome = recordCheque(cheque(layout, "A-17"));
    EXPECT_TRUE(outcome.recorded());
    EXPECT_FALSE(outcome.nextNumber);
    records();
    EXPECT_EQ(chequeNumbers, std::vector<std::string>{"A-17"});
    EXPECT_EQ(storedNumber(layout), 17);
}

// A layout deleted after the window loaded it: the cheque is refused before
// it prints, whether or not its number advances the layout's.
TEST_F(ChequeRecords, FailureLeavesNothingHalfStoredAndSaysWhy) {
    ASSERT_TRUE(db.opened);
    const auto layout = addLayout("HSBC", 17);
    ASSERT_TRUE(ChequeLayouts::remove(0).done());
    for (const char* number : {"17", "A-17"}) {
        bool printed = false;
        const RecordOutcome outcome = recordCheque(cheque(layout, number), [&] {
            printed = true;
            return Outcome();
        });
        EXPECT_FALSE(printed) << number;
        EXPECT_FALSE(outcome.printed) << number;
        EXPECT_FALSE(outcome.recorded()) << number;
        EXPECT_FALSE(outcome.nextNumber) << number;
        ASSERT_TRUE(outcome.outcome.isFailed()) << number;
        EXPECT_EQ(outcome.outcome.message(), "支票格式已被刪除.") << number;
    }
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(theDatabase.unrecordedChequeMet());
    EXPECT_TRUE(recordingRefusal().done());
    // Without a print the cheque counts as on paper already: its failure
    // leaves it unrecorded, and no later cheque prints.
    EXPECT_FALSE(recordCheque(cheque(layout, "17")).recorded());
    EXPECT_EQ(recordingRefusal().message(),
              "有支票已列印但未能記錄, 這次不能再列印支票. 請關閉系統, 補記那張支票並檢查資料庫後再列印.");
}

// The print runs once the record is written and before it is committed. A
// print that fails records nothing and leaves later cheques free to print;
// a commit refused once the cheque is on paper (the file moved away
// meanwhile) leaves it unrecorded, and no later cheque prints in this run,
// also once the file is back.
TEST_F(ChequeRecords, ThePrintFallsBetweenTheRecordAndItsCommit) {
    ASSERT_TRUE(db.opened);
    const auto layout = addLayout("HSBC", 17);
    const std::string file = theDatabase.filePath();
    const RecordOutcome failed = recordCheque(
        cheque(layout, "17"), [] { return Outcome::failed("列印失敗, 請檢查列印機. %1", "out of paper"); });
    EXPECT_FALSE(failed.printed);
    EXPECT_EQ(failed.outcome.argument(), "out of paper");
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(storedNumber(layout), 17);
    EXPECT_TRUE(recordingRefusal().done());

    const RecordOutcome unrecorded = recordCheque(cheque(layout, "17"), [&] {
        std::filesystem::rename(file, file + ".moved");
        return Outcome();
    });
    std::filesystem::rename(file + ".moved", file);
    EXPECT_TRUE(unrecorded.printed);
    ASSERT_NE(unrecorded.outcome.failure(), nullptr);
    EXPECT_EQ(databaseFailureOf(*unrecorded.outcome.failure()), DatabaseFailure::lost);
    EXPECT_TRUE(theDatabase.unrecordedChequeMet());
    EXPECT_EQ(recordingRefusal().message(), lostFileMessage(LostFile::gone, LostFileAct::print));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(storedNumber(layout), 17);
}

// Cheques recorded into a file whose space is used up (the engine's limit
// lowered from 2 GB to 16 MB, most of it taken by payees with long remarks):
// the one that does not fit, its record or a node of the date index, is
// refused as a full file before it prints; every cheque recorded before is
// there, and the file, its date index with it, is sound.
TEST_F(ChequeRecords, TheChequeTheFullFileHasNoRoomForIsRefusedAsFull) {
    const AllocationLimit lowered(16 * 1048576);
    const dbReference<ChequeHKSetup> layout = addLayout("HSBC", 1);
    const std::u16string remark(32000, u'備');
    korvexWBuffer wide;
    for (int i = 0; i < 1000; i++) {
        Customer payee;
        payee.id = texts.store(std::to_string(i));
        payee.remark = wide.store(remark);
        if (!addPayee(payee).done()) break;
    }
    int recorded = 0;
    int printed = 0;
    RecordOutcome refused;
    for (; recorded < 100000; recorded++) {
        refused = recordCheque(cheque(layout, std::to_string(1 + recorded)), [&] {
            ++printed;
            return Outcome();
        });
        if (!refused.recorded()) break;
    }
    EXPECT_EQ(printed, recorded) << "the cheque with no room for its record was printed";
    EXPECT_FALSE(refused.printed);
    EXPECT_FALSE(theDatabase.unrecordedChequeMet());
    ASSERT_NE(refused.outcome.failure(), nullptr);
    EXPECT_EQ(databaseFailureOf(*refused.outcome.failure()), DatabaseFailure::full)
        << refused.outcome.failure()->what();
    EXPECT_GT(recorded, 0);
    EXPECT_EQ(records().size(), size_t(recorded));
    EXPECT_EQ(storedNumber(layout), 1 + recorded);
    EXPECT_FALSE(theDatabase.damageMet());
    EXPECT_FALSE(wholeFileCheckFindsDamage());
}

TEST_F(ChequeRecords, LayoutsByPosition) {
    ASSERT_TRUE(db.opened);
    EXPECT_TRUE(ChequeLayouts::names().empty());
    EXPECT_EQ(ChequeLayouts::refAt(0).getOid(), 0u);
    const auto first = addLayout("HSBC", 1);
    const auto second = addLayout("中銀", 1);
    EXPECT_EQ(ChequeLayouts::names(), (std::vector<std::string>{"HSBC", "中銀"}));
    EXPECT_EQ(ChequeLayouts::refAt(1).getOid(), second.getOid());
    EXPECT_EQ(ChequeLayouts::refAt(2).getOid(), 0u);
    EXPECT_EQ(ChequeLayouts::refAt(-1).getOid(), 0u);
    EXPECT_EQ(ChequeLayouts::positionOf(first), 0);
    EXPECT_EQ(ChequeLayouts::positionOf(second), 1);
    EXPECT_EQ(ChequeLayouts::positionOf({}), -1);
    theDatabase.commit();
}

TEST_F(ChequeRecords, UsedLayoutsAreNotDeleted) {
    ASSERT_TRUE(db.opened);
    const auto printedWith = addLayout("printed", 1);
    const auto payeesUse = addLayout("default", 1);
    addLayout("unused", 1);
    ASSERT_TRUE(recordCheque(cheque(printedWith, "1")).recorded());
    korvexWBuffer wide;
    Customer payee;
    payee.id = texts.store("10001");
    payee.name = wide.store(u"陳大文");
    payee.cheque = payeesUse;
    insertRecord(theDatabase, payee);
    theDatabase.commit();

    EXPECT_EQ(ChequeLayouts::remove(0).message(), "這個設定有支票記錄, 不能刪除.");
    EXPECT_EQ(ChequeLayouts::remove(1).message(), "這個設定有收款人使用, 不能刪除.");
    EXPECT_EQ(ChequeLayouts::names(), (std::vector<std::string>{"printed", "default", "unused"}));
    EXPECT_TRUE(ChequeLayouts::remove(2).done());
    EXPECT_EQ(ChequeLayouts::names(), (std::vector<std::string>{"printed", "default"}));
    theDatabase.commit();
}

}  // namespace

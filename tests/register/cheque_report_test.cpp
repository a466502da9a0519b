/*
 * Checks the query, the total, the newest date and the removal behind the cheque report, without
 * any window. The tests put cheques into the global theDatabase, call findCheques,
 * newestChequeDate or removeCheques, and compare the answer with values worked out from the
 * cheques inserted. A ChequeRegister sets the data up in each test but the one about an earlier
 * file. That one writes the file in a child process, waits for it to end, and then opens the file
 * here with the current record declaration, so its steps depend on their order.
 */
#include "register/cheque_report.h"

#include "engine/query_execution.h"
#include "money/amount_text.h"
#include "store/report_dates.h"
#include "tests/register/cheque_fixture.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Keeps the order of the rows, so comparing two of these lists checks the sorting of the report as
// well as which cheques it found.
std::vector<std::string> numbers(const ChequeReportList& list) {
    std::vector<std::string> out;
    for (const ChequeReportRow& r : list.rows) out.push_back(r.chequeNo);
    return out;
}

class ChequeReport : public ::testing::Test {
protected:
    // The three March amounts add up to 1234.50. B777 repeats the payee of A123 and lies in April,
    // so a payee or description filter that lost the date range would list it too.
    void SetUp() override {
        book.add(dbDateTime(2026, 3, 1, 9, 0, 0), "A123", u"陳大文", u"電費 10%", 100.25, 0, 0);
        // This cheque and the next are one second apart across midnight, which lets a case put the
        // upper bound exactly between them.
        book.add(dbDateTime(2026, 3, 2, 23, 59, 59), "012", u"李小龍", u"文具", 1000, 1, 1);
        book.add(dbDateTime(2026, 3, 3, 0, 0, 0), "999", u"Peter O'Neil", u"x_y", 134.25, 1, 0);
        book.add(dbDateTime(2026, 4, 1, 12, 0, 0), "B777", u"陳大文", u"電費", 5, 0, 1);
    }
    // The upper bound is itself part of the range, so it has to be the last second of the month;
    // midnight on the 31st would leave out that whole day.
    ChequeReportFilter march() {
        ChequeReportFilter f;
        f.from = dbDateTime(2026, 3, 1);
        f.till = dbDateTime(2026, 3, 31, 23, 59, 59);
        return f;
    }
    ChequeRegister book;
};

TEST_F(ChequeReport, FiltersNarrowTheDateRangeOldestFirst) {
    using N = std::vector<std::string>;
    struct Case {
        const char* what;
        // Changes a filter that already holds the March range, so a case sets just the condition
        // it is about.
        std::function<void(ChequeReportFilter&)> set;
        N found;
    };
    // The texts are chosen so that a wrong match shows. "12" sits at the end of 012 and in the
    // middle of A123, so a prefix or suffix search finds one of them at most. Just one March
    // description contains "%" and just one contains "_"; read as wildcards, either would match
    // all three. The names of categories and layouts are given as AnsiCodec bytes, the form the
    // filter takes.
    const Case cases[] = {
        {"march", [](ChequeReportFilter&) {}, {"A123", "012", "999"}},
        {"both bounds included",
         [](ChequeReportFilter& f) { f.till = dbDateTime(2026, 3, 2, 23, 59, 59); },
         {"A123", "012"}},
        {"number 12 anywhere", [](ChequeReportFilter& f) { f.chequeNo = "12"; }, {"A123", "012"}},
        {"number trimmed", [](ChequeReportFilter& f) { f.chequeNo = "  12 "; }, {"A123", "012"}},
        {"number of blanks", [](ChequeReportFilter& f) { f.chequeNo = "   "; }, {"A123", "012", "999"}},
        {"category", [](ChequeReportFilter& f) { f.category = AnsiCodec::fromWide(u"雜項"); }, {"012", "999"}},
        {"layout", [](ChequeReportFilter& f) { f.layout = AnsiCodec::fromWide(u"匯豐"); }, {"A123", "999"}},
        {"both lists",
         [](ChequeReportFilter& f) {
             // The category alone gives 012 and 999, the layout alone A123 and 999. Only 999 meets
             // both, so the conditions must be joined with "and".
             f.category = AnsiCodec::fromWide(u"雜項");
             f.layout = AnsiCodec::fromWide(u"匯豐");
         },
         {"999"}},
        {"description", [](ChequeReportFilter& f) { f.description = u"電費"; }, {"A123"}},
        {"percent is literal", [](ChequeReportFilter& f) { f.description = u"%"; }, {"A123"}},
        {"underscore is literal", [](ChequeReportFilter& f) { f.description = u"_"; }, {"999"}},
        {"description untrimmed", [](ChequeReportFilter& f) { f.description = u" 10%"; }, {"A123"}},
        {"payee", [](ChequeReportFilter& f) { f.customerName = u"陳"; }, {"A123"}},
        {"quote in payee", [](ChequeReportFilter& f) { f.customerName = u"O'Neil"; }, {"999"}},
        {"backslash in number", [](ChequeReportFilter& f) { f.chequeNo = "\\"; }, {}},
        {"unknown category", [](ChequeReportFilter& f) { f.category = "x' or '1'='1"; }, {}},
    };
    for (const Case& c : cases) {
        // A fresh filter for each case; otherwise the conditions of earlier cases would pile up.
        ChequeReportFilter f = march();
        c.set(f);
        EXPECT_EQ(numbers(findCheques(f)), c.found) << c.what;
    }
}

TEST_F(ChequeReport, RowsCarryNamesAndTheTotal) {
    const ChequeReportList list = findCheques(march());
    ASSERT_EQ(list.rows.size(), 3u);
    // Row 1 is cheque 012, the one stored with category 1 and layout 1, so names taken from the
    // first entries would be noticed.
    EXPECT_EQ(list.rows[1].category, u"雜項");
    EXPECT_EQ(list.rows[1].layout, u"中銀");
    EXPECT_EQ(list.rows[1].customerName, u"李小龍");
    // 10025 + 100000 + 13425 cents.
    EXPECT_EQ(list.totalCents, 123450);
    // The newest date covers the whole register: B777 from April counts although the March list
    // leaves it out.
    EXPECT_EQ(newestChequeDate(), dbDateTime(2026, 4, 1, 12, 0, 0));
}

TEST_F(ChequeReport, RemovingTheChosenRecordsCommitsThemAllAtOnce) {
    const ChequeReportList list = findCheques(march());
    // Rows 0 and 2 are A123 and 999. The third id did not come from the list, and the removal must
    // still report success.
    EXPECT_TRUE(removeCheques({list.rows[0].id, list.rows[2].id, 0x7FFFFF}).done());
    theDatabase.rollback();  // nothing left to undo: the removal was committed
    EXPECT_EQ(numbers(findCheques(march())), std::vector<std::string>{"012"});
    // 012 and the April cheque B777 remain.
    EXPECT_EQ(rowCount<ChequeHKRecord>(), 2);
}

// The newest date is the latest date of the register, wherever its cheque
// was added, after a correction moves it and after its cheque goes; cheques
// without a date do not count.
TEST(ChequeReportNewest, TheLatestDateWhereverItsChequeLies) {
    ChequeRegister book;
    EXPECT_FALSE(newestChequeDate().isValid());
    book.add(dbDateTime(), "nodate", u"甲", u"", 1);
    EXPECT_FALSE(newestChequeDate().isValid());
    book.add(dbDateTime(2026, 5, 1, 9, 0, 0), "1", u"甲", u"", 1);
    const auto latest = book.add(dbDateTime(2026, 7, 1, 9, 0, 0), "2", u"乙", u"", 1);
    // Inserted after the July cheque but dated before it, so taking the date of the last cheque
    // added would give a wrong answer here.
    const auto corrected = book.add(dbDateTime(2026, 6, 1, 9, 0, 0), "3", u"丙", u"", 1);
    book.add(dbDateTime(2025, 1, 1, 9, 0, 0), "4", u"丁", u"", 1);  // printed back-dated, last
    EXPECT_EQ(newestChequeDate(), dbDateTime(2026, 7, 1, 9, 0, 0));
    {
        // The block ends the life of the update cursor before the newest date is asked for again.
        korvexCursor<ChequeHKRecord> cheque(cursorForUpdate);
        ASSERT_NE(cheque.positionOnLive(corrected), nullptr);
        // Moves the cheque from June past July, so it has to become the newest; removing it below
        // must bring July back, and removing that one May.
        cheque.get()->transDate = dbDateTime(2026, 8, 15, 10, 0, 0);
        cheque.update();
        theDatabase.commit();
    }
    EXPECT_EQ(newestChequeDate(), dbDateTime(2026, 8, 15, 10, 0, 0));
    EXPECT_TRUE(removeCheques({corrected.getOid()}).done());
    EXPECT_EQ(newestChequeDate(), dbDateTime(2026, 7, 1, 9, 0, 0));
    EXPECT_TRUE(removeCheques({latest.getOid()}).done());
    EXPECT_EQ(newestChequeDate(), dbDateTime(2026, 5, 1, 9, 0, 0));
}

// The cheque records as the program declared them before their dates were
// ordered (no index on transDate).
dbFieldDescriptor* describeChequesWithoutOrderedDates() {
    dbFieldDescriptor* fields = describeChequeHKRecord();
    dbFieldDescriptor* f = fields;
    // The descriptors form a ring whose last element points back to the first, hence a do-while
    // that stops on returning to the start.
    do {
        if (std::string(f->name) == "transDate") {
            f->indexFlags = 0;
            // The date is a structure with components of its own, and their flags are cleared too.
            // This ring is walked with a null in place of the step back to its first element.
            for (dbFieldDescriptor* c = f->components; c != nullptr; c = c->next == f->components ? nullptr : c->next)
                c->indexFlags = 0;
        }
    } while ((f = f->next) != fields);
    return fields;
}

// A register written before the dates were ordered opens with every record,
// and the report finds in it what it found before.
TEST(ChequeReportFile, ARegisterWrittenBeforeTheOrderedDatesOpensWhole) {
    TempFolder folder;
    const std::string file = folder.file("Vellaro.kvx");
    // The child process holds the changed descriptor registration, so this process keeps the
    // current one for opening the file afterwards.
    const pid_t writer = startChild([&] {
        // Taken out first because the descriptor built next carries the same table name.
        dbTableDescriptor::unregisterDescriptor(&ChequeHKRecord::dbDescriptor);
        dbTableDescriptor earlier("ChequeHKRecord", nullptr, sizeof(ChequeHKRecord),
                                  &describeChequesWithoutOrderedDates);
        theDatabase.setAllowColumnDrop(true);
        if (!theDatabase.setDataFolder(folder.path().string()) || !theDatabase.open("Vellaro", file.c_str())) return 1;
        for (int i = 0; i < 500; ++i) {
            ChequeHKRecord r;
            const std::string number = std::to_string(i);
            r.chequeNo = number.c_str();
            r.amount = 1;
            // 7 and 12 share no factor, so twelve cheques in a row fall in twelve different
            // months, out of date order. Days stop at 28 to exist in every month: i = 2 gives 3
            // March.
            r.transDate = dbDateTime(2026, 1 + (i * 7) % 12, 1 + i % 28, 12, 0, 0);
            dbAnyReference added;
            // The earlier descriptor is passed explicitly, so the records are written under the
            // declaration without the index.
            theDatabase.addRecord(&earlier, &added, &r);
        }
        theDatabase.commit();
        theDatabase.close();
        return 0;
    });
    // The file must be written and closed before it is opened here; a failed open in the child
    // arrives as exit code 1.
    ASSERT_EQ(waitChild(writer), 0);

    theDatabase.setAllowColumnDrop(true);
    ASSERT_TRUE(theDatabase.setDataFolder(folder.path().string()));
    ASSERT_TRUE(theDatabase.open("Vellaro", file.c_str()));
    ChequeReportFilter march;
    march.from = dbDateTime(2026, 3, 1);
    march.till = dbDateTime(2026, 3, 31, 23, 59, 59);
    // The counters run on, so the query is judged by how far they move.
    const uint64_t searchesBefore = dbQueryStatistics().indexSearches;
    const uint64_t scannedBefore = dbQueryStatistics().recordsScanned;
    const ChequeReportList list = findCheques(march);
    EXPECT_GT(dbQueryStatistics().indexSearches, searchesBefore) << "the month is found through the dates' tree";
    EXPECT_EQ(dbQueryStatistics().recordsScanned, scannedBefore) << "no cheque of other months is read";
    // Worked out by the writer's own formula. March comes up for i = 2, 14, 26 and so on, 42
    // cheques in all; the newest date is 26 December, first reached at i = 53.
    size_t expected = 0;
    int32_t newest = -1;
    for (int i = 0; i < 500; ++i) {
        const int month = 1 + (i * 7) % 12;
        expected += month == 3 ? 1 : 0;
        newest = std::max(newest, dbDateTime(2026, month, 1 + i % 28, 12, 0, 0).getStamp());
    }
    EXPECT_EQ(list.rows.size(), expected);
    // Equal dates are allowed: i = 2 and i = 86 both give 3 March at noon.
    for (size_t i = 1; i < list.rows.size(); ++i)
        EXPECT_LE(list.rows[i - 1].date.getStamp(), list.rows[i].date.getStamp());
    EXPECT_EQ(newestChequeDate().getStamp(), newest);
    korvexCursor<ChequeHKRecord> all;
    EXPECT_EQ(all.selectAll(), 500);
    theDatabase.commit();
    // theDatabase outlives this test while the folder is local to it, so the file is closed here.
    theDatabase.closeIfOpened();
    theDatabase.setDataFolder("");
}

// The report of January 2026 over cheques of these amounts (book open).
ChequeReportList januaryOf(const std::vector<double>& amounts) {
    // The days run from 1 to 28 and start again, so up to 28 amounts come back in the order given.
    // Category and layout stay unset, and the report must list such cheques as well.
    for (size_t i = 0; i < amounts.size(); ++i) {
        ChequeHKRecord r;
        r.transDate = dbDateTime(2026, 1, 1 + int(i % 28), 10, 0, 0);
        r.chequeNo = "1";
        r.amount = amounts[i];
        insertRecord(theDatabase, r);
    }
    // One commit for the whole batch, where ChequeRegister::add commits after each cheque.
    theDatabase.commit();
    ChequeReportFilter f;
    f.from = dbDateTime(2026, 1, 1);
    f.till = dbDateTime(2026, 1, 31, 23, 59, 59);
    return findCheques(f);
}

TEST(ChequeReportTotal, TenThousandDimesAreExactlyOneThousandDollars) {
    ChequeRegister book;
    const ChequeReportList list = januaryOf(std::vector<double>(10000, 0.10));
    EXPECT_EQ(list.rows.size(), 10000u);
    EXPECT_EQ(list.totalCents, 100000);
    double naive = 0;
    for (const ChequeReportRow& r : list.rows) naive += r.amount->stored();
    EXPECT_NE(naive, 1000.0) << "a double sum drifts; the cents do not";
}

// Each amount counts as its row shows it: 0.285, held slightly below it, is
// listed as 0.29 and totals as 0.29.
TEST(ChequeReportTotal, IsTheSumOfTheAmountsAsListed) {
    ChequeRegister book;
    const ChequeReportList list = januaryOf({0.285, 1.005, 2.675});
    std::vector<std::string> listed;
    for (const ChequeReportRow& r : list.rows) listed.push_back(r.amount->plainText());
    EXPECT_EQ(listed, (std::vector<std::string>{"0.29", "1.01", "2.68"}));
    // The cents are added after rounding each amount, which gives 398; rounding the sum 3.965
    // could not give more than 397.
    EXPECT_EQ(list.totalCents, 29 + 101 + 268);
}

}  // namespace

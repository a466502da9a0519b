/*
 * Exercises the cheque report's search, total and removal against a real register that each test
 * fills itself. The fixture stores four cheques whose times, texts and list choices are picked so
 * that each filter separates them differently; a table of filters is then run through findCheques
 * and the cheque numbers compared in order. The total tests skip the fixture, store plain January
 * amounts through januaryOf and compare the list's cents. All of it goes through the shared
 * theDatabase, so a ChequeRegister must be alive before anything is inserted or searched.
 */
#include "records/cheque_report.h"

#include "money/amount_text.h"

#include "records/report_dates.h"
#include "tests/records/cheque_fixture.h"

#include <gtest/gtest.h>

namespace {

// Keeps the list's own order, so comparing the result with an expected vector checks the sorting
// as well as the selection.
std::vector<std::string> numbers(const ChequeReportList& list) {
    std::vector<std::string> out;
    for (const ChequeReportRow& r : list.rows) out.push_back(r.chequeNo);
    return out;
}

class ChequeReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The last two arguments pick the category and the layout: 1 as category is 雜項, 0 as
        // layout is 匯豐. The second and third cheques lie one second apart across midnight, and
        // B777 repeats the payee and 電費 of A123 in April, so a filter that lost the date range
        // would find it too.
        book.add(dbDateTime(2026, 3, 1, 9, 0, 0), "A123", u"陳大文", u"電費 10%", 100.25, 0, 0);
        book.add(dbDateTime(2026, 3, 2, 23, 59, 59), "012", u"李小龍", u"文具", 1000, 1, 1);
        book.add(dbDateTime(2026, 3, 3, 0, 0, 0), "999", u"Peter O'Neil", u"x_y", 134.25, 1, 0);
        book.add(dbDateTime(2026, 4, 1, 12, 0, 0), "B777", u"陳大文", u"電費", 5, 0, 1);
    }
    ChequeReportFilter march() {
        ChequeReportFilter f;
        f.from = dbDateTime(2026, 3, 1);
        // The upper bound is a moment, not a day: midnight here would drop whatever was written
        // later on the 31st.
        f.till = dbDateTime(2026, 3, 31, 23, 59, 59);
        return f;
    }
    ChequeRegister book;
};

TEST_F(ChequeReport, FiltersNarrowTheDateRangeOldestFirst) {
    using N = std::vector<std::string>;
    struct Case { const char* what; std::function<void(ChequeReportFilter&)> set; N found; };
    const Case cases[] = {
        {"march", [](ChequeReportFilter&) {}, {"A123", "012", "999"}},
        {"both bounds included", [](ChequeReportFilter& f) { f.till = dbDateTime(2026, 3, 2, 23, 59, 59); }, {"A123", "012"}},
        {"number 12 anywhere", [](ChequeReportFilter& f) { f.chequeNo = "12"; }, {"A123", "012"}},
        {"number trimmed", [](ChequeReportFilter& f) { f.chequeNo = "  12 "; }, {"A123", "012"}},
        {"number of blanks", [](ChequeReportFilter& f) { f.chequeNo = "   "; }, {"A123", "012", "999"}},
        {"category", [](ChequeReportFilter& f) { f.category = AnsiCodec::fromWide(u"雜項"); }, {"012", "999"}},
        {"layout", [](ChequeReportFilter& f) { f.layout = AnsiCodec::fromWide(u"匯豐"); }, {"A123", "999"}},
        {"both lists", [](ChequeReportFilter& f) {
             // Filters combine with "and": the category leaves 012 and 999, the layout leaves A123
             // and 999, and only 999 is in both.
             f.category = AnsiCodec::fromWide(u"雜項");
             f.layout = AnsiCodec::fromWide(u"匯豐");
         }, {"999"}},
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
        // A fresh filter for each case, so no setting carries over into the next.
        ChequeReportFilter f = march();
        c.set(f);
        EXPECT_EQ(numbers(findCheques(f)), c.found) << c.what;
    }
}

TEST_F(ChequeReport, RowsCarryNamesAndTheTotal) {
    const ChequeReportList list = findCheques(march());
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.rows[1].category, u"雜項");
    EXPECT_EQ(list.rows[1].layout, u"中銀");
    EXPECT_EQ(list.rows[1].customerName, u"李小龍");
    // 100.25 + 1000 + 134.25 = 1234.50, held as whole cents.
    EXPECT_EQ(list.totalCents, 123450);
    // The newest date looks past the March filter and finds the April cheque.
    EXPECT_EQ(newestChequeDate(), dbDateTime(2026, 4, 1, 12, 0, 0));
}

TEST_F(ChequeReport, RemovingTheChosenRecordsCommitsThemAllAtOnce) {
    const ChequeReportList list = findCheques(march());
    // The list is oldest first, so these are A123 and 999; the third id belongs to no listed row
    // and must not make the removal fail.
    EXPECT_EQ(removeCheques({list.rows[0].id, list.rows[2].id, 0x7FFFFF}), std::nullopt);
    theDatabase.rollback();  // nothing left to undo: the removal was committed
    EXPECT_EQ(numbers(findCheques(march())), std::vector<std::string>{"012"});
    EXPECT_EQ(book.count(), 2);
}

// The report of January 2026 over cheques of these amounts (book open).
ChequeReportList januaryOf(const std::vector<double>& amounts) {
    for (size_t i = 0; i < amounts.size(); ++i) {
        ChequeHKRecord r;
        // The day runs from 1 to 28 and starts again, so any number of amounts stays inside
        // January.
        r.transDate = dbDateTime(2026, 1, 1 + int(i % 28), 10, 0, 0);
        r.chequeNo = "1";
        r.amount = amounts[i];
        insertRecord(theDatabase, r);
    }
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
    // 0.10 has no exact binary form, so ten thousand additions gather a visible error, while
    // 10,000 times 10 cents is exactly 100,000.
    double naive = 0;
    for (const ChequeReportRow& r : list.rows) naive += r.amount;
    EXPECT_NE(naive, 1000.0) << "a double sum drifts; the cents do not";
}

// Each amount counts as its row shows it: 0.285, held slightly below it, is
// listed as 0.29 and totals as 0.29.
TEST(ChequeReportTotal, IsTheSumOfTheAmountsAsListed) {
    ChequeRegister book;
    const ChequeReportList list = januaryOf({0.285, 1.005, 2.675});
    std::vector<std::string> listed;
    for (const ChequeReportRow& r : list.rows) listed.push_back(formatAmount(r.amount));
    EXPECT_EQ(listed, (std::vector<std::string>{"0.29", "1.01", "2.68"}));
    // Rounding comes before adding: the raw sum is about 3.965, which could give at most 397
    // cents, not 398.
    EXPECT_EQ(list.totalCents, 29 + 101 + 268);
}

}  // namespace

// The cheque report's query on a register of 10,000 cheques over three years:
// a month's range, a year's range with a payee typed, and the whole register,
// each timed over several runs (the best and the median in milliseconds).
// Run by hand: build/bench/cheque_report_bench [cheques]
#include "register/cheque_report.h"

#include "expenses/category_book.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

double millisecondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Payees repeat every 5 cheques, categories every 2 and amounts every 997 (100 to 1096), so a
// given count gives the same register each time. One commit covers all the inserts.
void fill(int cheques) {
    ExpenseCategories::add(u"水電");
    ExpenseCategories::add(u"雜項");
    const char16_t* payees[] = {u"陳大文", u"李小龍", u"張三", u"Peter Chan", u"黃記有限公司"};
    const dbDateTime first(2024, 1, 1, 9, 0, 0);
    const int spanSeconds = 3 * 365 * 86400;
    for (int i = 0; i < cheques; ++i) {
        ChequeHKRecord r;
        const std::string number = std::to_string(100000 + i);
        r.chequeNo = number.c_str();
        r.customerName = payees[i % 5];
        r.description = u"電費";
        r.amount = 100 + i % 997;
        // Spreads the cheques evenly: with 10,000 of them the step is about 9,460 seconds. The
        // product needs 64 bits, since 94,608,000 * 23 is already more than an int holds.
        r.transDate = dbDateTime(first.getStamp() + int32_t(int64_t(spanSeconds) * i / cheques));
        r.category = ExpenseCategories::refAt(i % 2);
        insertRecord(theDatabase, r);
    }
    theDatabase.commit();
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0; the fill loop then never runs, so its division by the
    // count is not reached.
    const int cheques = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vellaro-report-bench";
    // Clears what an earlier run may have left, so that the fill starts in an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!theDatabase.setDataFolder(folder.string()) ||
        !theDatabase.open("Vellaro", (folder / "Vellaro.kvx").string().c_str()))
        return 1;
    std::printf("filling %d cheques: %.0f ms\n", cheques, millisecondsOf([&] { fill(cheques); }));

    struct Case {
        const char* what;
        ChequeReportFilter filter;
    };
    std::vector<Case> cases(3);
    cases[0] = {"one month", {}};
    cases[0].filter.from = dbDateTime(2025, 6, 1);
    // The end carries the day's last second, so that it names the end of 30 June and not its
    // midnight start.
    cases[0].filter.till = dbDateTime(2025, 6, 30, 23, 59, 59);
    cases[1] = {"one year, payee typed", {}};
    cases[1].filter.from = dbDateTime(2025, 1, 1);
    cases[1].filter.till = dbDateTime(2025, 12, 31, 23, 59, 59);
    cases[1].filter.customerName.push_back(u'陳');  // "= u\"陳\"" meets a false -Wrestrict of g++ 12
    cases[2] = {"three years", {}};
    cases[2].filter.from = dbDateTime(2024, 1, 1);
    cases[2].filter.till = dbDateTime(2026, 12, 31, 23, 59, 59);

    std::printf("| query | rows | best ms | median ms |\n|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::vector<double> times;
        size_t rows = 0;
        for (int run = 0; run < 15; ++run) {
            // The row count leaves the timed call through the captured variable, and the commit
            // after it stays outside the measured time.
            times.push_back(millisecondsOf([&] { rows = findCheques(c.filter).rows.size(); }));
            theDatabase.commit();
        }
        std::sort(times.begin(), times.end());
        // After the sort the front is the fastest run, and index 15 / 2 = 7 is the true median,
        // with seven runs on either side.
        std::printf("| %s | %zu | %.2f | %.2f |\n", c.what, rows, times.front(), times[times.size() / 2]);
    }
    // The database is closed before its folder is deleted.
    theDatabase.close();
    std::filesystem::remove_all(folder);
    return 0;
}

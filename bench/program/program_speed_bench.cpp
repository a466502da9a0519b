// The program's own speed on a large database: 100,000 payees, 200 layouts
// and 300,000 cheque records over ten years. Times the start-up of the payee
// list (database open, upgrades, lists, grid filled), the list's filters
// (number, a Chinese name, a category), the cheque report's query on a month
// and on ten years, and reads the resident memory. Each filter and report is
// run several times (best and median in milliseconds).
// Run by hand: QT_QPA_PLATFORM=offscreen build-bench/bench/program_speed_bench
#include "cheques/customer_list_form.h"

#include "cheques/category_book.h"
#include "cheques/program_start.h"
#include "engine/ansi_codec.h"
#include "platform/application.h"
#include "platform/focus_edit.h"
#include "platform/string_grid.h"
#include "platform/wide_controls.h"
#include "records/cheque_report.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/records.h"
#include "store/the_database.h"

#include <QComboBox>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

const int payeeCount = 100000;
const int layoutCount = 200;
const int chequeCount = 300000;
const int categoryCount = 20;

double millisecondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// after (untimed) puts back what the run changed.
void timeRuns(const char* what, const std::function<size_t()>& run, const std::function<void()>& after = [] {}) {
    std::vector<double> times;
    size_t rows = 0;
    for (int i = 0; i < 9; ++i) {
        times.push_back(millisecondsOf([&] { rows = run(); }));
        after();
    }
    std::sort(times.begin(), times.end());
    std::printf("| %s | %zu | %.1f | %.1f |\n", what, rows, times.front(), times[times.size() / 2]);
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A database as ten years of use would leave it, in ./db.
void fill() {
    if (openProgramDatabase(std::filesystem::current_path().string()) != OpenOutcome::Opened) std::exit(1);
    upgradeSchema(UpgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"});
    korvexBuffer narrow;
    korvexWBuffer wide;
    std::vector<dbReference<ChequeHKSetup>> layouts;
    for (int i = 0; i < layoutCount; ++i) {
        ChequeHKSetup layout;
        layout.name = narrow.store("BANK" + std::to_string(i));
        layout.cross = narrow.store("XXXXXX");
        layouts.push_back(insertRecord(theDatabase, layout));
    }
    std::vector<dbReference<CustomerCategory>> categories;
    std::vector<dbReference<ExpenseCategory>> expenses;
    for (int i = 0; i < categoryCount; ++i) {
        CustomerCategory category;
        category.name = narrow.store("TYPE" + std::to_string(i));
        categories.push_back(insertRecord(theDatabase, category));
        ExpenseCategory expense;
        expense.name = narrow.store("COST" + std::to_string(i));
        expenses.push_back(insertRecord(theDatabase, expense));
    }
    const char16_t* surnames[] = {u"陳", u"李", u"張", u"黃", u"何", u"林", u"王", u"梁"};
    const char16_t* given[] = {u"大文", u"小明", u"志強", u"美玲", u"家豪", u"有限公司"};
    std::vector<std::u16string> names;
    for (int i = 0; i < payeeCount; ++i) {
        Customer payee;
        payee.id = narrow.store(std::to_string(10001 + i));
        std::u16string name = std::u16string(surnames[i % 8]) + given[(i / 8) % 6];
        if (i % 5 == 0) name = u"PAYEE " + AnsiCodec::toWide(std::to_string(i));
        names.push_back(name);
        payee.name = wide.store(name);
        payee.category = categories[size_t(i % categoryCount)];
        payee.cheque = layouts[size_t(i % layoutCount)];
        payee.expenseCategory = expenses[size_t(i % categoryCount)];
        payee.amount = 100 + i % 997;
        insertRecord(theDatabase, payee);
        if (i % 10000 == 9999) theDatabase.commit();
    }
    const dbDateTime first(2016, 1, 1, 9, 0, 0);
    const int64_t span = int64_t(10) * 365 * 86400;
    for (int i = 0; i < chequeCount; ++i) {
        ChequeHKRecord r;
        r.chequeNo = narrow.store(std::to_string(100000 + i));
        r.customerName = wide.store(names[size_t(i % payeeCount)]);
        r.description = u"貨款";
        r.amount = 100 + i % 997;
        r.transDate = dbDateTime(first.getStamp() + int32_t(span * i / chequeCount));
        r.setup = layouts[size_t(i % layoutCount)];
        r.category = expenses[size_t(i % categoryCount)];
        insertRecord(theDatabase, r);
        if (i % 10000 == 9999) theDatabase.commit();
    }
    theDatabase.commit();
    theDatabase.close();
    theDatabase.setDataFolder("");
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vellaro-program-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    Application app(argc, argv);
    std::printf("filling: %.0f ms\n", millisecondsOf(fill));
    std::printf("database file: %.1f MB\n", double(std::filesystem::file_size(folder / "db" / "Vellaro.kvx")) / 1e6);

    // The database alone: open and upgrades, no window.
    std::printf("open and upgrades alone: %.0f ms\n", millisecondsOf([] {
                    if (openProgramDatabase(std::filesystem::current_path().string()) != OpenOutcome::Opened)
                        std::exit(1);
                    upgradeSchema(UpgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"});
                    theDatabase.commit();
                }));
    theDatabase.close();
    theDatabase.setDataFolder("");

    TCustomerListForm form(nullptr);
    const double startUp = millisecondsOf([&] {
        form.show();
        while (!form.started() && form.isVisible()) app.processEvents(QEventLoop::AllEvents, 10);
    });
    if (!form.started()) return 1;
    std::printf("start-up to the list shown and filled: %.0f ms (%d rows)\n", startUp, form.grid->rowCount() - 1);
    std::printf("resident memory after start-up: %ld kB\n", residentKilobytes());

    std::printf("| operation | rows | best ms | median ms |\n|---|---|---|---|\n");
    auto listed = [&] {
        form.refreshList();
        return size_t(form.grid->rowCount() - 1);
    };
    timeRuns(
        "payee filter: number 5000",
        [&] {
            form.id->setText(QStringLiteral("5000"));
            return listed();
        },
        [&] { form.id->setText(QString()); });
    timeRuns(
        "payee filter: name 陳大",
        [&] {
            form.name->setText(QStringLiteral("陳大"));
            return listed();
        },
        [&] { form.name->setText(QString()); });
    // Choosing a category refreshes the list by itself.
    timeRuns(
        "payee filter: category TYPE7",
        [&] {
            form.category->setCurrentIndex(form.category->findText(QStringLiteral("TYPE7")));
            return size_t(form.grid->rowCount() - 1);
        },
        [&] { form.category->setCurrentIndex(0); });
    timeRuns("payee list, no filter", listed);
    ChequeReportFilter month;
    month.from = dbDateTime(2021, 6, 1);
    month.till = dbDateTime(2021, 6, 30, 23, 59, 59);
    timeRuns("cheque report query: one month", [&] {
        const size_t rows = findCheques(month).rows.size();
        theDatabase.commit();
        return rows;
    });
    ChequeReportFilter decade;
    decade.from = dbDateTime(2016, 1, 1);
    decade.till = dbDateTime(2025, 12, 31, 23, 59, 59);
    timeRuns("cheque report query: ten years", [&] {
        const size_t rows = findCheques(decade).rows.size();
        theDatabase.commit();
        return rows;
    });
    std::printf("resident memory at the end: %ld kB\n", residentKilobytes());
    form.closeWithoutAsking = true;
    form.close();
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
    return 0;
}

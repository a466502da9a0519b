// The program's own speed on large databases, at several sizes side by side:
// N payees (20 categories, one name in five English), 200 layouts and 3 N
// cheque records, for N = 10,000, 100,000 and 1,000,000 by default. The
// cheques span 1971 to 2025 in the order of their dates; June 2021, the
// month the report is opened on, holds 2,500 of them at every size.
//
// The parent makes one database per size, and beside it a flat file of the
// rows the payee list shows. It then starts itself again as a child for each
// measurement of a fresh program (a process like main.cpp's), and the floor
// program (list_floor) on the flat file, alternating sizes and the two
// programs round by round so that both meet the same load:
//  - start-up: from the process spawned to the payee list first drawn with
//    its rows, and the resident memory then, against the floor's;
//  - the first start of a day, which also writes the daily backup: to the
//    list drawn, and to the keys taken (start-up and backup done);
//  - in children of each size in turn: the first change a moment after the
//    start and later ones, the payee filters, the whole list and the cheque
//    report window on a month, whose growth with the size is the question;
//  - in one child per size: the cheque report window on ten years, one
//    cheque printed to the "VellaroPDF" queue, a manual backup and a restore.
// Times are wall clock in milliseconds (best, median, worst of the runs);
// ratios to the floor are of medians, the growth from one size to the next
// the median of the rounds' ratios. Ends with the tables bench/README.md
// quotes.
//
// Run by hand, with the queue started (bash scripts/printer.sh), or through
// bench/run.sh:
//   QT_QPA_PLATFORM=offscreen build-bench/bench/program_speed_bench
//       [--sizes=10000,100000,1000000] [--rounds=5] [--first-days=2] [--no-windows] [--folder=PATH] [--keep]
//       [--first-change-after=MS]
// `--child MODE FOLDER SPAWNED_NS DAY [FIRST_CHANGE_MS]` is the child's side
// (MODE: start-up, lists, windows; DAY: days after today on the backup clock;
// FIRST_CHANGE_MS: how long after the list is drawn a "lists" child makes
// its first change, 2,000 by default: a change while the whole-file check
// still walks needs less).
#include "app/customer_list_form.h"

#include "app/program_start.h"
#include "backup/backup_file.h"
#include "backup/backup_form.h"
#include "backup/database_backup.h"
#include "bench/program/process_measures.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_payee.h"
#include "cheques/payee_query.h"
#include "engine/ansi_codec.h"
#include "money/amount_text.h"
#include "register/cheque_hk_report_form.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/app/queue_layout.h"
#include "widgets/application.h"
#include "widgets/focus_edit.h"
#include "widgets/printers.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QPrinterInfo>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int layoutCount = 200;
const int categoryCount = 20;
const int chequesPerPayee = 3;
const int chequesInReportedMonth = 2500;  // June 2021, at every size

double millisecondsOf(const std::function<void()>& run) {
    const int64_t start = nowNs();
    run();
    return double(nowNs() - start) / 1e6;
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string spreadText(std::vector<double> times) {
    if (times.empty()) return "-";
    std::sort(times.begin(), times.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", times[times.size() / 2], times.front(), times.back());
    return text;
}

std::string ratioText(double a, double b) {
    if (a <= 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

std::string thousands(long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// ---- the data ----

// A database as years of use would leave it, in ./db. Every layout prints
// to the queue (printer: its index among Qt's printers).
void fill(int payeeCount, int printer) {
    if (openProgramDatabase(std::filesystem::current_path().string()) != OpenOutcome::Opened) std::exit(1);
    upgradeSchema(UpgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"});
    korvexBuffer narrow;
    korvexWBuffer wide;
    std::vector<dbReference<ChequeHKSetup>> layouts;
    for (int i = 0; i < layoutCount; ++i)
        layouts.push_back(addQueueLayout(narrow, ("BANK" + std::to_string(i)).c_str(), printer));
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
    const auto nameOf = [&](int i) {
        if (i % 5 == 0) return u"PAYEE " + AnsiCodec::toWide(std::to_string(i));
        return std::u16string(surnames[i % 8]) + given[(i / 8) % 6];
    };
    for (int i = 0; i < payeeCount; ++i) {
        Customer payee;
        payee.id = narrow.store(std::to_string(10001 + i));
        payee.name = wide.store(nameOf(i));
        payee.category = categories[size_t(i % categoryCount)];
        payee.cheque = layouts[size_t(i % layoutCount)];
        payee.expenseCategory = expenses[size_t(i % categoryCount)];
        payee.amount = 100 + i % 997;
        insertRecord(theDatabase, payee);
        if (i % 10000 == 9999) {
            theDatabase.commit();
            narrow.rewind();
            wide.rewind();
        }
    }
    // The register as years of printing leave it, oldest first: the month
    // the report is opened on holds the same cheques at every size, the
    // rest spread over a history from 1971 to 2025 that holds more of them.
    const int chequeCount = chequesPerPayee * payeeCount;
    const int32_t historyStart = dbDateTime(1971, 1, 1, 9, 0, 0).getStamp();
    const int32_t historyEnd = dbDateTime(2025, 12, 31, 9, 0, 0).getStamp();
    const int32_t monthStart = dbDateTime(2021, 6, 1, 9, 0, 0).getStamp();
    const int32_t monthEnd = dbDateTime(2021, 6, 30, 18, 0, 0).getStamp();
    const int others = chequeCount - chequesInReportedMonth;
    std::vector<int32_t> dates;
    dates.reserve(size_t(chequeCount));
    for (int k = 0; k < others; ++k) {
        int32_t t = historyStart + int32_t(int64_t(historyEnd - historyStart - (monthEnd - monthStart)) * k / others);
        if (t >= monthStart) t += monthEnd - monthStart + 1;
        if (t >= monthStart && dates.size() == size_t(k)) {
            for (int m = 0; m < chequesInReportedMonth; ++m)
                dates.push_back(monthStart + int32_t(int64_t(monthEnd - monthStart) * m / chequesInReportedMonth));
        }
        dates.push_back(t);
    }
    if (dates.size() != size_t(chequeCount)) std::exit(1);
    for (int i = 0; i < chequeCount; ++i) {
        ChequeHKRecord r;
        r.chequeNo = narrow.store(std::to_string(100000 + i));
        r.customerName = wide.store(nameOf(i % payeeCount));
        r.description = u"貨款";
        r.amount = 100 + i % 997;
        r.transDate = dbDateTime(dates[size_t(i)]);
        r.setup = layouts[size_t(i % layoutCount)];
        r.category = expenses[size_t(i % categoryCount)];
        insertRecord(theDatabase, r);
        if (i % 10000 == 9999) {
            theDatabase.commit();
            narrow.rewind();
            wide.rewind();
        }
    }
    theDatabase.commit();
    // The report window as one opened before: its column widths stored, so
    // that a child's first change is the close the bench times.
    TChequeHKReportForm report(nullptr);
    report.show();
    QApplication::processEvents();
    report.close();
    theDatabase.commit();
}

std::string utf8Of(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
std::string utf8OfAnsi(const std::string& text) { return utf8Of(AnsiCodec::toWide(text)); }

// The rows of the unfiltered payee list, as the list shows them, for the
// floor program; from the open database, which it then closes.
void writeFlatFile(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    for (const PayeeRow& row : findPayees(PayeeFilter{})) {
        out << row.id << '\t' << utf8OfAnsi(row.category) << '\t' << utf8OfAnsi(row.number) << '\t' << utf8Of(row.name)
            << '\t' << utf8Of(row.remark) << '\t' << utf8OfAnsi(row.layout) << '\t' << utf8OfAnsi(row.expenseCategory)
            << '\t' << storedAmountText(row.amount) << '\n';
    }
    theDatabase.commit();
    theDatabase.close();
    theDatabase.setDataFolder("");
}

// ---- the child: a program as main.cpp makes it ----

// Notes when the grid is first drawn with rows in it.
class FirstFilledPaint : public QObject {
public:
    explicit FirstFilledPaint(StringGrid& grid) : grid_(grid) { grid.viewport()->installEventFilter(this); }
    int64_t at = 0;  // nowNs(), 0 while not yet drawn

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && at == 0 && grid_.rowCount() > 1) at = nowNs();
        return false;
    }

private:
    StringGrid& grid_;
};

// Waits for the window's start-up (database, upgrades, lists, grid filled,
// the daily backup when one is due) and for the events it left. Returns when
// the filled grid was first drawn, or 0 when the start-up failed.
int64_t startUp(QApplication& app, TCustomerListForm& form) {
    FirstFilledPaint painted(*form.grid);
    form.show();
    while (!form.started() && form.isVisible()) app.processEvents(QEventLoop::AllEvents, 10);
    app.processEvents();
    return form.started() ? painted.at : 0;
}

size_t chequeRecords() {
    dbCursor<ChequeHKRecord> rows;
    const size_t n = rows.selectAll();
    theDatabase.commit();
    return n;
}

// The report window as the payee list opens it, on the given days; the time
// runs to the window shown with its grid filled and drawn.
size_t openReport(QApplication& app, const QDate& from, const QDate& till) {
    TChequeHKReportForm report(nullptr);
    report.fromDate->setDate(from);
    report.toDate->setDate(till);
    report.queryActionExecute();
    report.show();
    app.processEvents();
    const size_t rows = size_t(report.grid->rowCount() - 1);
    report.close();
    theDatabase.commit();
    return rows;
}

// Waits (at most 20 s) for cups-pdf to finish the PDF of a job title; the
// time it took, or -1.
double waitForPdf(const std::string& title, int64_t since) {
    const std::filesystem::path folder = std::filesystem::path(getenv("HOME") ? getenv("HOME") : "/root") / "PDF";
    while (nowNs() - since < int64_t(20e9)) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().rfind(title, 0) != 0) continue;
            std::ifstream pdf(entry.path(), std::ios::binary | std::ios::ate);
            const auto size = int64_t(pdf.tellg());
            if (size < 6) continue;
            std::string tail(6, '\0');
            pdf.seekg(size - 6);
            pdf.read(tail.data(), 6);
            if (tail.find("%%EOF") == std::string::npos) continue;
            const double ms = double(nowNs() - since) / 1e6;
            std::filesystem::remove(entry.path(), error);
            return ms;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// One line per operation: "op NAME|ROWS|t1 t2 ...", read by the parent.
void report(const char* what, size_t rows, const std::vector<double>& times) {
    std::printf("op %s|%zu|", what, rows);
    for (double t : times) std::printf(" %.2f", t);
    std::printf("\n");
    std::fflush(stdout);
}

// `runs` times; after (untimed) puts back what a run changed.
void timeRuns(
    const char* what, int runs, const std::function<size_t()>& run, const std::function<void()>& after = [] {}) {
    std::vector<double> times;
    size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        times.push_back(millisecondsOf([&] { rows = run(); }));
        after();
    }
    report(what, rows, times);
}

// The report window on one month, opened untimed; the time of its close,
// which stores its column widths (a change, committed).
double closeReport(QApplication& app) {
    TChequeHKReportForm report(nullptr);
    report.fromDate->setDate(QDate(2021, 6, 1));
    report.toDate->setDate(QDate(2021, 6, 30));
    report.queryActionExecute();
    report.show();
    app.processEvents();
    return millisecondsOf([&] {
        report.close();
        theDatabase.commit();
    });
}

// The program's first change, made as a user makes it a moment (`afterMs`,
// 2 s by default) after the list is drawn, and `runs` later ones: the first
// once walked the whole file itself (the check before a file is written to).
void measureFirstChange(QApplication& app, int64_t drawn, int afterMs, int runs) {
    while (nowNs() - drawn < int64_t(afterMs) * 1000000) {
        app.processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, afterMs)));
    }
    const bool checked = theDatabase.fileCheckFinished();
    const double madeAfter = double(nowNs() - drawn) / 1e6;
    report("first change: report window closed (column widths stored)", 1, {closeReport(app)});
    std::printf(
        "whole-file check finished in the background before the first change (its window opened %.0f ms after the list "
        "was drawn): %s\n",
        madeAfter, checked ? "yes" : "no");
    std::vector<double> later;
    for (int i = 0; i < runs; ++i) later.push_back(closeReport(app));
    report("later change: the same", 1, later);
}

// The payee list's filters and the whole list, refilled in place, and the
// cheque report window on one month: `runs` times each.
void measureLists(QApplication& app, TCustomerListForm& form, int runs) {
    auto listed = [&] {
        form.refreshList();
        return size_t(form.grid->rowCount() - 1);
    };
    timeRuns(
        "payee filter: number 5000", runs,
        [&] {
            form.id->setText(QStringLiteral("5000"));
            return listed();
        },
        [&] { form.id->setText(QString()); });
    timeRuns(
        "payee filter: name 陳大", runs,
        [&] {
            form.name->setText(QStringLiteral("陳大"));
            return listed();
        },
        [&] { form.name->setText(QString()); });
    // Choosing a category refreshes the list by itself.
    timeRuns(
        "payee filter: category TYPE7", runs,
        [&] {
            form.category->setCurrentIndex(form.category->findText(QStringLiteral("TYPE7")));
            return size_t(form.grid->rowCount() - 1);
        },
        [&] { form.category->setCurrentIndex(0); });
    timeRuns("payee list, no filter", runs, listed);
    timeRuns("cheque report window: one month", runs,
             [&] { return openReport(app, QDate(2021, 6, 1), QDate(2021, 6, 30)); });
}

// The windows and operations of a running program.
void measureWindows(QApplication& app, TCustomerListForm& form) {
    const size_t cheques = chequeRecords();
    const int longRuns = cheques > 1000000 ? 3 : 5;
    timeRuns("cheque report window: ten years", longRuns,
             [&] { return openReport(app, QDate(2016, 1, 1), QDate(2025, 12, 31)); });
    std::printf("memory after the ten-year report: %ld %ld\n", statusKilobytes("VmRSS:"), statusKilobytes("VmHWM:"));

    // One cheque, as F5 prints the cheques of several selected payees: the
    // print window never shown. The time runs to the job handed to CUPS and
    // the cheque recorded; the PDF's own time is measured from the same start.
    std::vector<double> handed, written;
    const std::optional<ChequePayee> payee = chequePayee(form.grid->objectId(1));
    if (!payee) std::exit(1);
    for (int i = 0; i < 5; ++i) {
        Cheque cheque(systemPrintQueue());
        cheque.chooseLayout(0);
        cheque.setPayee(*payee);
        const std::string title = "speedbench" + std::to_string(getpid()) + "x" + std::to_string(i);
        cheque.jobName = QString::fromStdString(title);
        const int64_t start = nowNs();
        if (!cheque.print().done()) std::exit(1);
        handed.push_back(double(nowNs() - start) / 1e6);
        theDatabase.commit();
        written.push_back(waitForPdf(title, start));
    }
    report("print one cheque: job handed to CUPS, cheque recorded", 1, handed);
    report("print one cheque: PDF written by the queue", 1, written);
    if (chequeRecords() != cheques + 5) std::exit(1);

    const std::string archive = (std::filesystem::current_path() / "manual.kvb").string();
    std::vector<double> backups;
    for (int i = 0; i < longRuns; ++i) {
        TBackupForm window(&form);
        backups.push_back(millisecondsOf([&] { window.backupToFile(QString::fromStdString(archive)); }));
    }
    report("manual backup", 1, backups);
    std::printf("backup archive: %.1f MB\n", double(std::filesystem::file_size(archive)) / 1e6);

    // The restore ends the program (the window says so): measured once.
    TBackupFile restorer;
    setUpDatabaseArchive(restorer);
    RestoreResult result = RestoreResult::failed;
    const double restoreMs = millisecondsOf([&] { result = restoreDatabase(restorer, archive); });
    if (result != RestoreResult::restored) std::exit(1);
    report("restore of that backup", 1, {restoreMs});
    std::filesystem::remove(archive);
}

int child(int argc, char** argv) {
    const int64_t entered = nowNs();
    const std::string mode = argv[2];
    const int64_t spawned = std::stoll(argv[4]);
    const int day = std::atoi(argv[5]);
    std::filesystem::current_path(argv[3]);
    // A start on a later day writes that day's backup.
    TBackupForm::clock = [day] { return dbDateTime(dbDateTime::current().getStamp() + day * 86400); };
    Application app(argc, argv);
    TCustomerListForm form(nullptr);
    const int64_t drawn = startUp(app, form);
    if (drawn == 0) return 1;
    const int64_t done = nowNs();
    std::printf("start-up %.2f %.2f %.2f %.2f %d %ld %ld\n", double(drawn - spawned) / 1e6,
                double(drawn - entered) / 1e6, double(done - spawned) / 1e6, processorMilliseconds(),
                form.grid->rowCount() - 1, statusKilobytes("VmRSS:"), statusKilobytes("VmHWM:"));
    std::fflush(stdout);
    if (mode == "windows") measureWindows(app, form);
    if (mode == "lists") {
        measureFirstChange(app, drawn, argc > 6 ? std::atoi(argv[6]) : 2000, 3);
        measureLists(app, form, 3);
    }
    form.closeWithoutAsking = true;
    form.close();
    return 0;
}

// ---- the parent ----

// Runs a program and returns what it wrote to standard output; stops the
// bench when it fails.
std::string runProcess(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d):\n%s\n", args[0].c_str(), status, text.c_str());
        std::exit(1);
    }
    return text;
}

std::string lineStartingWith(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line;
    return {};
}

// One start of a process: its times and memory.
struct Start {
    double drawnMs = 0;      // spawned to the filled list drawn
    double drawnMainMs = 0;  // main() to the filled list drawn
    double doneMs = 0;       // spawned to the start-up done (keys taken)
    double processorMs = 0;
    int rows = 0;
    double rssMb = 0, hwmMb = 0;
};

Start startProgram(const std::string& self, const std::filesystem::path& folder, int day) {
    const std::string out =
        runProcess({self, "--child", "start-up", folder.string(), std::to_string(nowNs()), std::to_string(day)});
    Start s;
    long rss = 0, hwm = 0;
    if (std::sscanf(lineStartingWith(out, "start-up ").c_str(), "start-up %lf %lf %lf %lf %d %ld %ld", &s.drawnMs,
                    &s.drawnMainMs, &s.doneMs, &s.processorMs, &s.rows, &rss, &hwm) != 7)
        std::exit(1);
    s.rssMb = double(rss) / 1024;
    s.hwmMb = double(hwm) / 1024;
    return s;
}

Start startFloor(const std::string& floor, const std::filesystem::path& flatFile) {
    const std::string out = runProcess({floor, flatFile.string(), std::to_string(nowNs())});
    Start s;
    long rss = 0, hwm = 0;
    if (std::sscanf(lineStartingWith(out, "floor ").c_str(), "floor %lf %lf %lf %d %ld %ld", &s.drawnMs, &s.drawnMainMs,
                    &s.processorMs, &s.rows, &rss, &hwm) != 6)
        std::exit(1);
    s.doneMs = s.drawnMs;
    s.rssMb = double(rss) / 1024;
    s.hwmMb = double(hwm) / 1024;
    return s;
}

struct Size {
    int payees = 0;
    std::filesystem::path folder;
    double fillMs = 0, fileMb = 0;
    std::vector<Start> program, floor, firstOfDay;
    std::map<std::string, std::pair<size_t, std::vector<double>>> operations;
    // Per operation, the median of each child's runs, children in the order
    // they ran (the sizes' children of one round run one after the other).
    std::map<std::string, std::vector<double>> childMedians;
    std::vector<std::string> notes;
};

template <class Field>
std::vector<double> column(const std::vector<Start>& starts, Field field) {
    std::vector<double> values;
    for (const Start& s : starts) values.push_back(s.*field);
    return values;
}

void printStartTables(const std::vector<Size>& sizes) {
    std::printf(
        "\n| payees | floor ms | program ms | program/floor | floor processor ms | program processor ms | "
        "processor program/floor | floor RSS MB | program RSS MB | program/floor RSS | floor HWM MB | "
        "program HWM MB |\n|---:|---|---|---:|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Size& s : sizes) {
        const double floorMs = medianOf(column(s.floor, &Start::drawnMs));
        const double programMs = medianOf(column(s.program, &Start::drawnMs));
        const double floorRss = medianOf(column(s.floor, &Start::rssMb));
        const double programRss = medianOf(column(s.program, &Start::rssMb));
        const double floorCpu = medianOf(column(s.floor, &Start::processorMs));
        const double programCpu = medianOf(column(s.program, &Start::processorMs));
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %.0f | %.0f | %s | %.0f | %.0f |\n",
                    thousands(s.payees).c_str(), spreadText(column(s.floor, &Start::drawnMs)).c_str(),
                    spreadText(column(s.program, &Start::drawnMs)).c_str(), ratioText(programMs, floorMs).c_str(),
                    spreadText(column(s.floor, &Start::processorMs)).c_str(),
                    spreadText(column(s.program, &Start::processorMs)).c_str(), ratioText(programCpu, floorCpu).c_str(),
                    floorRss, programRss, ratioText(programRss, floorRss).c_str(),
                    medianOf(column(s.floor, &Start::hwmMb)), medianOf(column(s.program, &Start::hwmMb)));
    }
    std::printf(
        "\nFirst start of a day (with the daily backup):\n\n| payees | list drawn ms | keys taken ms | "
        "same day's start, keys taken ms |\n|---:|---|---|---|\n");
    for (const Size& s : sizes) {
        std::printf("| %s | %s | %s | %s |\n", thousands(s.payees).c_str(),
                    spreadText(column(s.firstOfDay, &Start::drawnMs)).c_str(),
                    spreadText(column(s.firstOfDay, &Start::doneMs)).c_str(),
                    spreadText(column(s.program, &Start::doneMs)).c_str());
    }
}

// The growth of an operation from one size to the next: the median of the
// rounds' ratios of the two sizes' children, which ran close together, so
// that a burst of load on the machine weighs on one round, not on a size.
std::string growthText(const Size& larger, const Size& smaller, const std::string& name) {
    const auto a = larger.childMedians.find(name), b = smaller.childMedians.find(name);
    if (a == larger.childMedians.end() || b == smaller.childMedians.end()) return "-";
    std::vector<double> ratios;
    for (size_t r = 0; r < std::min(a->second.size(), b->second.size()); ++r) {
        if (b->second[r] > 0) ratios.push_back(a->second[r] / b->second[r]);
    }
    if (ratios.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", medianOf(ratios));
    return text;
}

void printOperationTable(const std::vector<Size>& sizes) {
    std::vector<std::string> names;
    for (const Size& s : sizes)
        for (const auto& [name, data] : s.operations)
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    std::printf("\n| operation |");
    for (const Size& s : sizes) std::printf(" %s payees: rows | ms |", thousands(s.payees).c_str());
    for (size_t i = 1; i < sizes.size(); ++i)
        std::printf(" %s / %s |", thousands(sizes[i].payees).c_str(), thousands(sizes[i - 1].payees).c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < sizes.size(); ++i) std::printf("---:|---|");
    for (size_t i = 1; i < sizes.size(); ++i) std::printf("---:|");
    std::printf("\n");
    for (const std::string& name : names) {
        std::printf("| %s |", name.c_str());
        for (const Size& s : sizes) {
            const auto at = s.operations.find(name);
            if (at == s.operations.end()) {
                std::printf(" - | - |");
                continue;
            }
            std::printf(" %s | %s |", thousands(static_cast<long long>(at->second.first)).c_str(),
                        spreadText(at->second.second).c_str());
        }
        for (size_t i = 1; i < sizes.size(); ++i)
            std::printf(" %s |", growthText(sizes[i], sizes[i - 1], name).c_str());
        std::printf("\n");
    }
}

void readOperations(Size& size, const std::string& out) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("op ", 0) != 0) {
            if (line.rfind("start-up ", 0) != 0 && !line.empty()) size.notes.push_back(line);
            continue;
        }
        const size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        const std::string name = line.substr(3, bar1 - 3);
        const size_t rows = size_t(std::stoull(line.substr(bar1 + 1, bar2 - bar1 - 1)));
        std::istringstream times(line.substr(bar2 + 1));
        std::vector<double> values;
        for (double t; times >> t;) values.push_back(t);
        auto& [found, all] = size.operations[name];
        found = rows;
        all.insert(all.end(), values.begin(), values.end());
        if (!values.empty()) size.childMedians[name].push_back(medianOf(values));
    }
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
        if (a == name) return "1";
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--child") return child(argc, argv);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string floor = (std::filesystem::path(self).parent_path() / "list_floor").string();
    const int rounds = std::max(1, std::atoi(option(argc, argv, "--rounds", "5").c_str()));
    const int firstDays = std::max(1, std::atoi(option(argc, argv, "--first-days", "2").c_str()));
    const bool windows = option(argc, argv, "--no-windows", "0") != "1";
    const bool keep = option(argc, argv, "--keep", "0") == "1";  // the databases, for a profiler
    const std::string firstChangeAfter = option(argc, argv, "--first-change-after", "2000");
    std::vector<Size> sizes;
    {
        std::istringstream list(option(argc, argv, "--sizes", "10000,100000,1000000"));
        for (std::string n; std::getline(list, n, ',');) {
            sizes.emplace_back();
            sizes.back().payees = std::atoi(n.c_str());
        }
    }
    const char* tmp = getenv("TMPDIR");
    const std::filesystem::path top =
        std::filesystem::path(option(argc, argv, "--folder", tmp ? tmp : "/var/tmp")) / "vellaro-program-bench";
    std::filesystem::remove_all(top);

    {
        Application app(argc, argv);
        const int printer = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
        if (printer < 0) {
            std::fprintf(stderr, "no VellaroPDF queue: start it with bash scripts/printer.sh\n");
            return 1;
        }
        for (Size& s : sizes) {
            s.folder = top / std::to_string(s.payees);
            std::filesystem::create_directories(s.folder);
            std::filesystem::current_path(s.folder);
            s.fillMs = millisecondsOf([&] { fill(s.payees, printer); });
            writeFlatFile(s.folder / "payees.txt");
            s.fileMb = double(std::filesystem::file_size(s.folder / "db" / "Vellaro.kvx")) / 1e6;
            std::printf("%d payees, %d cheques: filled in %.0f ms, database file %.1f MB\n", s.payees,
                        chequesPerPayee * s.payees, s.fillMs, s.fileMb);
            std::fflush(stdout);
        }
        std::filesystem::current_path(top);
    }

    // The first start of each database writes the day's backup (day 0); the
    // same day's starts then alternate with the floor's.
    for (Size& s : sizes) s.firstOfDay.push_back(startProgram(self, s.folder, 0));
    for (int r = 0; r < rounds; ++r) {
        for (Size& s : sizes) {
            s.floor.push_back(startFloor(floor, s.folder / "payees.txt"));
            s.program.push_back(startProgram(self, s.folder, 0));
        }
    }
    for (int d = 1; d < firstDays; ++d)
        for (Size& s : sizes) s.firstOfDay.push_back(startProgram(self, s.folder, d));
    printStartTables(sizes);
    std::fflush(stdout);

    if (windows) {
        // The lists and the report on a month, whose growth with the size is
        // measured: children of each size in turn, three runs each a child.
        // Starts of a day that has had its backup: the first change measured
        // is the child's own, not the daily backup's.
        for (int r = 0; r < 3; ++r) {
            for (Size& s : sizes) {
                readOperations(s, runProcess({self, "--child", "lists", s.folder.string(), std::to_string(nowNs()),
                                              std::to_string(firstDays - 1), firstChangeAfter}));
            }
        }
        for (Size& s : sizes) {
            readOperations(s, runProcess({self, "--child", "windows", s.folder.string(), std::to_string(nowNs()),
                                          std::to_string(firstDays)}));
        }
        printOperationTable(sizes);
        for (const Size& s : sizes)
            for (const std::string& note : s.notes)
                std::printf("%s payees: %s\n", thousands(s.payees).c_str(), note.c_str());
    }
    std::filesystem::current_path(top.parent_path());
    if (!keep) std::filesystem::remove_all(top);
    return 0;
}

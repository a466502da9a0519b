// The program's own speed on a large database: 100,000 payees, 200 layouts
// and 300,000 cheque records over ten years.
//
// The parent makes the database, then starts itself again as a child for
// each measurement of a fresh program: the start-up (main window shown and
// filled) of a process like main.cpp's, whose first start of the day also
// writes the daily backup; its resident memory; the cheque report window
// opened on a month and on ten years; the payee filters; one cheque printed
// to the "VellaroPDF" queue; a manual backup and a restore. Times are wall
// clock in milliseconds: best, median and worst of the runs.
//
// Run by hand, with the queue started (bash scripts/printer.sh):
//   QT_QPA_PLATFORM=offscreen build-bench/bench/program_speed_bench [start-ups]
// `--child MODE FOLDER SPAWNED_NS` is the child's side (MODE: start-up, windows).
#include "cheques/customer_list_form.h"

#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_payee.h"
#include "cheques/program_start.h"
#include "engine/ansi_codec.h"
#include "platform/application.h"
#include "platform/focus_edit.h"
#include "platform/string_grid.h"
#include "platform/wide_controls.h"
#include "records/cheque_hk_report_form.h"
#include "records/preview_form.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/cheques/queue_layout.h"
#include "upkeep/backup_file.h"
#include "upkeep/backup_form.h"
#include "upkeep/database_backup.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QPrinterInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int payeeCount = 100000;
const int layoutCount = 200;
const int chequeCount = 300000;
const int categoryCount = 20;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double millisecondsOf(const std::function<void()>& run) {
    const int64_t start = nowNs();
    run();
    return double(nowNs() - start) / 1e6;
}

// Processor time of this process so far (user and system), which a machine
// busy with other work inflates less than the wall clock.
double processorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Spread {
    double best = 0, median = 0, worst = 0;
};

Spread spreadOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

void printRow(const char* what, size_t rows, const std::vector<double>& times) {
    const Spread s = spreadOf(times);
    std::printf("| %s | %zu | %zu | %.1f | %.1f | %.1f |\n", what, rows, times.size(), s.best, s.median, s.worst);
    std::fflush(stdout);
}

// `runs` times; after (untimed) puts back what a run changed.
void timeRuns(const char* what, int runs, const std::function<size_t()>& run,
              const std::function<void()>& after = [] {}) {
    std::vector<double> times;
    size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        times.push_back(millisecondsOf([&] { rows = run(); }));
        after();
    }
    printRow(what, rows, times);
}

// Kilobytes of a /proc/self/status line (VmRSS, VmHWM).
long statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

void printMemory(const char* when) {
    std::printf("memory %s: VmRSS %.0f MB, VmHWM %.0f MB\n", when, double(statusKilobytes("VmRSS:")) / 1024,
                double(statusKilobytes("VmHWM:")) / 1024);
    std::fflush(stdout);
}

// A database as ten years of use would leave it, in ./db. Every layout prints
// to the queue (printer: its index among Qt's printers).
void fill(int printer) {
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
// the daily backup when one is due, which lets the window draw itself while
// it writes) and for the events it left. Returns when the filled grid was
// first drawn, or 0 when the start-up failed.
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

// The windows and operations of a running program, in the child.
void measureWindows(QApplication& app, TCustomerListForm& form) {
    std::printf("| operation | rows | runs | best ms | median ms | worst ms |\n|---|---|---|---|---|---|\n");
    timeRuns("cheque report window: one month", 9,
             [&] { return openReport(app, QDate(2021, 6, 1), QDate(2021, 6, 30)); });
    timeRuns("cheque report window: ten years", 5,
             [&] { return openReport(app, QDate(2016, 1, 1), QDate(2025, 12, 31)); });
    printMemory("after the ten-year report");

    auto listed = [&] {
        form.refreshList();
        return size_t(form.grid->rowCount() - 1);
    };
    timeRuns(
        "payee filter: number 5000", 9,
        [&] {
            form.id->setText(QStringLiteral("5000"));
            return listed();
        },
        [&] { form.id->setText(QString()); });
    timeRuns(
        "payee filter: name 陳大", 9,
        [&] {
            form.name->setText(QStringLiteral("陳大"));
            return listed();
        },
        [&] { form.name->setText(QString()); });
    // Choosing a category refreshes the list by itself.
    timeRuns(
        "payee filter: category TYPE7", 9,
        [&] {
            form.category->setCurrentIndex(form.category->findText(QStringLiteral("TYPE7")));
            return size_t(form.grid->rowCount() - 1);
        },
        [&] { form.category->setCurrentIndex(0); });
    timeRuns("payee list, no filter", 9, listed);

    // One cheque, as F5 prints the cheques of several selected payees: the
    // print window never shown. The time runs to the job handed to CUPS and
    // the cheque recorded; the PDF's own time is measured from the same start.
    std::vector<double> handed, written;
    const std::optional<ChequePayee> payee = chequePayee(form.grid->objectId(1));
    if (!payee) std::exit(1);
    const size_t before = chequeRecords();
    for (int i = 0; i < 5; ++i) {
        Cheque cheque;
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
    printRow("print one cheque: job handed to CUPS, cheque recorded", 1, handed);
    printRow("print one cheque: PDF written by the queue", 1, written);
    if (chequeRecords() != before + 5) std::exit(1);

    const std::string archive = (std::filesystem::current_path() / "manual.kvb").string();
    std::vector<double> backups;
    for (int i = 0; i < 5; ++i) {
        TBackupForm window(&form);
        backups.push_back(millisecondsOf([&] { window.backupToFile(QString::fromStdString(archive)); }));
    }
    printRow("manual backup (window's handler, 67 MB file)", 1, backups);
    std::printf("backup archive: %.1f MB\n", double(std::filesystem::file_size(archive)) / 1e6);

    // The restore ends the program (the window says so): measured once here,
    // again by running the bench again.
    TBackupFile restorer;
    setUpDatabaseArchive(restorer);
    RestoreResult result = RestoreResult::failed;
    const double restoreMs = millisecondsOf([&] { result = restoreDatabase(restorer, archive); });
    if (result != RestoreResult::restored) std::exit(1);
    printRow("restore of that backup", 1, {restoreMs});
}

// The child: a program as main.cpp makes it.
int child(int argc, char** argv) {
    const int64_t entered = nowNs();
    const std::string mode = argv[2];
    const int64_t spawned = std::stoll(argv[4]);
    std::filesystem::current_path(argv[3]);
    Application app(argc, argv);
    TCustomerListForm form(nullptr);
    TPreviewForm previewForm(nullptr);
    const int64_t drawn = startUp(app, form);
    if (drawn == 0) return 1;
    const int64_t done = nowNs();
    std::printf("start-up %.1f %.1f %.1f %.1f %d\n", double(drawn - spawned) / 1e6, double(drawn - entered) / 1e6,
                double(done - spawned) / 1e6, processorMilliseconds(), form.grid->rowCount() - 1);
    if (mode == "start-up") {
        printMemory("after start-up");
    } else {
        measureWindows(app, form);
    }
    form.closeWithoutAsking = true;
    form.close();
    return 0;
}

// Runs the child and passes its lines through; returns its start-up line.
std::string runChild(const char* self, const char* mode, const std::string& folder, bool echo) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    const std::string spawned = std::to_string(nowNs());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", self, "--child", mode, folder.c_str(), spawned.c_str(), static_cast<char*>(nullptr));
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
        std::fprintf(stderr, "the %s child failed (status %d):\n%s\n", mode, status, text.c_str());
        std::exit(1);
    }
    std::string startLine;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        if (line.rfind("start-up ", 0) == 0) startLine = line;
        else if (echo) std::printf("%s\n", line.c_str());
    }
    return startLine;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") return child(argc, argv);
    const int startUps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 7;

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vellaro-program-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    int printer = -1;
    {
        Application app(argc, argv);
        printer = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
        if (printer < 0) {
            std::fprintf(stderr, "no VellaroPDF queue: start it with bash scripts/printer.sh\n");
            return 1;
        }
        std::printf("filling: %.0f ms\n", millisecondsOf([&] { fill(printer); }));
    }
    std::printf("database file: %.1f MB\n", double(std::filesystem::file_size(folder / "db" / "Vellaro.kvx")) / 1e6);

    // Start-ups: each a new process; the first of them writes the day's backup.
    std::vector<double> fromSpawn, inProcess, finished, processor;
    int rows = 0;
    for (int i = 0; i < startUps; ++i) {
        const std::string line = runChild(argv[0], "start-up", folder.string(), i < 2);
        double spawnMs = 0, mainMs = 0, doneMs = 0, cpuMs = 0;
        if (std::sscanf(line.c_str(), "start-up %lf %lf %lf %lf %d", &spawnMs, &mainMs, &doneMs, &cpuMs, &rows) != 5)
            return 1;
        if (i == 0) {
            std::printf("first start of the day: list drawn filled %.0f ms from the spawn (%.0f from main()), "
                        "start-up with the daily backup done %.0f ms, processor %.0f ms\n",
                        spawnMs, mainMs, doneMs, cpuMs);
            continue;
        }
        processor.push_back(cpuMs);
        fromSpawn.push_back(spawnMs);
        inProcess.push_back(mainMs);
        finished.push_back(doneMs);
    }
    std::printf("| operation | rows | runs | best ms | median ms | worst ms |\n|---|---|---|---|---|---|\n");
    printRow("start-up, process spawned to list drawn filled", size_t(rows), fromSpawn);
    printRow("start-up, main() to list drawn filled", size_t(rows), inProcess);
    printRow("start-up, process spawned to start-up done", size_t(rows), finished);
    printRow("start-up, processor time of the process to start-up done", size_t(rows), processor);

    runChild(argv[0], "windows", folder.string(), true);

    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
    return 0;
}

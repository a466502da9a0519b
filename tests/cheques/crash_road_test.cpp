// The program killed with SIGKILL at a random moment while it works: adding
// payees through the editor, printing cheques to the PDF queue, opening the
// cheque report. A worker process (this test program started again in worker
// mode) drives the real payee list window and reports on a pipe each change
// once its commit has returned; the test kills it, starts the window again in
// the same folder and finds it opening without any message and holding every
// reported change.
//
// VELLARO_CRASH_RUNS sets the number of kills (a few by default, for CI; run
// by hand with 30 or more).
#include "cheques/customer_list_form.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QLineEdit>
#include <QPrinterInfo>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "cheques/customer_form.h"
#include "cheques/program_start.h"
#include "engine/ansi_codec.h"
#include "engine/cursor.h"
#include "platform/focus_edit.h"
#include "platform/wide_controls.h"
#include "store/cheque_layout.h"
#include "platform/string_grid.h"
#include "records/cheque_hk_report_form.h"
#include "store/korvex_buffer.h"
#include "store/named_rows.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/cheques/queue_layout.h"
#include "tests/engine/child_process.h"
#include "tests/ui/window_test.h"
#include "ui/yes_no_form.h"

namespace {

// Names of the environment variables that hand the data folder and the number of the pipe's write
// end to the worker. If either is missing, the worker test skips itself, so an ordinary run of the
// suite does not enter its loop.
const char* const workerFolder = "VELLARO_CRASH_FOLDER";
const char* const workerPipe = "VELLARO_CRASH_PIPE";

class CrashRoad : public WindowTest {
protected:
    // Both tests move the process into the data folder, so the directory to return to is saved
    // here.
    void SetUp() override {
        WindowTest::SetUp();
        previous = std::filesystem::current_path();
    }
    // A failed ASSERT leaves the test body early, possibly with the database still open, so
    // closing it and going back to the old directory belong here and not at the end of the tests.
    void TearDown() override {
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
        std::filesystem::current_path(previous);
        WindowTest::TearDown();
    }
    // Waits up to 20 seconds for one of two ends: the window has started, or it has closed itself.
    // The second does not fail the wait, so callers check started() afterwards.
    static void start(TCustomerListForm& form) {
        form.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.started() || !form.isVisible(); }, 20000));
        if (form.started()) {
            form.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        }
    }
    // The answer is queued before F12, because the question opens while that key is being handled.
    static void closeAnsweringYes(TCustomerListForm& form) {
        ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
        QTest::keyClick(form.grid, Qt::Key_F12);
    }
    // Row 0 holds the titles, so the search begins at 1 and a result above 0 means found. With
    // equal names the first row wins; without a match the result is -1.
    static int rowOf(const TCustomerListForm& form, const QString& name) {
        for (int row = 1; row < form.grid->rowCount(); ++row)
            if (form.grid->cell(3, row) == name) return row;
        return -1;
    }
    static int chequeRecords() {
        dbCursor<ChequeHKRecord> rows;
        const int count = int(rows.selectAll());
        theDatabase.commit();
        return count;
    }

    // A file that can't be opened gives an empty string, which suits its use inside a failure
    // message.
    static std::string readFile(const std::string& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::filesystem::path previous;
};

// The worker: skipped unless started by the test below.
TEST_F(CrashRoad, Worker) {
    const char* folder = getenv(workerFolder);
    const char* pipeText = getenv(workerPipe);
    if (!folder || !pipeText) GTEST_SKIP() << "run by KilledAtRandomKeepsEveryCommit";
    // The descriptor keeps its number across execl, because pipe() does not mark it close-on-exec.
    const int out = atoi(pipeText);
    std::filesystem::current_path(folder);
    // Writes straight to the pipe without a stdio buffer, so a reported line outlives SIGKILL. The
    // ASSERT inside leaves just this lambda, not the test.
    auto report = [out](const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(out, text.data(), text.size()), ssize_t(text.size()));
    };
    TCustomerListForm form(nullptr);
    start(form);
    ASSERT_TRUE(form.started());
    report("started");
    // The loop has to outlast the longest delay, 5000 ms: a worker that ends by itself fails the
    // parent's status check.
    for (int step = 1; step <= 500; ++step) {
        QString number;
        // Step 1 gives 新客戶1, step 2 NEW PAYEE 2. A later worker in the same folder starts again
        // from 1 and repeats the names, so a payee is reported by its number.
        const QString name = step % 2 ? QStringLiteral("新客戶%1").arg(step) : QStringLiteral("NEW PAYEE %1").arg(step);
        ModalSeam::answer([&](QDialog& w) {
            auto& editor = static_cast<TCustomerForm&>(w);
            // The number comes already filled in by the editor and must be read before F4 closes
            // the window.
            number = editor.id->text();
            editor.name->setText(name);
            editor.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
            pressKey(w, Qt::Key_F4);
        });
        QTest::keyClick(form.grid, Qt::Key_F2);
        ASSERT_EQ(rowOf(form, name) > 0, true) << name.toStdString();
        // Reported after the save. A kill between the two leaves a stored payee nobody heard of,
        // which the parent accepts: it looks for lost payees, not for extra ones.
        report("P" + number.toStdString());
        if (step % 3 == 0) {
            // Two payees selected: their cheques print without a window.
            form.grid->clearRowSelection();
            form.grid->setRowSelected(rowOf(form, QStringLiteral("陳大文")), true);
            form.grid->setRowSelected(rowOf(form, QStringLiteral("MARY WONG")), true);
            ASSERT_EQ(form.grid->selectedRows().size(), 2u);
            form.chequeAction->trigger();
            ASSERT_EQ(ModalSeam::unanswered(), 0);
            // Reports the total of cheque records, not the increase, so the parent can keep the
            // highest number as its lower bound.
            report("C" + std::to_string(chequeRecords()));
        }
        if (step % 5 == 0) {
            ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Escape); });
            QTest::keyClick(form.grid, Qt::Key_F6);
            report("R");
        }
    }
    closeAnsweringYes(form);
}

// The folder is filled once and then used for every run, so a later worker starts from what the
// earlier kill left. The reported payees and the cheque count also add up over the runs and are
// checked again after each kill.
TEST_F(CrashRoad, KilledAtRandomKeepsEveryCommit) {
    const int printer = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
    ASSERT_GE(printer, 0) << "start the queue: bash scripts/printer.sh";
    const char* runsText = getenv("VELLARO_CRASH_RUNS");
    const int runs = runsText ? atoi(runsText) : 4;
    std::filesystem::current_path(folder.path().toStdString());
    {
        ASSERT_EQ(openProgramDatabase(std::filesystem::current_path().string()), OpenOutcome::Opened);
        upgradeSchema(UpgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"});
        korvexBuffer narrow;
        korvexWBuffer wide;
        const auto layoutRef = addQueueLayout(narrow, "HSBC", printer);
        CustomerCategory supplier;
        supplier.name = narrow.store("Supplier");
        const auto supplierRef = insertRecord(theDatabase, supplier);
        // The worker selects these two payees by name, so the names must stay the same in both
        // tests. Each gets an amount and the queue's layout, ready for printing.
        for (auto [number, name] : {std::pair{"10001", u"陳大文"}, std::pair{"10002", u"MARY WONG"}}) {
            Customer payee;
            payee.id = narrow.store(number);
            payee.name = wide.store(name);
            payee.amount = 1234.5;
            payee.cheque = layoutRef;
            payee.category = supplierRef;
            payee.expenseCategory = NamedRows<ExpenseCategory>::refAt(0);
            insertRecord(theDatabase, payee);
        }
        // Committed and closed before the first fork, so the worker does not inherit an open
        // database.
        theDatabase.commit();
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    // readlink adds no terminating zero; the zeroed array and the size less one provide it.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::set<std::string> committed;
    int cheques = 0;
    const std::string workerLog = folder.filePath(QStringLiteral("worker.log")).toStdString();
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            ::close(fds[0]);
            // Set in the child alone, so the parent's own environment stays as it was.
            setenv(workerFolder, folder.path().toStdString().c_str(), 1);
            setenv(workerPipe, std::to_string(fds[1]).c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            // Emptied at each start, so a failure message shows the output of the run that failed.
            const int log = ::open(workerLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 1);
            dup2(log, 2);
            execl(self, self, "--gtest_filter=CrashRoad.Worker", static_cast<char*>(nullptr));
            // Reached when execl fails. The exit code 127 then fails the parent's status check,
            // and _exit skips the exit handlers copied from the parent.
            _exit(127);
        }
        ::close(fds[1]);
        // From the open on: some kills land in the start-up, most in the work.
        const int delayMs = std::uniform_int_distribution<int>(100, 5000)(random);
        usleep(useconds_t(delayMs) * 1000);
        kill(child, SIGKILL);
        const int status = waitChild(child);
        std::string told;
        char buffer[4096];
        // The loop ends when no write end is left: the parent closed its copy after the fork, and
        // the worker's went with the process.
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, size_t(got));
        ::close(fds[0]);
        // Death by SIGKILL, signal 9, is expected as 128 + 9 = 137.
        ASSERT_EQ(status, 128 + SIGKILL) << "the worker ended by itself after " << delayMs << " ms:\n"
                                              << told << readFile(workerLog);
        size_t at = 0;
        // Takes complete lines only; a tail without a newline is dropped. Lines starting with
        // other letters, such as "started" and "R", serve just the failure text.
        for (size_t end; (end = told.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = told.substr(at, end - at);
            if (line[0] == 'P') committed.insert(line.substr(1));
            if (line[0] == 'C') cheques = std::max(cheques, std::stoi(line.substr(1)));
        }

        TCustomerListForm form(nullptr);
        start(form);  // strict modal seam: any message would be counted as unanswered
        ASSERT_TRUE(form.started()) << delayMs;
        EXPECT_EQ(ModalSeam::unanswered(), 0) << "a message at the start after a kill at " << delayMs << " ms";
        std::set<std::string> listed;
        for (int row = 1; row < form.grid->rowCount(); ++row) listed.insert(form.grid->cell(2, row).toStdString());
        for (const std::string& number : committed) EXPECT_TRUE(listed.count(number)) << number << " lost";
        EXPECT_GE(chequeRecords(), cheques);
        closeAnsweringYes(form);
        // Closed again before the next fork, as after the first filling.
        theDatabase.close();
        theDatabase.setDataFolder("");
        // The set of reported payees is never emptied, so a lost one would fail every later run
        // too.
        if (HasFailure()) break;
    }
    std::printf("%zu payees and %d cheque records committed over %d kills (seed %u)\n", committed.size(), cheques,
                runs, seed);
}

}  // namespace

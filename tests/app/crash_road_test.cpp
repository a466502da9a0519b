// The program killed with SIGKILL at a random moment while it works. A worker
// process (this test program started again in worker mode) drives the real
// payee list window through a cycle of steps, starting at a random one:
//   payee       F2, a payee typed into the editor
//   cheques     F5 on two selected payees: their cheques printed to the PDF queue
//   layout      F5 on one payee, a layout designed and saved from the print window
//   correction  F6, a printed cheque's amount corrected through the record editor
//   preset      F8 F7 F2, an expense preset under a new expense category
//   password    F8, the login password changed
//   import      F8 F8, three payees imported from a workbook
//   backup      F8 F9, the database backed up by hand into a folder of archives
// Its start-up writes the day's automatic backup (its clock a day later each
// run). It tells the test on a pipe when a step begins and, once each change's
// commit (or the archive's rename) has returned, what it committed. The test
// kills it after a random delay, starts the window again in the same folder
// and finds it opening without any message (strict modal seam; the login is
// answered with the password that must be stored) and holding every reported
// change; an import is there whole or not at all, and every archive under
// its final name, automatic or by hand, restores whole.
//
// VELLARO_CRASH_RUNS sets the number of kills (a few by default, for CI; run
// by hand with 30 or more). The seed, the kills per step and the time are
// printed at the end.
//
// A second test kills the window while it restores the database from an
// archive (F8 F9, 執行修復), at a random moment of the restore; the next start
// opens without a message on the old database or the restored one, whole,
// and has removed what the killed restore left in the data folder
// (VELLARO_RESTORE_CRASH_RUNS kills; a few by default).
#include "app/customer_list_form.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPrinterInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/program_start.h"
#include "backup/backup_file.h"
#include "backup/backup_form.h"
#include "backup/database_backup.h"
#include "backup/replacement_file.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_hk_setup_form.h"
#include "cheques/customer_form.h"
#include "engine/ansi_codec.h"
#include "engine/cursor.h"
#include "expenses/expense_form.h"
#include "expenses/expense_list_form.h"
#include "expenses/expense_presets.h"
#include "money/amount_text.h"
#include "platform/xls_writer.h"
#include "register/cheque_hk_record_form.h"
#include "register/cheque_hk_report_form.h"
#include "settings/setting_form.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/password.h"
#include "store/record_names.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/app/main_window_test.h"
#include "tests/app/queue_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/grid_cells.h"
#include "tests/support/save_dialog_answer.h"
#include "tests/support/test_database.h"
#include "transfer/import_form.h"
#include "ui/input_form.h"
#include "ui/login_form.h"
#include "ui/password_form.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

namespace {

// The worker's environment, set by the test.
const char* const workerFolder = "VELLARO_CRASH_FOLDER";
const char* const workerPipe = "VELLARO_CRASH_PIPE";
const char* const workerRun = "VELLARO_CRASH_RUN";            // the run's number: makes names unique
const char* const workerFirst = "VELLARO_CRASH_FIRST";        // where in the cycle it starts
const char* const workerPassword = "VELLARO_CRASH_PASSWORD";  // the login password stored
const char* const workerArchive = "VELLARO_CRASH_RESTORE";    // the archive a restore worker restores

const char* const designerPayee = "李小明";  // the payee whose print window designs layouts
const char* const archiveFolder = "backups";
constexpr double printedAmount = 1234.5;  // every cheque the worker prints
constexpr long importBase = 9000000;      // imported numbers: base + run * 10000 + step * 10 + row
constexpr int importedRows = 3;

enum class Step { payee, cheques, layout, correction, preset, password, import, backup };
const char* const stepNames[] = {"payee", "cheques", "layout", "correction", "preset", "password", "import", "backup"};
// The editor proposes the last payee's number + 1: the few payees a cycle adds
// after an import stay below the next import's numbers (ten a step apart).
const Step cycle[] = {Step::payee,  Step::cheques,  Step::layout, Step::correction, Step::payee,
                      Step::preset, Step::password, Step::import, Step::backup};
constexpr int cycleLength = int(std::size(cycle));

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
std::string utf8(const std::u16string& text) { return utf8(QString::fromStdU16String(text)); }

long cents(double amount) { return std::lround(amount * 100); }

// The start-up backup's clock in run `run`: a day later each run, so that the
// worker's start writes that day's backup (or, when killed before the backup's
// rotation is committed, the test's start does).
BackupClock dayOfRun(int run) {
    return [run] { return dbDateTime(dbDateTime::current().getStamp() + run * 86400); };
}

// Device, inode, size and time of a file: an archive renamed into place or
// rewritten differs in one of them.
std::tuple<dev_t, ino_t, off_t, time_t, long> fileIdentity(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

QString messageOf(QDialog& w) {
    auto* info = dynamic_cast<TYesNoForm*>(&w);
    return info ? info->msg->text() : QStringLiteral("(%1)").arg(w.objectName());
}

// Answers the next message, keeping its text.
void keepMessage(QString& text) {
    ModalSeam::answer([&text](QDialog& w) {
        text = messageOf(w);
        pressKey(w, Qt::Key_Escape);
    });
}

// What the worker said it committed, gathered over every run.
struct Expected {
    std::set<std::string> payees, layouts, categories, presets, archives;
    std::map<oid_t, long> corrections;  // cheque record -> amount in cents
    std::set<long> imports, importsBegun;
    int cheques = 0;
    std::string password;                    // "" for none
    std::optional<std::string> newPassword;  // a change begun, not yet told done
    int lastArchiveRun = -1;                 // the last run that finished a backup

    // Takes the lines of one run; returns the step under way at the kill.
    // A line is a letter and a value: s a step (or a step's phase) begins; P a
    // payee's number, C the cheque records, L a layout's name, A record=cents
    // of a correction, E an expense category, X a preset's description, I an
    // import's first number, B an archive's path, W the password: committed;
    // w a password and i an import: begun.
    std::string read(const std::string& told, int run) {
        std::string under = "start-up";
        size_t at = 0;
        for (size_t end; (end = told.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = told.substr(at, end - at);
            const std::string value = line.substr(1);
            switch (line[0]) {
                case 's': under = value; break;
                case 'P': payees.insert(value); break;
                case 'C': cheques = std::max(cheques, std::stoi(value)); break;
                case 'L': layouts.insert(value); break;
                case 'A': corrections[oid_t(std::stoul(value))] = std::stol(value.substr(value.find('=') + 1)); break;
                case 'E': categories.insert(value); break;
                case 'X': presets.insert(value); break;
                case 'w': newPassword = value; break;
                case 'W':
                    password = value;
                    newPassword.reset();
                    break;
                case 'i': importsBegun.insert(std::stol(value)); break;
                case 'I': imports.insert(std::stol(value)); break;
                case 'B':
                    archives.insert(value);
                    lastArchiveRun = run;
                    under = "backup";
                    break;
                default: break;
            }
        }
        return under;
    }
};

class CrashRoad : public MainWindowTest {
protected:
    // What the worker tells, until it has told `line` (or ended, or a minute has passed).
    static void readUntil(int from, const char* line, std::string& told) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        pollfd wait{from, POLLIN, 0};
        char buffer[4096];
        while (told.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&wait, 1, 100) <= 0) continue;
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got <= 0) return;
            told.append(buffer, size_t(got));
        }
    }
    static void readToEnd(int from, std::string& told) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(from, buffer, sizeof buffer)) > 0;) told.append(buffer, size_t(got));
    }

    // This test program started again as the worker test `test`, with the
    // environment given and the pipe's write end (which it tells on, and which
    // the caller's process closes); its output goes to the log.
    static pid_t startWorker(const char* test, const int pipeEnds[2], const std::string& log,
                             const std::vector<std::pair<const char*, std::string>>& environment) {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
        const std::string filter = std::string("--gtest_filter=") + test;
        const pid_t child = fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            for (const auto& [name, value] : environment) setenv(name, value.c_str(), 1);
            setenv(workerPipe, std::to_string(pipeEnds[1]).c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(self, self, filter.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(pipeEnds[1]);
        return child;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Empty when the archive is a whole backup of one file: title, one entry,
    // and a restore (end marker and total checked) into the folder `target`.
    static std::string archiveProblem(const std::string& archive, const std::string& target) {
        TBackupFile file;
        std::string error;
        file.OnError = [&error](TBackupFile&, int, const std::string& message) { error = message; };
        std::string title;
        file.GetArchiveTitle(archive, nullptr, title);
        if (title != "Backup Korvex" || file.FileCount() != 1)
            return "title '" + title + "', " + std::to_string(file.FileCount()) + " files " + error;
        std::filesystem::create_directories(target);
        if (!file.Restore(archive, target)) return "does not restore: " + error;
        return {};
    }
    // Empty when the database restored into `folder`/db opens as the program
    // opens its own and holds the payees the test began with.
    static std::string restoredDatabaseProblem(const std::string& folder) {
        std::string problem;
        if (openProgramDatabase(folder) != OpenOutcome::Opened) {
            problem = "does not open";
        } else {
            dbCursor<Customer> payees;
            if (payees.selectAll() < 3) problem = "lacks the first payees";
            theDatabase.commit();
            theDatabase.close();
        }
        theDatabase.setDataFolder("");
        return problem;
    }
};

// ---- the worker: skipped unless started by the test below ----

class Worker {
public:
    Worker(TCustomerListForm& form, int out, int run) : form_(form), out_(out), run_(run) {}

    std::string password;

    void tell(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(out_, text.data(), text.size()), ssize_t(text.size()));
    }

    void run(Step step, int number) {
        tell(std::string("s") + stepNames[int(step)]);
        tag_ = run_ * 1000 + number;
        step_ = number;
        switch (step) {
            case Step::payee: addPayee(); break;
            case Step::cheques: printCheques(); break;
            case Step::layout: designLayout(); break;
            case Step::correction: correctCheque(); break;
            case Step::preset: addPreset(); break;
            case Step::password: changePassword(); break;
            case Step::import: importPayees(); break;
            case Step::backup: backUp(); break;
        }
        EXPECT_EQ(ModalSeam::unanswered(), 0) << stepNames[int(step)] << ": a window had no answer";
        EXPECT_EQ(ModalSeam::pending(), 0) << stepNames[int(step)] << ": an expected window did not open";
    }

private:
    void select(std::initializer_list<QString> names) {
        form_.grid->clearRowSelection();
        for (const QString& name : names) form_.grid->setRowSelected(rowOf(*form_.grid, 3, name), true);
        ASSERT_EQ(form_.grid->selectedRows().size(), names.size());
    }

    void addPayee() {
        QString number;
        const QString name = tag_ % 2 ? QStringLiteral("新客戶%1").arg(tag_) : QStringLiteral("NEW PAYEE %1").arg(tag_);
        ModalSeam::answer([&](QDialog& w) {
            auto& editor = static_cast<TCustomerForm&>(w);
            number = editor.id->text();
            editor.name->setText(name);
            editor.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
            pressKey(w, Qt::Key_F4);
        });
        QTest::keyClick(form_.grid, Qt::Key_F2);
        ASSERT_GT(rowOf(*form_.grid, 3, name), 0) << utf8(name);
        tell("P" + utf8(number));
    }

    // Two payees selected: their cheques print without a window.
    void printCheques() {
        select({QStringLiteral("陳大文"), QStringLiteral("MARY WONG")});
        form_.chequeAction->trigger();
        tell("C" + std::to_string(rowCount<ChequeHKRecord>()));
    }

    void designLayout() {
        const QString name = QStringLiteral("LAYOUT %1").arg(tag_);
        select({QString::fromUtf8(designerPayee)});
        ModalSeam::answer([&](QDialog& w) {
            auto& print = static_cast<TChequeHKPrintForm&>(w);
            ModalSeam::answer([&](QDialog& d) {
                static_cast<TChequeHKSetupForm&>(d).name->setText(name);
                pressKey(d, Qt::Key_F4);
            });
            print.AddBtn->click();  // stored and committed when the designer ends
            EXPECT_EQ(print.bank->currentText(), name);
            if (print.bank->currentText() == name) tell("L" + utf8(name));
            pressKey(w, Qt::Key_Escape);
        });
        form_.chequeAction->trigger();
    }

    // A cheque not corrected before gets an amount of its own.
    void correctCheque() {
        const double amount = 10000 + tag_ + 0.25;
        const QString printed = QString::fromStdString(formatAmount(printedAmount, false, -1));
        ModalSeam::answer([&](QDialog& w) {
            auto& report = static_cast<TChequeHKReportForm&>(w);
            int row = 1;
            while (row < report.grid->rowCount() && report.grid->cell(7, row) != printed) ++row;
            if (row < report.grid->rowCount()) {
                const oid_t id = report.grid->objectId(row);
                report.grid->clearRowSelection();
                report.grid->setRowSelected(row, true);
                ModalSeam::answer([amount](QDialog& e) {
                    static_cast<TChequeHKRecordForm&>(e).amount->setText(QString::number(amount, 'f', 2));
                    pressKey(e, Qt::Key_F4);
                });
                pressKey(w, Qt::Key_F3);
                EXPECT_EQ(report.grid->cell(7, row), QString::fromStdString(formatAmount(amount, false, -1)));
                tell("A" + std::to_string(id) + "=" + std::to_string(cents(amount)));
            }
            pressKey(w, Qt::Key_Escape);
        });
        QTest::keyClick(form_.grid, Qt::Key_F6);
    }

    void addPreset() {
        const QString category = QStringLiteral("類別%1").arg(tag_);
        const QString description = QStringLiteral("摘要%1").arg(tag_);
        inSettings([&](QDialog& settings) {
            ModalSeam::answer([&](QDialog& list) {
                ModalSeam::answer([&](QDialog& e) {
                    auto& editor = static_cast<TExpenseForm&>(e);
                    ModalSeam::answer([&](QDialog& input) {
                        static_cast<TInputForm&>(input).inputText->setText(category);
                        pressKey(input, Qt::Key_F4);
                    });
                    editor.AddBtn->click();  // the category is committed at once
                    EXPECT_EQ(editor.category->currentText(), category);
                    tell("E" + utf8(category));
                    editor.description->setText(description);
                    pressKey(e, Qt::Key_F4);
                });
                pressKey(list, Qt::Key_F2);
                tell("X" + utf8(description));
                pressKey(list, Qt::Key_Escape);
            });
            pressKey(settings, Qt::Key_F7);
        });
    }

    void changePassword() {
        const std::string next = "pw" + std::to_string(tag_);
        inSettings([&](QDialog& w) {
            auto& settings = static_cast<TSettingForm&>(w);
            ModalSeam::answer([&](QDialog& p) {
                auto& window = static_cast<TPasswordForm&>(p);
                window.oldPassword->setText(QString::fromStdString(password));
                window.newPassword->setText(QString::fromStdString(next));
                window.verifyPassword->setText(QString::fromStdString(next));
                tell("w" + next);
                window.okButton->click();
            });
            QString said;
            keepMessage(said);
            settings.passwordButton->click();
            EXPECT_EQ(said, QStringLiteral("密碼已成功更改."));
            if (said != QStringLiteral("密碼已成功更改.")) return;
            password = next;
            tell("W" + next);
        });
    }

    void importPayees() {
        const long base = importBase + run_ * 10000L + step_ * 10L;
        const std::string file = std::filesystem::absolute("import.xls").string();
        Workbook book;
        book.sheets.push_back({u"Sheet1", {}, {}});
        for (int row = 0; row < importedRows; ++row) {
            Worksheet& sheet = book.sheets[0];
            sheet.set(uint32_t(row), 0, QString::number(base + row).toStdU16String());
            sheet.set(uint32_t(row), 1, QStringLiteral("匯入%1").arg(base + row).toStdU16String());
            sheet.set(uint32_t(row), 3, 12.5);
        }
        ASSERT_EQ(writeXls(book, file), "");
        inSettings([&](QDialog& settings) {
            ModalSeam::answer([&](QDialog& w) {
                auto& window = static_cast<TImportForm&>(w);
                window.expenseCategoryRef = NamedRows<ExpenseCategory>::refAt(0);
                answerSaveDialog(QString::fromStdString(file));
                QString said;
                keepMessage(said);
                tell("i" + std::to_string(base));
                pressKey(w, Qt::Key_F8);
                EXPECT_EQ(said, QStringLiteral("資料已成功輸入."));
                if (said == QStringLiteral("資料已成功輸入.")) tell("I" + std::to_string(base));
                pressKey(w, Qt::Key_Escape);
            });
            pressKey(settings, Qt::Key_F8);
        });
    }

    // Three archive names in turn: most backups replace an archive.
    void backUp() {
        const QString archive = QDir(QString::fromLatin1(archiveFolder))
                                    .absoluteFilePath(QStringLiteral("manual%1.kvb").arg((run_ + backups_++) % 3));
        inSettings([&](QDialog& settings) {
            ModalSeam::answer([&](QDialog& w) {
                auto& window = static_cast<TBackupForm&>(w);
                answerSaveDialog(archive, QString(), [this] { tell("sbackup:archive"); });
                if (QFileInfo::exists(archive)) ModalSeam::answer([](QDialog& q) { pressKey(q, Qt::Key_Y); });
                QString said;
                keepMessage(said);
                window.BackupBtn->click();
                EXPECT_EQ(said, QStringLiteral("備份完成."));
                if (said == QStringLiteral("備份完成.")) tell("B" + utf8(archive));
                pressKey(w, Qt::Key_Escape);
            });
            pressKey(settings, Qt::Key_F9);
        });
    }

    // Opens the settings window over the list; `body` works in it, then Esc.
    void inSettings(std::function<void(QDialog&)> body) {
        ModalSeam::answer([body](QDialog& settings) {
            body(settings);
            pressKey(settings, Qt::Key_Escape);
        });
        QTest::keyClick(form_.grid, Qt::Key_F8);
    }

    TCustomerListForm& form_;
    const int out_;
    const int run_;
    int tag_ = 0;
    int step_ = 0;
    int backups_ = 0;
};

TEST_F(CrashRoad, Worker) {
    const char* folder = getenv(workerFolder);
    const char* pipeText = getenv(workerPipe);
    if (!folder || !pipeText) GTEST_SKIP() << "run by KilledAtRandomKeepsEveryCommit";
    std::filesystem::current_path(folder);
    const int run = atoi(getenv(workerRun));
    TBackupForm::clock = dayOfRun(run);
    TCustomerListForm form(nullptr);
    Worker worker(form, atoi(pipeText), run);
    worker.password = getenv(workerPassword);
    if (!worker.password.empty()) {
        ModalSeam::answer([&](QDialog& w) {
            static_cast<TLoginForm&>(w).password->setText(QString::fromStdString(worker.password));
            pressKey(w, Qt::Key_Return);
        });
    }
    start(form);
    ASSERT_TRUE(form.started());
    ASSERT_EQ(ModalSeam::pending(), 0);
    worker.tell("started");
    const int first = atoi(getenv(workerFirst));
    for (int step = 1; step <= 500; ++step) {
        worker.run(cycle[(first + step) % cycleLength], step);
        if (HasFailure()) return;  // the test sees the worker end by itself
    }
    closeAnsweringYes(form);
}

// Restores the archive named in the environment through the backup window;
// tells "srestore" just before the restore starts. The restore ends the
// process (exit code 0) unless it is killed first.
TEST_F(CrashRoad, RestoreWorker) {
    const char* folder = getenv(workerFolder);
    const char* pipeText = getenv(workerPipe);
    const char* archive = getenv(workerArchive);
    if (!folder || !pipeText || !archive)
        GTEST_SKIP() << "run by KilledDuringARestoreStartsOnTheOldOrTheRestoredDatabase";
    std::filesystem::current_path(folder);
    TCustomerListForm form(nullptr);
    start(form);
    ASSERT_TRUE(form.started());
    const int out = atoi(pipeText);
    ModalSeam::answer([&](QDialog& settings) {
        ModalSeam::answer([&](QDialog& w) {
            answerSaveDialog(QString::fromUtf8(archive));
            ModalSeam::answer([out](QDialog& q) {
                ASSERT_EQ(::write(out, "srestore\n", 9), 9);
                pressKey(q, Qt::Key_Y);
            });
            ModalSeam::answer([](QDialog& m) { pressKey(m, Qt::Key_Escape); });
            static_cast<TBackupForm&>(w).RestoreBtn->click();
        });
        pressKey(settings, Qt::Key_F9);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    ADD_FAILURE() << "the restore did not end the program";
}

// ---- the tests ----

TEST_F(CrashRoad, KilledDuringARestoreStartsOnTheOldOrTheRestoredDatabase) {
    const char* runsText = getenv("VELLARO_RESTORE_CRASH_RUNS");
    const int runs = runsText ? atoi(runsText) : 4;
    const std::string here = std::filesystem::current_path().string();
    const std::string archive = here + "/restore.kvb";
    const std::set<std::string> restoredPayees = {"20001", "20002", "20003", "20004"};
    const std::set<std::string> oldPayees = {"10001", "10002"};
    auto addPayees = [](const std::set<std::string>& numbers) {
        korvexBuffer narrow;
        for (const std::string& number : numbers) {
            Customer payee;
            payee.id = narrow.store(number);
            payee.expenseCategory = NamedRows<ExpenseCategory>::refAt(0);
            insertRecord(theDatabase, payee);
        }
        theDatabase.commit();
    };
    {
        ASSERT_EQ(openProgramDatabase(here), OpenOutcome::Opened);
        upgradeSchema(UpgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"});
        addPayees(restoredPayees);
        TBackupFile backup;
        setUpDatabaseArchive(backup);
        ASSERT_TRUE(backupDatabase(backup, archive));
        korvexCursor<Customer> all(cursorForUpdate);
        for (int n = all.selectAll(); n > 0; --n) all.removeCurrent();
        addPayees(oldPayees);
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    const std::string database = here + "/db/Vellaro.kvx";
    const std::string old = readFile(database);
    const std::string workerLog = folder.file("worker.log");
    // Runs the worker, killing it `delayMs` after it began the restore (never
    // when negative); the time from the restore's start to the worker's end.
    auto restoreKilledAfter = [&](int delayMs, int& status) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t child =
            startWorker("CrashRoad.RestoreWorker", fds, workerLog, {{workerFolder, here}, {workerArchive, archive}});
        std::string told;
        readUntil(fds[0], "srestore\n", told);
        const auto began = std::chrono::steady_clock::now();
        if (delayMs >= 0) {
            usleep(useconds_t(delayMs) * 1000);
            kill(child, SIGKILL);
        }
        status = waitChild(child);
        ::close(fds[0]);
        EXPECT_NE(told.find("srestore"), std::string::npos) << readFile(workerLog);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    };
    // What the next start shows: the payees, with no message on the way.
    auto payeesAtStart = [&] {
        std::set<std::string> listed;
        TCustomerListForm form(nullptr);
        start(form);  // strict modal seam: any message is counted as unanswered
        EXPECT_TRUE(form.started());
        EXPECT_EQ(ModalSeam::unanswered(), 0) << "a message at the start";
        for (int row = 1; row < form.grid->rowCount(); ++row) listed.insert(form.grid->cell(2, row).toStdString());
        closeAnsweringYes(form);
        theDatabase.close();
        theDatabase.setDataFolder("");
        return listed;
    };
    auto leftOver = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(here + "/db"))
            if (e.path().filename().string().starts_with(".vellaro-")) found.push_back(e.path().filename().string());
        return found;
    };

    // One restore to its end gives the span to kill in.
    int status = 0;
    const auto span = restoreKilledAfter(-1, status);
    ASSERT_EQ(status, 0) << readFile(workerLog);
    EXPECT_EQ(payeesAtStart(), restoredPayees);
    std::mt19937 random(std::random_device{}());
    int oldOnes = 0, newOnes = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        { std::ofstream(database, std::ios::binary | std::ios::trunc) << old; }
        // A little past the span too, so that some kills come after the rename.
        const int delayMs = std::uniform_int_distribution<int>(0, int(span.count() * 6 / 5))(random);
        restoreKilledAfter(delayMs, status);
        EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status << "\n" << readFile(workerLog);
        const std::set<std::string> listed = payeesAtStart();
        EXPECT_TRUE(listed == oldPayees || listed == restoredPayees) << "killed after " << delayMs << " ms";
        ++(listed == oldPayees ? oldOnes : newOnes);
        EXPECT_EQ(leftOver(), std::vector<std::string>{}) << "killed after " << delayMs << " ms";
        if (HasFailure()) break;
    }
    std::printf("%d restores killed within %lld ms: %d old, %d restored\n", runs, (long long)span.count(), oldOnes,
                newOnes);
}

TEST_F(CrashRoad, KilledAtRandomKeepsEveryCommit) {
    const auto began = std::chrono::steady_clock::now();
    const int printer = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
    ASSERT_GE(printer, 0) << "start the queue: bash scripts/printer.sh";
    const char* runsText = getenv("VELLARO_CRASH_RUNS");
    const int runs = runsText ? atoi(runsText) : 4;
    std::filesystem::create_directory(archiveFolder);
    {
        ASSERT_EQ(openProgramDatabase(std::filesystem::current_path().string()), OpenOutcome::Opened);
        upgradeSchema(UpgradeTexts{AnsiCodec::fromWide(u"支出"), u"日用支出"});
        korvexBuffer narrow;
        korvexWBuffer wide;
        const auto layoutRef = addQueueLayout(narrow, "HSBC", printer);
        CustomerCategory supplier;
        supplier.name = narrow.store("Supplier");
        const auto supplierRef = insertRecord(theDatabase, supplier);
        for (auto [number, name] :
             {std::pair{"10001", u"陳大文"}, std::pair{"10002", u"MARY WONG"}, std::pair{"10003", u"李小明"}}) {
            Customer payee;
            payee.id = narrow.store(number);
            payee.name = wide.store(name);
            payee.amount = printedAmount;
            payee.cheque = layoutRef;
            payee.category = supplierRef;
            payee.expenseCategory = NamedRows<ExpenseCategory>::refAt(0);
            insertRecord(theDatabase, payee);
        }
        theDatabase.commit();
        theDatabase.close();
        theDatabase.setDataFolder("");
    }
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    Expected expected;
    std::map<std::string, int> kills;
    std::map<pid_t, int> runOfWorker;
    const std::string workerLog = folder.file("worker.log");
    const std::string scratch = folder.file("restored");
    std::map<std::string, decltype(fileIdentity(""))> wholeArchives;  // checked already, unchanged since
    int archivesOpened = 0;
    struct RealClock {
        const BackupClock clock = TBackupForm::clock;
        ~RealClock() { TBackupForm::clock = clock; }
    } realClock;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));
        // One kill in five from the fork on, in the start-up (or the first
        // steps, when the start was quick); one in five while a backup writes
        // its archive (the worker starts with a backup); the others at a random
        // moment of the steps. Counted from what the worker tells, so the
        // machine's load does not shift them.
        const int moment = std::uniform_int_distribution<int>(0, 4)(random);
        const bool inStartUp = moment == 0, inArchive = moment == 1;
        const int first = inArchive ? int(std::find(cycle, cycle + cycleLength, Step::backup) - cycle) - 1
                                    : std::uniform_int_distribution<int>(0, cycleLength - 1)(random);
        const int delayMs = std::uniform_int_distribution<int>(inArchive ? 0 : 100, inStartUp   ? 1500
                                                                                    : inArchive ? 600
                                                                                                : 3500)(random);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = startWorker("CrashRoad.Worker", fds, workerLog,
                                        {{workerFolder, folder.path().string()},
                                         {workerRun, std::to_string(run)},
                                         {workerFirst, std::to_string(first)},
                                         {workerPassword, expected.password}});
        runOfWorker[child] = run;
        std::string told;
        if (!inStartUp) readUntil(fds[0], inArchive ? "sbackup:archive\n" : "started\n", told);
        usleep(useconds_t(delayMs) * 1000);
        kill(child, SIGKILL);
        const int status = waitChild(child);
        readToEnd(fds[0], told);
        ::close(fds[0]);
        ASSERT_EQ(status, 128 + SIGKILL) << "the worker ended by itself after " << delayMs << " ms:\n"
                                         << told << readFile(workerLog);
        const std::string under = expected.read(told, run);
        ++kills[under];
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms in " + under);

        // The login, when a password may be stored: the stored one must be
        // the last one told or the one whose change was under way.
        const bool mayAsk = !expected.password.empty() || expected.newPassword.has_value();
        if (mayAsk) {
            ModalSeam::answer([&](QDialog& w) {
                auto* login = dynamic_cast<TLoginForm*>(&w);
                ASSERT_NE(login, nullptr) << "a message at the start: " << utf8(messageOf(w));
                const std::string stored = storedPassword();
                std::optional<std::string> match;
                for (const auto& candidate : {std::optional(expected.password), expected.newPassword})
                    if (candidate && passwordMatches(stored, QString::fromStdString(*candidate).toStdU16String()))
                        match = candidate;
                ASSERT_TRUE(match) << "the stored password is neither '" << expected.password << "' nor the new one";
                expected.password = *match;
                login->password->setText(QString::fromStdString(*match));
                pressKey(w, Qt::Key_Return);
            });
        }
        TBackupForm::clock = dayOfRun(run);
        TCustomerListForm form(nullptr);
        start(form);  // strict modal seam: any message would be counted as unanswered
        ASSERT_TRUE(form.started());
        EXPECT_EQ(ModalSeam::unanswered(), 0) << "a message at the start";
        if (ModalSeam::pending() == 1) {
            // No login: no password stored, the change under way did not land.
            EXPECT_EQ(expected.password, "") << "no login asked for a stored password";
            ModalSeam::reset();
        }
        expected.newPassword.reset();

        std::set<std::string> listed;
        for (int row = 1; row < form.grid->rowCount(); ++row) listed.insert(form.grid->cell(2, row).toStdString());
        for (const std::string& number : expected.payees)
            EXPECT_TRUE(listed.count(number)) << "payee " << number << " lost";
        for (long base : expected.importsBegun) {
            int found = 0;
            for (int row = 0; row < importedRows; ++row) found += int(listed.count(std::to_string(base + row)));
            if (expected.imports.count(base))
                EXPECT_EQ(found, importedRows) << "import " << base << " lost";
            else
                EXPECT_TRUE(found == 0 || found == importedRows) << "import " << base << " stored in part";
        }
        EXPECT_GE(rowCount<ChequeHKRecord>(), expected.cheques);
        {
            korvexCursor<ChequeHKRecord> record;
            for (const auto& [id, amount] : expected.corrections) {
                const ChequeHKRecord* stored = record.positionOnLive(dbReference<ChequeHKRecord>(id));
                ASSERT_NE(stored, nullptr) << "cheque record " << id << " lost";
                EXPECT_EQ(cents(stored->amount), amount) << "correction of cheque record " << id << " lost";
            }
        }
        const std::vector<std::string> layoutNames = recordNames<ChequeHKSetup>();
        for (const std::string& name : expected.layouts)
            EXPECT_NE(std::find(layoutNames.begin(), layoutNames.end(), name), layoutNames.end())
                << "layout " << name << " lost";
        std::set<std::string> categories, presets;
        for (const std::u16string& name : NamedRows<ExpenseCategory>::names()) categories.insert(utf8(name));
        for (const PresetRow& preset : findPresets(std::nullopt, u"")) presets.insert(utf8(preset.description));
        theDatabase.commit();
        for (const std::string& name : expected.categories)
            EXPECT_TRUE(categories.count(name)) << "category " << name << " lost";
        for (const std::string& text : expected.presets)
            EXPECT_TRUE(presets.count(text)) << "preset " << text << " lost";

        // Archives: each one told is there, and whatever has an archive's name is
        // whole; a new one's database opens once this one is closed.
        std::vector<std::pair<std::string, std::string>> restored;  // archive, folder of its copy
        for (const std::string& archive : expected.archives)
            EXPECT_TRUE(std::filesystem::exists(archive)) << "archive " << archive << " lost";
        for (const std::string& place : {std::string(theDatabase.dataFolder), std::string(archiveFolder)}) {
            for (const auto& entry : std::filesystem::directory_iterator(place)) {
                const std::string name = entry.path().filename().string();
                if (entry.path().extension() == ".kvb") {
                    const std::string path = entry.path().string();
                    const auto identity = fileIdentity(path);
                    if (wholeArchives.count(path) && wholeArchives[path] == identity) continue;
                    const std::string copy = scratch + "/" + std::to_string(restored.size());
                    const std::string problem = archiveProblem(path, copy + "/db");
                    EXPECT_EQ(problem, "") << name;
                    if (!problem.empty()) continue;
                    wholeArchives[path] = identity;
                    restored.emplace_back(path, copy);
                } else if (pid_t writer = 0; place == archiveFolder && isTemporaryFileName(name, "backup", writer)) {
                    // A killed backup's temporary file goes at the next backup into the folder.
                    EXPECT_GE(runOfWorker.count(writer) ? runOfWorker[writer] : -1, expected.lastArchiveRun)
                        << name << " outlived a later backup";
                }
            }
        }
        closeAnsweringYes(form);
        theDatabase.close();
        theDatabase.setDataFolder("");
        for (const auto& [archive, copy] : restored) EXPECT_EQ(restoredDatabaseProblem(copy), "") << archive;
        archivesOpened += int(restored.size());
        std::filesystem::remove_all(scratch);
        if (HasFailure()) break;
    }
    std::string perStep;
    for (const auto& [step, count] : kills) perStep += " " + step + " " + std::to_string(count);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%d kills in %.0f s (seed %u); kills during:%s\n", runs, seconds, seed, perStep.c_str());
    std::printf(
        "committed: %zu payees, %d cheque records, %zu layouts, %zu corrections, %zu categories, %zu presets, "
        "%zu imports (%zu begun), %zu archive names, password '%s'; %zu archives found whole, %d of their databases opened\n",
        expected.payees.size(), expected.cheques, expected.layouts.size(), expected.corrections.size(),
        expected.categories.size(), expected.presets.size(), expected.imports.size(), expected.importsBegun.size(),
        expected.archives.size(), expected.password.c_str(), wholeArchives.size(), archivesOpened);
}

}  // namespace

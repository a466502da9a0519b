// The payee list's ways into the cheque print window: no payee, one payee
// shown modally, several payees printed without showing the window.
#include "app/customer_list_form.h"
#include "cheques/cheque.h"
#include "cheques/cheque_dates.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_layouts.h"
#include "cheques/customer_form.h"

#include "engine/ansi_codec.h"
#include "money/money.h"
#include "register/cheque_hk_record_form.h"
#include "register/cheque_hk_report_form.h"
#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/transaction.h"
#include "tests/app/queue_layout.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/damage_under_program.h"
#include "tests/support/file_moved_while_printing.h"
#include "tests/support/grid_cells.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace {

class PayeeCheques : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
        printer = int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF")));
        ASSERT_GE(printer, 0) << "start the queue: bash scripts/printer.sh";
    }
    dbReference<ChequeHKSetup> addLayout(const char* name) {
        const auto ref = addQueueLayout(narrow, name, printer);
        theDatabase.commit();
        return ref;
    }
    void addPayee(const char* number, const char16_t* name, double amount, dbReference<ChequeHKSetup> layout) {
        ExpenseCategory rent;
        rent.name = narrow.store("RENT");
        Customer payee;
        payee.id = narrow.store(number);
        payee.name = wide.store(name);
        payee.amount = amount;
        payee.cheque = layout;
        payee.expenseCategory = insertRecord(theDatabase, rent);
        insertRecord(theDatabase, payee);
        theDatabase.commit();
    }
    static QString messageOf(QDialog& w) { return static_cast<TYesNoForm&>(w).msg->text(); }
    std::vector<std::u16string> recordedPayees() {
        std::vector<std::u16string> names;
        dbCursor<ChequeHKRecord> rows;
        if (rows.selectAll() > 0) do {
                rows.fetch();
                names.push_back(wideText(rows.get()->customerName));
            } while (rows.moveNext());
        theDatabase.commit();
        return names;
    }
    Customer storedPayee(const char* number) {
        korvexCursor<Customer> payees;
        dbQuery query;
        query.addText("id=").addStringParam(number);
        payees.select(query);
        Customer payee = *payees.get();
        theDatabase.commit();
        return payee;
    }

    TestDatabase db;
    int printer = -1;
    korvexBuffer narrow;
    korvexWBuffer wide;
};

TEST_F(PayeeCheques, EmptyListOpensTheWindowWithNoPayee) {
    TCustomerListForm list(nullptr);
    list.refreshList();
    QString payee;
    ModalSeam::answer([&](QDialog& w) {
        payee = static_cast<TChequeHKPrintForm&>(w).payee->text();
        pressKey(w, Qt::Key_Escape);
    });
    list.chequeAction->trigger();
    EXPECT_EQ(payee, "(收款人)");
}

TEST_F(PayeeCheques, PayeesListedButNoneSelected) {
    addPayee("10001", u"陳大文", 100, addLayout("HSBC"));
    TCustomerListForm list(nullptr);
    list.refreshList();
    list.grid->clearRowSelection();
    QString shown;
    ModalSeam::answer([&](QDialog& w) {
        shown = messageOf(w);
        pressKey(w, Qt::Key_F4);
    });
    list.chequeAction->trigger();
    EXPECT_EQ(shown, "請先選擇收款人");
}

TEST_F(PayeeCheques, DoubleClickOnTheAmountOpensTheWindowAndKeepsItsLayoutAndAmount) {
    addLayout("HSBC");
    const auto boc = addLayout("BOC");
    addPayee("10001", u"陳大文", 1234.5, boc);
    addPayee("10002", u"李小明", 20, {});
    TCustomerListForm list(nullptr);
    list.refreshList();
    const int row = rowOf(*list.grid, 3, "陳大文");
    ASSERT_GT(row, 0);
    list.grid->clearRowSelection();
    list.grid->setRowSelected(row, true);
    ModalSeam::answer([&](QDialog& w) {
        auto& window = static_cast<TChequeHKPrintForm&>(w);
        EXPECT_EQ(window.payee->text(), "陳大文");
        EXPECT_EQ(window.chequeAmount->text(), "1234.50");
        EXPECT_EQ(window.expenseCategory->text(), "RENT");
        EXPECT_EQ(window.bank->currentIndex(), 1);
        window.bank->setCurrentIndex(0);
        window.chequeAmount->setText("500");
        pressKey(w, Qt::Key_Escape);  // closed without printing
    });
    list.gridDblClick(7, row);
    const Customer stored = storedPayee("10001");
    EXPECT_EQ(stored.amount, 500);
    EXPECT_NE(stored.cheque.getOid(), boc.getOid());
    EXPECT_EQ(list.grid->cell(7, row), "500.00");
    EXPECT_EQ(list.grid->cell(5, row), "HSBC") << "the row shows the layout the payee now has";
    EXPECT_TRUE(recordedPayees().empty());
}

TEST_F(PayeeCheques, BeforeAnyLayoutTheWindowShowsThePayeesAmount) {
    addPayee("10001", u"陳大文", 1234.5, {});
    TCustomerListForm list(nullptr);
    list.refreshList();
    QString figures, words;
    ModalSeam::answer([&](QDialog& w) {
        auto& window = static_cast<TChequeHKPrintForm&>(w);
        figures = window.amount->text();
        words = window.dollar1->text();
        pressKey(w, Qt::Key_Escape);
    });
    list.gridDblClick(7, rowOf(*list.grid, 3, "陳大文"));
    EXPECT_EQ(figures, "1,234.50");
    EXPECT_EQ(words, "壹仟貳佰叁拾肆圓伍角整");  // the Hong Kong three as drawn
}

TEST_F(PayeeCheques, AnEmptiedAmountKeepsThePayeesAmount) {
    addPayee("10001", u"陳大文", 1234.5, addLayout("HSBC"));
    TCustomerListForm list(nullptr);
    list.refreshList();
    const int row = rowOf(*list.grid, 3, "陳大文");
    ModalSeam::answer([&](QDialog& w) {
        static_cast<TChequeHKPrintForm&>(w).chequeAmount->clear();
        pressKey(w, Qt::Key_Escape);
    });
    list.gridDblClick(7, row);  // no message follows
    EXPECT_EQ(storedPayee("10001").amount, 1234.5);
    EXPECT_EQ(list.grid->cell(7, row), "1234.50");
}

TEST_F(PayeeCheques, F5WithThreeSelectedPrintsThreeChequesWithoutAWindow) {
    const auto layout = addLayout("HSBC");
    addPayee("10001", u"陳大文", 100, layout);
    addPayee("10002", u"李小明", 200, layout);
    addPayee("10003", u"MARY WONG", 300, layout);
    addPayee("10004", u"不印", 400, layout);
    TCustomerListForm list(nullptr);
    list.refreshList();
    list.grid->clearRowSelection();
    for (const char* name : {"陳大文", "李小明", "MARY WONG"})
        list.grid->setRowSelected(rowOf(*list.grid, 3, name), true);
    // A job name of this run's own: other tests print cheques to the same
    // queue at the same time.
    const QString job = QStringLiteral("payee_cheques_%1_batch").arg(QCoreApplication::applicationPid());
    Cheque::defaultJobName = job;
    list.chequeAction->trigger();
    Cheque::defaultJobName = QStringLiteral("Vellaro cheque");
    EXPECT_EQ(recordedPayees().size(), 3u);

    // Three jobs reached the queue.
    EXPECT_EQ(waitForQueuePdfs(job, 3).size(), 3);
}

// Selects the row alone, opens its editor (Editor) by action and leaves it
// by Esc: the amount the editor showed.
template <class Editor>
QString amountInEditor(StringGrid& grid, QAction& action, int row) {
    grid.clearRowSelection();
    grid.setRowSelected(row, true);
    QString shown;
    ModalSeam::answer([&](QDialog& w) {
        shown = static_cast<Editor&>(w).amount->text();
        pressKey(w, Qt::Key_Escape);
    });
    action.trigger();
    return shown;
}

// Amounts stored with more than two decimals (files written before amounts
// were whole cents, imports of the past) show one way everywhere: the payee
// list and its editor, the cheque window opened from it, the printed cheque,
// the cheque report's row, its total and the record editor all round the
// digits as written once.
TEST_F(PayeeCheques, AStoredAmountShowsOneWayInEveryWindow) {
    struct Case {
        const char16_t* name;
        double stored;
        const char* plain;
        const char* grouped;
    };
    const Case cases[] = {
        {u"甲", 99.9949, "99.99", "99.99"},  // a nudge past the digits once showed 100.00
        {u"乙", 2.0049, "2.00", "2.00"},
        {u"丙", 1000.0049, "1000.00", "1,000.00"},
        {u"丁", 1234.5649, "1234.56", "1,234.56"},
        {u"戊", 1.005, "1.01", "1.01"},  // held slightly below 1.005: rounded as typed
        {u"己", 2.675, "2.68", "2.68"},
    };
    const auto layout = addLayout("HSBC");
    int64_t totalCents = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        addPayee(std::to_string(10001 + i).c_str(), c.name, c.stored, layout);
        ChequeHKRecord record;
        record.transDate = dbDateTime::current();
        record.chequeNo = narrow.store(std::to_string(i + 1));
        record.customerName = wide.store(c.name);
        record.amount = c.stored;
        record.setup = layout;
        insertRecord(theDatabase, record);
        totalCents += Money::fromStored(c.stored)->cents();
    }
    theDatabase.commit();

    TCustomerListForm list(nullptr);
    list.refreshList();
    for (const Case& c : cases) {
        const QString name = QString::fromStdU16String(c.name);
        const int row = rowOf(*list.grid, 3, name);
        ASSERT_GT(row, 0) << c.plain;
        EXPECT_EQ(list.grid->cell(7, row), c.plain) << "payee list";
        EXPECT_EQ(amountInEditor<TCustomerForm>(*list.grid, *list.updateAction, row), c.plain) << "payee editor";
        QString typed, figures;
        QStringList printed;
        ModalSeam::answer([&](QDialog& w) {
            auto& window = static_cast<TChequeHKPrintForm&>(w);
            typed = window.chequeAmount->text();
            figures = window.amount->text();
            for (const ChequePageText& text : window.cheque().page().texts) printed << text.text;
            pressKey(w, Qt::Key_Escape);
        });
        list.gridDblClick(7, row);
        EXPECT_EQ(typed, c.plain) << "cheque window's amount box";
        EXPECT_EQ(figures, c.grouped) << "cheque window's figures";
        EXPECT_TRUE(printed.contains(QString::fromLatin1(c.grouped))) << "printed cheque " << c.plain;
        EXPECT_EQ(list.grid->cell(7, row), c.plain) << "payee list after the cheque window";
    }

    TChequeHKReportForm report(nullptr);
    report.queryActionExecute();
    for (const Case& c : cases) {
        const int row = rowOf(*report.grid, 5, QString::fromStdU16String(c.name));
        ASSERT_GT(row, 0) << c.plain;
        EXPECT_EQ(report.grid->cell(7, row), c.grouped) << "cheque report";
        EXPECT_EQ(amountInEditor<TChequeHKRecordForm>(*report.grid, *report.updateAction, row), c.plain)
            << "record editor";
    }
    EXPECT_EQ(report.amount->text(),
              QStringLiteral("總金額: ") + QString::fromStdString(Money::fromCents(totalCents).groupedText()));
    EXPECT_EQ(totalCents, 9999 + 200 + 100000 + 123456 + 101 + 268);
}

TEST_F(PayeeCheques, F5BatchNamesEachRefusalAndStopsAtAChequeItCouldNotRecord) {
    addLayout("HSBC");
    // In list order (numbers descending): printed; refused for a character
    // no font has; printed but not recorded (the database file is moved away
    // while its page prints, once the refusal before it is read); never
    // reached.
    addPayee("10004", u"陳大文", 100, {});
    addPayee("10003", u"李\uE000明", 200, {});
    addPayee("10002", u"MARY WONG", 300, {});
    addPayee("10001", u"不印", 400, {});
    TCustomerListForm list(nullptr);
    list.refreshList();
    list.selectAllActionExecute();
    ASSERT_EQ(list.grid->selectedRowCount(), 4);
    QStringList said;
    std::optional<FileMovedWhilePrinting> moving;
    ModalSeam::answer([&](QDialog& w) {
        said << messageOf(w);
        moving.emplace();
        pressKey(w, Qt::Key_Return);
    });
    for (int message = 0; message < 2; ++message)
        ModalSeam::answer([&](QDialog& w) {
            said << messageOf(w);
            pressKey(w, Qt::Key_Return);
        });
    const QString job = QStringLiteral("payee_cheques_%1_stops").arg(QCoreApplication::applicationPid());
    Cheque::defaultJobName = job;
    list.chequeAction->trigger();
    Cheque::defaultJobName = QStringLiteral("Vellaro cheque");
    moving.reset();
    ASSERT_EQ(said.size(), 3) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said[0], QStringLiteral("李\uE000明: 支票上有字型沒有的字 (U+E000), 不能列印."));
    EXPECT_EQ(said[1], QStringLiteral("MARY WONG: 支票已列印, 但未能記錄這張支票 (") +
                           QString::fromUtf8(lostFileMessage(LostFile::gone, LostFileAct::save)) +
                           QStringLiteral("). 請記下支票號碼、收款人及金額, 並檢查資料庫."));
    EXPECT_EQ(said[2], QStringLiteral("已列印的支票: 陳大文 (17), MARY WONG (18). 其餘的收款人沒有列印."));
    EXPECT_EQ(recordedPayees(), std::vector<std::u16string>{u"陳大文"});
    EXPECT_EQ(waitForQueuePdfs(job, 2).size(), 2);
}

// Once a cheque cannot be recorded, none goes onto paper in this run: F11 in
// the window and a batch refuse before anything is printed, in words that
// say what to do. Each accident meets a database of its own, while the
// window is open, just before F11: the file moved away, another file put in
// its place, an older copy written over it, chains cut to agree with their
// counts (only the whole-file check finds them), no room left in the file
// for the cheque's record (found only as the record is written, so each
// cheque tried is refused so, and a batch stops at its first), and a cheque
// that printed but could not be recorded (the file moved away while its page
// printed, so its commit was refused). Then F5 opens the window again and F5
// on both payees tries a batch. What reached the printer is read once a
// cheque printed after them all has come out of the queue, which prints in
// order.
TEST_F(PayeeCheques, NoChequePrintsOnceChequesCannotBeRecorded) {
    namespace fs = std::filesystem;
    const QString gone = QString::fromUtf8(lostFileMessage(LostFile::gone, LostFileAct::print));
    const QString replaced = QString::fromUtf8(lostFileMessage(LostFile::replaced, LostFileAct::print));
    const QString unread = QString::fromUtf8(lostFileMessage(LostFile::replaced, LostFileAct::access));
    const QString damaged =
        QStringLiteral("資料庫檔案已損壞, 支票不能記錄, 所以不能列印. 請到設定的備份視窗按執行修復, 從備份檔還原.");
    const QString saveDamaged = QString::fromUtf8(damagedDatabaseMessage());
    const QString full = QString::fromUtf8(fullDatabaseMessage());
    const QString printedUnrecorded = QStringLiteral("支票已列印, 但未能記錄這張支票 (") +
                                      QString::fromUtf8(lostFileMessage(LostFile::gone, LostFileAct::save)) +
                                      QStringLiteral("). 請記下支票號碼、收款人及金額, 並檢查資料庫.");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString refusedJob = QStringLiteral("payee_cheques_%1_refused").arg(pid);
    const QString unrecordedJob = QStringLiteral("payee_cheques_%1_unrecorded").arg(pid);
    const auto fileOf = [] { return std::string(theDatabase.filePath()); };
    std::optional<AllocationLimit> lowered;
    std::optional<FileMovedWhilePrinting> moving;
    // Cheque records as F11 makes them for the first payee, dated before it
    // (each one later than the last, as F11's is later than them all), the
    // engine's limit lowered to 16 MB: first with long descriptions, then
    // without, each until two in a row find no room (where a record lands,
    // and so which bitmap pages its change copies, moves between tries).
    const auto fill = [&] {
        lowered.emplace(16 * 1048576);
        ChequeHKRecord record;
        record.chequeNo = narrow.store("17");
        record.customerName = wide.store(u"陳大文");
        record.amount = 100;
        record.setup = ChequeLayouts::refAt(0);
        QDateTime date(QDate(2000, 1, 1), QTime(9, 0));
        for (const std::u16string& description : {std::u16string(32000, u'備'), std::u16string()}) {
            record.description = wide.store(description);
            Outcome added;
            int refusals = 0;
            for (int tries = 0; refusals < 2 && tries < 100000; tries++) {
                date = date.addSecs(60);
                record.transDate = toDbDateTime(date);
                added = attempt([&] {
                    WriteScope writing;
                    insertRecord(theDatabase, record);
                    writing.commit();
                    return Outcome();
                });
                refusals = added.done() ? 0 : refusals + 1;
            }
            ASSERT_NE(added.failure(), nullptr);
            ASSERT_EQ(databaseFailureOf(*added.failure()), DatabaseFailure::full) << added.failure()->what();
        }
    };
    struct Case {
        const char* what;
        std::function<void()> before;                       // the list's start
        std::function<void(TChequeHKPrintForm&)> accident;  // in the first window, before F11
        // Told by F11, the window's close (it keeps the payee's amount and
        // layout, and reads the layouts again: nothing of it in a lost file,
        // where the window closed as it opened changes nothing), F5 again
        // (its F11 and close; a file written over refuses the read of the
        // payee) and the batch.
        QStringList told;
    };
    const Case cases[] = {
        {"the file moved away",
         {},
         [&](TChequeHKPrintForm&) { fs::rename(fileOf(), fileOf() + ".moved"); },
         {gone, gone, gone}},
        {"another file in its place",
         {},
         [&](TChequeHKPrintForm&) {
             fs::copy_file(fileOf(), fileOf() + ".copy");
             fs::rename(fileOf() + ".copy", fileOf());
         },
         {replaced, replaced, replaced}},
        {"an older copy written over it",
         {},
         [&](TChequeHKPrintForm&) {
             std::ifstream in(fileOf(), std::ios::binary);
             const std::string older((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             addLayout("BOC");  // a save: the file moves on past the copy
             std::ofstream(fileOf(), std::ios::binary | std::ios::trunc) << older;
         },
         {replaced, unread, replaced}},
        // Cut before this open's first change, which would have walked the file.
        {"chains cut to agree",
         [&] {
             cutRecordChainToAgree<ExpenseCategory>();
             const std::string file = fileOf();
             theDatabase.close();
             ASSERT_TRUE(theDatabase.open("Vellaro", file.c_str()));
         },
         {},
         {damaged, saveDamaged, damaged, saveDamaged, damaged}},
        // The window's close keeps the payee's layout: an update that still
        // finds room, where a new record does not.
        {"the file full", fill, {}, {full, full, full}},
        {"a cheque printed but not recorded",
         {},
         [&](TChequeHKPrintForm& window) {
             window.cheque().jobName = unrecordedJob;
             moving.emplace();
         },
         {printedUnrecorded, gone, gone}},
    };
    db.close();
    QStringList said;
    std::function<void(TChequeHKPrintForm&)> accident;
    // The cheque window: the accident (the first time), F11, Esc; a message: noted.
    const auto answering = [&](QDialog& w) {
        if (auto* window = dynamic_cast<TChequeHKPrintForm*>(&w)) {
            if (accident) std::exchange(accident, nullptr)(*window);
            pressKey(w, Qt::Key_F11);
            pressKey(w, Qt::Key_Escape);
            return;
        }
        said << messageOf(w);
        pressKey(w, Qt::Key_Return);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase own;
        ASSERT_TRUE(own.opened);
        addLayout("HSBC");
        addPayee("10002", u"陳大文", 100, {});
        addPayee("10001", u"李小明", 200, {});
        if (c.before) c.before();
        TCustomerListForm list(nullptr);
        list.refreshList();
        const auto press = [&](bool both) {
            for (int answers = 0; answers < 6; ++answers) ModalSeam::answer(answering);
            list.grid->clearRowSelection();
            if (both)
                list.selectAllActionExecute();
            else
                list.grid->setRowSelected(1, true);
            list.chequeAction->trigger();
            EXPECT_EQ(ModalSeam::unanswered(), 0);
            ModalSeam::reset();  // the answers left over
        };
        said.clear();
        accident = c.accident;
        Cheque::defaultJobName = refusedJob;
        press(false);
        press(false);
        press(true);
        Cheque::defaultJobName = QStringLiteral("Vellaro cheque");
        EXPECT_EQ(said, c.told) << said.join(QLatin1Char('\n')).toStdString();
        moving.reset();
        lowered.reset();
    }
    EXPECT_EQ(waitForQueuePdfs(unrecordedJob, 1).size(), 1);

    // A cheque printed after them all; once it is out, so would theirs be.
    TestDatabase last;
    ASSERT_TRUE(last.opened);
    addLayout("HSBC");
    addPayee("10001", u"陳大文", 100, {});
    TCustomerListForm list(nullptr);
    list.refreshList();
    list.grid->setRowSelected(1, true);
    const QString afterJob = QStringLiteral("payee_cheques_%1_after").arg(pid);
    Cheque::defaultJobName = afterJob;
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_F11); });
    list.chequeAction->trigger();
    Cheque::defaultJobName = QStringLiteral("Vellaro cheque");
    EXPECT_EQ(recordedPayees(), std::vector<std::u16string>{u"陳大文"});
    ASSERT_EQ(waitForQueuePdfs(afterJob, 1).size(), 1);
    EXPECT_EQ(waitForQueuePdfs(refusedJob, 0), QStringList()) << "a refused cheque reached the printer";
}

}  // namespace

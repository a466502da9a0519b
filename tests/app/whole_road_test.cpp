// The road a bookkeeper walks, from the first start in an empty folder to the
// start after a restore, through the real main window and the windows it
// opens: keys and clicks on their widgets, every modal window answered
// through the modal seam, the database read through the program's cursors
// after each step, the printed cheques and report read back from the
// "VellaroPDF" queue (ink, at 96 dpi) and from Qt's own PDF of the same page
// (words and their places).
//
// The road: first start; a password; an expense category with a preset and a
// payee category; three payees (Chinese, English, one with a Big5
// user-defined character); a layout designed from a template; one cheque and
// a batch of two printed; the cheque of the name no font can draw refused;
// the three found in the report, one corrected, the report printed; the payees exported and imported into a second
// category; a backup by hand; a payee deleted; the backup restored, which ends the program; the next start with the
// login finds the deleted payee back and the three cheques; a payee renamed to 116 characters is refused, and a cheque
// for 387,654.32 in English words is printed on two lines.
//
// The first run of the program is this test program started again in a
// child process (WholeRoad.FirstRun, skipped unless VELLARO_ROAD_FOLDER is
// set), so that the restore ends a process as it does in the program. Each
// step is a function of its own, and the first failing step stops the road
// and is named.
#include "app/customer_list_form.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/program_start.h"
#include "backup/backup_form.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_hk_setup_form.h"
#include "cheques/cheque_page.h"
#include "cheques/customer_form.h"
#include "engine/ansi_codec.h"
#include "expenses/expense_form.h"
#include "expenses/expense_list_form.h"
#include "platform/report_painter.h"
#include "platform/sheet_rows.h"
#include "register/cheque_hk_record_form.h"
#include "register/cheque_hk_report_form.h"
#include "settings/setting_form.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/password.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/app/main_window_test.h"
#include "tests/support/child_process.h"
#include "tests/support/grid_cells.h"
#include "tests/support/message_answer.h"
#include "tests/support/opened_files.h"
#include "tests/support/printed_pdf.h"
#include "tests/support/save_dialog_answer.h"
#include "transfer/import_form.h"
#include "ui/input_form.h"
#include "ui/login_form.h"
#include "ui/password_form.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/report_preview.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

namespace fs = std::filesystem;

namespace {

const char* const roadFolder = "VELLARO_ROAD_FOLDER";
const QString password = QStringLiteral("road2026");

// The three payees: Chinese, English, and one whose name holds a Big5
// user-defined character (FA40, U+E000).
struct RoadPayee {
    const char* number;
    QString name;
    const char* amount;  // as typed
    double value;
};
const RoadPayee payees[] = {
    {"10001", QStringLiteral("陳大文"), "1234.5", 1234.5},
    {"10002", QStringLiteral("MARY WONG"), "88", 88},
    {"10003", QStringLiteral("林\uE000記"), "500", 500},
};

// The designed layout: the payee line dragged to (200, 240) on the cheque,
// printed 12.5 mm right and 6 mm down of the page's margin.
const QPoint payeePlace(200, 240);
const int leftOffsetPx = 47;
const int topOffsetPx = 22;

void retype(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    typeText(box, text);
}

void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

QPoint cellCentre(const StringGrid& grid, int row, int col) {
    return grid.visualRect(grid.model()->index(row - 1, col)).center();
}

void clickRow(StringGrid& grid, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cellCentre(grid, row, 2));
}

// The press, release, double click and release of a double click.
void doubleClickRow(StringGrid& grid, int row) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, row, 2));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(grid, row, 2));
}

// The expense preset picker answered by a double click on the preset "電費".
ModalSeam::Answer pickElectricity() {
    return [](QDialog& w) {
        auto& list = static_cast<TExpenseListForm&>(w);
        const int row = rowOf(*list.grid, 2, QStringLiteral("電費"));
        ASSERT_GT(row, 0);
        doubleClickRow(*list.grid, row);
    };
}

// The input window answered with a name typed and F4.
ModalSeam::Answer typeName(const QString& name) {
    return [name](QDialog& input) {
        typeText(static_cast<TInputForm&>(input).inputText, name);
        pressKey(input, Qt::Key_F4);
    };
}

// A payee category added as a bookkeeper does: F2, the editor's 加入 button,
// the name; the editor left with Esc keeps it.
void addPayeeCategory(TCustomerListForm& form, const QString& name) {
    ModalSeam::answer([name](QDialog& w) {
        ModalSeam::answer(typeName(name));
        click(static_cast<TCustomerForm&>(w).AddBtn);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F2);
}

int queueIndex() { return int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF"))); }

// Where the payee line's ink starts on a cheque page from the queue.
QRect payeeInk(const QString& pdf, const QString& stem) {
    const QImage page = renderPdfPage(pdf, stem);
    const int margin = offsetPx(10);
    return inkBox(page, QRect(0, margin + topOffsetPx + payeePlace.y() - 4, page.width(), 40));
}

struct StoredCheque {
    std::u16string payee;
    double amount;
    std::u16string description;
    std::string number;
    std::u16string layout;
};

std::vector<StoredCheque> storedCheques() {
    std::vector<StoredCheque> cheques;
    korvexCursor<ChequeHKRecord> rows;
    if (rows.selectAll() > 0)
        for (ChequeHKRecord* r = rows.get(); r != nullptr; r = rows.next())
            cheques.push_back({wideText(r->customerName), r->amount, wideText(r->description),
                               r->chequeNo ? r->chequeNo : "", NamedRows<ChequeHKSetup>::nameOf(r->setup)});
    theDatabase.commit();
    return cheques;
}

const StoredCheque* chequeOf(const std::vector<StoredCheque>& cheques, const QString& payee) {
    for (const StoredCheque& c : cheques)
        if (c.payee == payee.toStdU16String()) return &c;
    return nullptr;
}

struct StoredPayee {
    std::string number;
    std::u16string name;
    double amount;
    std::u16string category;
    std::u16string layout;
    std::u16string expenseCategory;
    bool operator<(const StoredPayee& o) const { return std::tie(category, number) < std::tie(o.category, o.number); }
};

std::vector<StoredPayee> storedPayees() {
    std::vector<StoredPayee> result;
    korvexCursor<Customer> all;
    if (all.selectAll() > 0)
        for (Customer* c = all.get(); c != nullptr; c = all.next())
            result.push_back(
                {c->id ? c->id : "", wideText(c->name), c->amount, NamedRows<CustomerCategory>::nameOf(c->category),
                 NamedRows<ChequeHKSetup>::nameOf(c->cheque), NamedRows<ExpenseCategory>::nameOf(c->expenseCategory)});
    theDatabase.commit();
    std::sort(result.begin(), result.end());
    return result;
}

// The payees of a category as the road leaves them after the import: every
// one with the layout, or (printed through the window, or not) all but the
// English payee, printed only in the batch.
std::vector<StoredPayee> roadPayeesIn(const std::u16string& category, bool everyWithLayout) {
    std::vector<StoredPayee> result;
    for (const RoadPayee& p : payees) {
        const bool hasLayout = everyWithLayout || &p != &payees[1];
        result.push_back(
            {p.number, p.name.toStdU16String(), p.value, category, hasLayout ? u"匯豐銀行" : u"", u"水電"});
    }
    return result;
}

const QString manualArchive = QStringLiteral("manual.kvb");

class WholeRoad : public MainWindowTest {
protected:
    QString jobName(const char* what) const {
        return QStringLiteral("road_%1_%2").arg(QCoreApplication::applicationPid()).arg(QString::fromLatin1(what));
    }

public:
    // ---- the steps of the first run ----
    void firstStart(TCustomerListForm& form);
    void setPassword(TCustomerListForm& form);
    void addCategories(TCustomerListForm& form);
    void addPayees(TCustomerListForm& form);
    void designLayoutAndPrintOne(TCustomerListForm& form);
    void printBatchOfTwo(TCustomerListForm& form);
    void refuseTheUnprintableName(TCustomerListForm& form);
    void correctInReportAndPrintIt(TCustomerListForm& form);
    void refuseALongNameAndPrintSixFiguresInEnglish(TCustomerListForm& form);
    void exportAndImportIntoASecondCategory(TCustomerListForm& form);
    void backUpByHand(TCustomerListForm& form);
    void deleteAPayee(TCustomerListForm& form);
    void restoreTheBackup(TCustomerListForm& form);
    // ---- after the first run ----
    void startAgainAndLogIn(TCustomerListForm& form);
    void findEverythingBack(TCustomerListForm& form);

protected:
    OpenedFiles opened;  // files handed to the desktop
    QRect singlePayeeInk;
};

void WholeRoad::firstStart(TCustomerListForm& form) {
    start(form);  // strict seam: a login or a message here fails the step
    ASSERT_TRUE(form.started());
    EXPECT_TRUE(fs::is_regular_file("db/Vellaro.kvx"));
    EXPECT_EQ(form.grid->rowCount(), 1);
    EXPECT_EQ(storedPassword(), "");
    theDatabase.commit();
}

void WholeRoad::setPassword(TCustomerListForm& form) {
    QString shown;
    ModalSeam::answer([&](QDialog& w) {
        auto& settings = static_cast<TSettingForm&>(w);
        ModalSeam::answer([](QDialog& p) {
            auto& window = static_cast<TPasswordForm&>(p);
            EXPECT_TRUE(window.oldPassword->isHidden());
            typeText(window.newPassword, password);
            typeText(window.verifyPassword, password);
            click(window.okButton);
        });
        answerNoting(shown, Qt::Key_Escape);
        click(settings.passwordButton);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    EXPECT_EQ(shown, QStringLiteral("密碼已成功更改."));
    const std::string stored = storedPassword();
    theDatabase.commit();
    EXPECT_NE(stored, password.toStdString()) << "stored in the clear";
    EXPECT_TRUE(passwordMatches(stored, password.toStdU16String()));
}

// An expense category with its preset (settings, F7), then a payee category
// from the payee editor, kept although the editor is left with Esc.
void WholeRoad::addCategories(TCustomerListForm& form) {
    ModalSeam::answer([&](QDialog& settings) {
        ModalSeam::answer([&](QDialog& w) {
            auto& list = static_cast<TExpenseListForm&>(w);
            ModalSeam::answer([](QDialog& e) {
                auto& preset = static_cast<TExpenseForm&>(e);
                ModalSeam::answer(typeName(QStringLiteral("水電")));
                click(preset.AddBtn);
                EXPECT_EQ(preset.category->currentText(), QStringLiteral("水電"));
                typeText(preset.description, QStringLiteral("電費"));
                pressKey(e, Qt::Key_F4);
            });
            pressKey(w, Qt::Key_F2);
            EXPECT_EQ(column(*list.grid, 2), QStringList{QStringLiteral("電費")});
            pressKey(w, Qt::Key_Escape);
        });
        pressKey(settings, Qt::Key_F7);
        pressKey(settings, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    QStringList expenseFilter;
    for (int i = 0; i < form.expenseCategory->count(); ++i) expenseFilter << form.expenseCategory->itemText(i);
    EXPECT_EQ(expenseFilter, (QStringList{QStringLiteral("所有"), QStringLiteral("支出"), QStringLiteral("水電")}));

    addPayeeCategory(form, QStringLiteral("供應商"));
    EXPECT_EQ(NamedRows<CustomerCategory>::names(), std::vector<std::u16string>{u"供應商"});
    EXPECT_EQ(form.category->findText(QStringLiteral("供應商")), 1);
    // The first start made the preset "日用支出" of "支出"; ours is the second.
    korvexCursor<Expense> presets;
    ASSERT_EQ(presets.selectAll(), 2);
    Expense* ours = presets.at(1);
    EXPECT_EQ(wideText(ours->description), u"電費");
    EXPECT_EQ(NamedRows<ExpenseCategory>::nameOf(ours->category), u"水電");
    theDatabase.commit();
}

void WholeRoad::addPayees(TCustomerListForm& form) {
    for (const RoadPayee& p : payees) {
        SCOPED_TRACE(p.number);
        ModalSeam::answer([&](QDialog& w) {
            auto& editor = static_cast<TCustomerForm&>(w);
            EXPECT_EQ(editor.category->currentText(), QStringLiteral("供應商"));
            retype(editor.id, QString::fromLatin1(p.number));
            typeText(editor.name, p.name);
            retype(editor.amount, QString::fromLatin1(p.amount));
            ModalSeam::answer(pickElectricity());
            click(editor.selectExpenseCategory);
            EXPECT_EQ(editor.expenseCategory->text(), QStringLiteral("水電"));
            EXPECT_EQ(editor.description->text(), QStringLiteral("電費"));
            pressKey(w, Qt::Key_F4);
        });
        QTest::keyClick(form.grid, Qt::Key_F2);
        const int row = rowOf(*form.grid, 2, QString::fromLatin1(p.number));
        ASSERT_GT(row, 0);
        EXPECT_EQ(form.grid->cell(3, row), p.name);
        EXPECT_EQ(form.grid->cell(1, row), QStringLiteral("供應商"));
        EXPECT_EQ(form.grid->cell(6, row), QStringLiteral("水電"));
    }
    EXPECT_EQ(column(*form.grid, 2), (QStringList{"10003", "10002", "10001"}));  // newest number first
    korvexCursor<Customer> stored;
    ASSERT_EQ(stored.selectAll(), 3);
    for (Customer* c = stored.get(); c != nullptr; c = stored.next()) {
        bool known = false;
        for (const RoadPayee& p : payees) {
            if (std::string(c->id) != p.number) continue;
            known = true;
            EXPECT_EQ(wideText(c->name), p.name.toStdU16String()) << p.number;
            EXPECT_EQ(c->amount, p.value) << p.number;
            EXPECT_EQ(wideText(c->description), u"電費") << p.number;
            EXPECT_TRUE(c->cheque.isNull()) << p.number;
        }
        EXPECT_TRUE(known) << c->id;
    }
    theDatabase.commit();
}

// F5 on the Chinese payee: the print window adds a layout through the
// designer twice (the first design saved as a template and left, the second
// loaded from that template and saved), then prints the cheque.
void WholeRoad::designLayoutAndPrintOne(TCustomerListForm& form) {
    const int queue = queueIndex();
    const int row = rowOf(*form.grid, 3, payees[0].name);
    ASSERT_GT(row, 0);
    clickRow(*form.grid, row);
    ASSERT_EQ(form.grid->selectedRows(), std::vector<int>{row});
    std::vector<PdfWord> words;
    ModalSeam::answer([&](QDialog& w) {
        auto& print = static_cast<TChequeHKPrintForm&>(w);
        EXPECT_EQ(print.bank->count(), 0);
        ModalSeam::answer([&](QDialog& d) {
            auto& designer = static_cast<TChequeHKSetupForm&>(d);
            EXPECT_EQ(designer.setupTemplate->count(), 0);
            const QPoint grip(3, 3);
            QTest::mousePress(designer.payee, Qt::LeftButton, Qt::NoModifier, grip);
            QTest::mouseMove(designer.payee, grip + (payeePlace - designer.payee->pos()));
            QTest::mouseRelease(designer.payee, Qt::LeftButton, Qt::NoModifier, grip);
            EXPECT_EQ(designer.payee->pos(), payeePlace);
            designer.printer->setCurrentIndex(queue);
            retype(designer.leftMargin, QStringLiteral("12.5"));
            retype(designer.topMargin, QStringLiteral("6"));
            retype(designer.name, QStringLiteral("HSBC"));
            ModalSeam::answer(pressing(Qt::Key_Y));  // save it as a template?
            pressKey(d, Qt::Key_S, Qt::ControlModifier);
            pressKey(d, Qt::Key_Escape);
        });
        click(print.AddBtn);
        EXPECT_EQ(print.bank->count(), 0) << "the designer left with Esc adds no layout";
        ModalSeam::answer([&](QDialog& d) {
            auto& designer = static_cast<TChequeHKSetupForm&>(d);
            ASSERT_EQ(designer.setupTemplate->count(), 1);
            EXPECT_EQ(designer.setupTemplate->currentText(), QStringLiteral("HSBC"));
            click(designer.SetupBtn);
            EXPECT_EQ(designer.payee->pos(), payeePlace);
            EXPECT_EQ(designer.printer->currentIndex(), queue);
            retype(designer.name, QStringLiteral("匯豐銀行"));
            pressKey(d, Qt::Key_F4);
        });
        click(print.AddBtn);
        ASSERT_EQ(print.bank->count(), 1);
        EXPECT_EQ(print.bank->currentText(), QStringLiteral("匯豐銀行"));
        EXPECT_EQ(print.payee->text(), payees[0].name);
        // The same page through Qt's own PDF: its words and their places.
        const QString own = path(QStringLiteral("cheque.pdf"));
        QString error;
        ASSERT_TRUE(writeReportPdf(print.cheque().report(), own, &error)) << error.toStdString();
        words = pdfWords(own);
        print.cheque().jobName = jobName("single");
        pressKey(w, Qt::Key_F11);
    });
    QTest::keyClick(form.grid, Qt::Key_F5);
    EXPECT_EQ(ModalSeam::pending(), 0);

    const std::vector<StoredCheque> cheques = storedCheques();
    ASSERT_EQ(cheques.size(), 1u);
    EXPECT_EQ(cheques[0].payee, payees[0].name.toStdU16String());
    EXPECT_EQ(cheques[0].amount, payees[0].value);
    EXPECT_EQ(cheques[0].layout, u"匯豐銀行");
    EXPECT_EQ(form.grid->cell(5, rowOf(*form.grid, 3, payees[0].name)), QStringLiteral("匯豐銀行"))
        << "the printed layout becomes the payee's";

    const PdfWord* name = findWord(words, payees[0].name);
    ASSERT_NE(name, nullptr) << "the payee's name is not on the page";
    const int margin = offsetPx(10);
    EXPECT_NEAR(name->xMinPx, margin + leftOffsetPx + payeePlace.x(), 3);
    const QStringList printed = waitForQueuePdfs(jobName("single"), 1);
    ASSERT_EQ(printed.size(), 1) << "no PDF from the queue";
    singlePayeeInk = payeeInk(printed[0], path(QStringLiteral("single")));
    EXPECT_NEAR(singlePayeeInk.left(), name->xMinPx, 3) << "the queue prints where Qt's PDF puts the name";
    EXPECT_GE(singlePayeeInk.top(), margin + topOffsetPx + payeePlace.y());
    EXPECT_LE(singlePayeeInk.top(), margin + topOffsetPx + payeePlace.y() + 10);
}

// Two payees chosen with a click and a Ctrl+click: F5 prints both without a
// window, on the payee's layout or else the first one.
void WholeRoad::printBatchOfTwo(TCustomerListForm& form) {
    const int english = rowOf(*form.grid, 3, payees[1].name);
    const int chinese = rowOf(*form.grid, 3, payees[0].name);
    ASSERT_GT(english, 0);
    ASSERT_GT(chinese, 0);
    clickRow(*form.grid, english);
    clickRow(*form.grid, chinese, Qt::ControlModifier);
    ASSERT_EQ(form.grid->selectedRowCount(), 2);
    Cheque::defaultJobName = jobName("batch");
    QTest::keyClick(form.grid, Qt::Key_F5);
    Cheque::defaultJobName = QStringLiteral("Vellaro cheque");

    const std::vector<StoredCheque> cheques = storedCheques();
    ASSERT_EQ(cheques.size(), 3u);
    std::set<std::string> numbers;
    int chineseCheques = 0;
    for (const StoredCheque& c : cheques) {
        const RoadPayee& p = c.payee == payees[0].name.toStdU16String() ? payees[0] : payees[1];
        chineseCheques += &p == &payees[0];
        EXPECT_EQ(c.payee, p.name.toStdU16String());
        EXPECT_EQ(c.amount, p.value) << p.number;
        EXPECT_EQ(c.layout, u"匯豐銀行") << p.number;
        numbers.insert(c.number);
    }
    EXPECT_EQ(chineseCheques, 2);
    EXPECT_EQ(numbers.size(), 3u) << "each cheque its own number";

    const QStringList printed = waitForQueuePdfs(jobName("batch"), 2);
    ASSERT_EQ(printed.size(), 2) << "two cheques from the queue";
    for (int i = 0; i < 2; ++i) {
        const QRect ink = payeeInk(printed[i], path(QStringLiteral("batch%1").arg(i)));
        EXPECT_NEAR(ink.left(), singlePayeeInk.left(), 3) << printed[i].toStdString();
        EXPECT_NEAR(ink.top(), singlePayeeInk.top(), 3) << printed[i].toStdString();
    }
}

// F5 on the payee whose name holds the user-defined character: no font of
// the machine draws it, so F11 says so and nothing prints or is recorded.
void WholeRoad::refuseTheUnprintableName(TCustomerListForm& form) {
    const int row = rowOf(*form.grid, 3, payees[2].name);
    ASSERT_GT(row, 0);
    clickRow(*form.grid, row);
    QString shown;
    ModalSeam::answer([&](QDialog& w) {
        answerNoting(shown, Qt::Key_Escape);
        pressKey(w, Qt::Key_F11);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F5);
    EXPECT_EQ(shown, QStringLiteral("支票上有字型沒有的字 (U+E000), 不能列印."));
    EXPECT_EQ(storedCheques().size(), 3u);
}

// F6: the three cheques listed; the English payee's corrected through the
// record editor; the list printed through the preview, as a PDF and on the
// queue.
void WholeRoad::correctInReportAndPrintIt(TCustomerListForm& form) {
    std::vector<PdfWord> words;
    QString reportJob;
    ModalSeam::answer([&](QDialog& w) {
        auto& report = static_cast<TChequeHKReportForm&>(w);
        QStringList names = column(*report.grid, 5);
        names.sort();
        EXPECT_EQ(names, (QStringList{payees[1].name, payees[0].name, payees[0].name}));
        const int row = rowOf(*report.grid, 5, payees[1].name);
        ASSERT_GT(row, 0);
        clickRow(*report.grid, row);
        ModalSeam::answer([](QDialog& e) {
            auto& editor = static_cast<TChequeHKRecordForm&>(e);
            EXPECT_EQ(editor.amount->text(), QStringLiteral("88.00"));
            EXPECT_EQ(editor.expenseCategory->text(), QStringLiteral("水電"));
            retype(editor.amount, QStringLiteral("98.5"));
            retype(editor.description, QStringLiteral("電費十二月"));
            pressKey(e, Qt::Key_F4);
        });
        pressKey(w, Qt::Key_F3);
        const int changed = rowOf(*report.grid, 5, payees[1].name);
        ASSERT_GT(changed, 0);
        EXPECT_EQ(report.grid->cell(6, changed), QStringLiteral("電費十二月"));
        EXPECT_EQ(report.grid->cell(7, changed), QStringLiteral("98.50"));

        ModalSeam::answer([&](QDialog& p) {
            auto& preview = static_cast<ReportPreview&>(p);
            const QString pdf = path(QStringLiteral("report.pdf"));
            answerSaveDialog(pdf);
            click(preview.pdfButton);
            words = pdfWords(pdf);
            reportJob = jobName("report");
            preview.setDocName(reportJob);
            ModalSeam::answer([](QDialog& dialog) {
                ASSERT_NE(qobject_cast<QPrintDialog*>(&dialog), nullptr);
                for (QComboBox* box : dialog.findChildren<QComboBox*>())
                    if (const int i = box->findText(QStringLiteral("VellaroPDF")); i >= 0) box->setCurrentIndex(i);
                dialog.accept();
            });
            click(preview.printButton);
            pressKey(p, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F11);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F6);
    EXPECT_EQ(ModalSeam::pending(), 0);

    const std::vector<StoredCheque> cheques = storedCheques();
    const StoredCheque* corrected = chequeOf(cheques, payees[1].name);
    ASSERT_NE(corrected, nullptr);
    EXPECT_EQ(corrected->amount, 98.5);
    EXPECT_EQ(corrected->description, u"電費十二月");

    EXPECT_EQ(opened, QStringList{path(QStringLiteral("report.pdf"))});
    for (const QString& text : {QStringLiteral("支票報表"), payees[0].name, QStringLiteral("電費十二月"),
                                QStringLiteral("98.50"), QStringLiteral("1,234.50")})
        EXPECT_NE(findWord(words, text), nullptr) << text.toStdString();
    const PdfWord* big = findWord(words, QStringLiteral("1,234.50"));
    const PdfWord* small = findWord(words, QStringLiteral("98.50"));
    ASSERT_TRUE(big && small);
    EXPECT_NEAR(big->xMaxPx, small->xMaxPx, 1.0) << "amounts are right-aligned";
    const QStringList printed = waitForQueuePdfs(reportJob, 1);
    ASSERT_EQ(printed.size(), 1) << "the report did not come out of the queue";
    // The list is wider than a portrait page: the queue's A4 paper carries
    // the landscape page turned a quarter, its ink where Qt's PDF has it.
    const QImage own = renderPdfPage(path(QStringLiteral("report.pdf")), path(QStringLiteral("own96")));
    const QImage queued = renderPdfPage(printed[0], path(QStringLiteral("queue96")));
    ASSERT_GT(own.width(), own.height()) << "landscape";
    ASSERT_EQ(queued.size(), own.size().transposed());
    const QRect a = inkBox(own, own.rect());
    const QRect b = inkBox(queued, queued.rect());
    const QRect turned(QPoint(a.top(), own.width() - 1 - a.right()), QPoint(a.bottom(), own.width() - 1 - a.left()));
    EXPECT_NEAR(b.left(), turned.left(), 3);
    EXPECT_NEAR(b.top(), turned.top(), 3);
    EXPECT_NEAR(b.right(), turned.right(), 3);
    EXPECT_NEAR(b.bottom(), turned.bottom(), 3);
}

// A second payee category (from the payee editor); the list as shown written
// to a workbook (settings, 匯出資料) and imported into that category (settings,
// F8): the same payees again, under the new category with the import's layout.
void WholeRoad::exportAndImportIntoASecondCategory(TCustomerListForm& form) {
    addPayeeCategory(form, QStringLiteral("舊客戶"));
    ASSERT_EQ(form.category->findText(QStringLiteral("舊客戶")), 2);
    ASSERT_EQ(form.grid->rowCount(), 4) << "the three payees listed";

    const QString workbook = QDir::current().filePath(QStringLiteral("payees.xls"));
    QString imported;
    ModalSeam::answer([&](QDialog& w) {
        auto& settings = static_cast<TSettingForm&>(w);
        answerSaveDialog(workbook);
        ModalSeam::answer(pressing(Qt::Key_N));  // open it? no
        click(settings.V2Button1);
        ModalSeam::answer([&](QDialog& i) {
            auto& import = static_cast<TImportForm&>(i);
            import.category->setCurrentIndex(import.category->findText(QStringLiteral("舊客戶")));
            import.cheque->setCurrentIndex(import.cheque->findText(QStringLiteral("匯豐銀行")));
            ModalSeam::answer(pickElectricity());
            click(import.selectExpenseCategory);
            answerSaveDialog(workbook);
            answerNoting(imported, Qt::Key_Escape);
            pressKey(i, Qt::Key_F8);
            pressKey(i, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F8);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    EXPECT_EQ(imported, QStringLiteral("資料已成功輸入."));

    TextRows sheet;
    ASSERT_EQ(readSheetRows(workbook.toStdString(), sheet), "");
    ASSERT_EQ(sheet.size(), 4u) << "the titles and the three payees";
    EXPECT_EQ(sheet[0][2], u"收款人名稱");
    EXPECT_EQ(sheet[1][2], payees[2].name.toStdU16String()) << "the user-defined character kept";

    std::vector<StoredPayee> expected = roadPayeesIn(u"供應商", false);
    for (const StoredPayee& p : roadPayeesIn(u"舊客戶", true)) expected.push_back(p);
    std::sort(expected.begin(), expected.end());
    const std::vector<StoredPayee> stored = storedPayees();
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].number, expected[i].number) << i;
        EXPECT_EQ(stored[i].name, expected[i].name) << i;
        EXPECT_EQ(stored[i].amount, expected[i].amount) << i;
        EXPECT_EQ(stored[i].category, expected[i].category) << i;
        EXPECT_EQ(stored[i].layout, expected[i].layout) << i;
        EXPECT_EQ(stored[i].expenseCategory, expected[i].expenseCategory) << i;
    }
    form.category->setCurrentIndex(0);  // 所有
    EXPECT_EQ(form.grid->rowCount(), 7);
}

// Settings, F9: 執行備份 into a file of the bookkeeper's choice.
void WholeRoad::backUpByHand(TCustomerListForm& form) {
    QString shown;
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer([&](QDialog& b) {
            auto& backup = static_cast<TBackupForm&>(b);
            answerSaveDialog(QDir::current().filePath(manualArchive));
            answerNoting(shown, Qt::Key_Escape);
            click(backup.BackupBtn);
            pressKey(b, Qt::Key_Escape);
        });
        pressKey(w, Qt::Key_F9);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
    EXPECT_EQ(shown, QStringLiteral("備份完成."));
    EXPECT_GT(QFileInfo(manualArchive).size(), 0);
}

// The English payee of the first category: selected by a click, F4, yes.
void WholeRoad::deleteAPayee(TCustomerListForm& form) {
    int row = -1;
    for (int r = 1; r < form.grid->rowCount(); ++r)
        if (form.grid->cell(3, r) == payees[1].name && form.grid->cell(1, r) == QStringLiteral("供應商")) row = r;
    ASSERT_GT(row, 0);
    clickRow(*form.grid, row);
    QString asked;
    answerNoting(asked, Qt::Key_Y);
    QTest::keyClick(form.grid, Qt::Key_F4);
    EXPECT_EQ(asked, QStringLiteral("刪除收款人嗎?"));
    EXPECT_EQ(form.grid->rowCount(), 6);
    EXPECT_EQ(storedPayees().size(), 5u);
}

// Settings, F9: 執行修復 from the manual backup, yes; the program ends.
void WholeRoad::restoreTheBackup(TCustomerListForm& form) {
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer([&](QDialog& b) {
            auto& backup = static_cast<TBackupForm&>(b);
            answerSaveDialog(QDir::current().filePath(manualArchive));
            ModalSeam::answer(pressing(Qt::Key_Y));  // replace the database?
            ModalSeam::answer([](QDialog& m) {
                EXPECT_EQ(static_cast<TYesNoForm&>(m).msg->text(), QStringLiteral("修復完成. 請重新執行程式."));
                pressKey(m, Qt::Key_Escape);
            });
            click(backup.RestoreBtn);
        });
        pressKey(w, Qt::Key_F9);
    });
    QTest::keyClick(form.grid, Qt::Key_F8);
}

void WholeRoad::startAgainAndLogIn(TCustomerListForm& form) {
    ModalSeam::answer([](QDialog& w) {
        typeText(static_cast<TLoginForm&>(w).password, password);
        pressKey(w, Qt::Key_Return);
    });
    start(form);
    ASSERT_TRUE(form.started()) << "the login did not let the bookkeeper in";
}

void WholeRoad::findEverythingBack(TCustomerListForm& form) {
    const std::vector<StoredPayee> stored = storedPayees();
    EXPECT_EQ(stored.size(), 6u);
    int deleted = 0;
    for (const StoredPayee& p : stored) deleted += p.number == payees[1].number && p.category == u"供應商";
    EXPECT_EQ(deleted, 1) << "the deleted payee is back";
    EXPECT_EQ(form.grid->rowCount(), 7);
    QStringList listed;
    ModalSeam::answer([&](QDialog& w) {
        listed = column(*static_cast<TChequeHKReportForm&>(w).grid, 5);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F6);
    EXPECT_EQ(listed.size(), 3) << "the report lists the three cheques";
    const std::vector<StoredCheque> cheques = storedCheques();
    EXPECT_EQ(cheques.size(), 3u);
    const StoredCheque* corrected = chequeOf(cheques, payees[1].name);
    ASSERT_NE(corrected, nullptr);
    EXPECT_EQ(corrected->amount, 98.5);
}

// F3 gives the payee with the user-defined character the name of 116
// characters a bookkeeper once printed over the bearer and off the page:
// F11 refuses it and names the payee. Then the English payee's cheque for
// 387,654.32 in English words: two lines of the layout, printed and recorded.
void WholeRoad::refuseALongNameAndPrintSixFiguresInEnglish(TCustomerListForm& form) {
    const QString longName = QStringLiteral(
        "香港九龍灣宏大國際貿易及物流服務有限公司 Hong Kong Kowloon Bay Grand International Trading and Logistics "
        "Services Company Limited (H.K.)");
    ASSERT_EQ(longName.size(), 116);
    const size_t chequesBefore = storedCheques().size();
    clickRow(*form.grid, rowOf(*form.grid, 3, payees[2].name));
    ModalSeam::answer([&](QDialog& w) {
        retype(static_cast<TCustomerForm&>(w).name, longName);
        pressKey(w, Qt::Key_F4);
    });
    QTest::keyClick(form.grid, Qt::Key_F3);
    const int longRow = rowOf(*form.grid, 3, longName);
    ASSERT_GT(longRow, 0);
    clickRow(*form.grid, longRow);
    QString shown;
    ModalSeam::answer([&](QDialog& w) {
        answerNoting(shown, Qt::Key_Escape);
        pressKey(w, Qt::Key_F11);
        pressKey(w, Qt::Key_Escape);
    });
    QTest::keyClick(form.grid, Qt::Key_F5);
    EXPECT_EQ(shown, QStringLiteral("收款人的文字超出支票格式的位置, 不能列印."));
    EXPECT_EQ(storedCheques().size(), chequesBefore) << "nothing printed, nothing recorded";

    const QString english = QStringLiteral(
        "THREE HUNDRED AND EIGHTY SEVEN THOUSAND SIX HUNDRED AND FIFTY FOUR AND CENTS "
        "THIRTY TWO ONLY");
    std::vector<PdfWord> words;
    clickRow(*form.grid, rowOf(*form.grid, 3, payees[1].name));
    ModalSeam::answer([&](QDialog& w) {
        auto& print = static_cast<TChequeHKPrintForm&>(w);
        EXPECT_EQ(print.bank->currentText(), QStringLiteral("匯豐銀行"));
        click(print.englishDollar);
        retype(print.chequeAmount, QStringLiteral("387654.32"));
        EXPECT_EQ(print.amount->text(), QStringLiteral("387,654.32"));
        EXPECT_FALSE(print.dollar2->text().isEmpty()) << "two lines of words";
        EXPECT_EQ(print.dollar1->text() + QLatin1Char(' ') + print.dollar2->text(), english);
        const QString own = path(QStringLiteral("english.pdf"));
        ASSERT_TRUE(writeReportPdf(print.cheque().report(), own));
        words = pdfWords(own);
        print.cheque().jobName = jobName("english");
        pressKey(w, Qt::Key_F11);
    });
    QTest::keyClick(form.grid, Qt::Key_F5);
    const std::vector<StoredCheque> cheques = storedCheques();
    ASSERT_EQ(cheques.size(), chequesBefore + 1);
    EXPECT_EQ(cheques.back().payee, payees[1].name.toStdU16String());
    EXPECT_EQ(cheques.back().amount, 387654.32);

    // The two lines where the layout puts them, on Qt's page and the queue's.
    const PdfWord* first = findWord(words, QStringLiteral("THREE"));
    const PdfWord* last = findWord(words, QStringLiteral("TWO"));
    ASSERT_TRUE(first && last);
    const int margin = offsetPx(10);
    EXPECT_NEAR(first->xMinPx, margin + leftOffsetPx + 80, 3);
    EXPECT_GT(last->yMinPx, first->yMaxPx) << "the words end on the second line";
    const QStringList printed = waitForQueuePdfs(jobName("english"), 1);
    ASSERT_EQ(printed.size(), 1) << "no PDF from the queue";
    const QImage page = renderPdfPage(printed[0], path(QStringLiteral("english")));
    for (const PdfWord* word : {first, last}) {
        const QRect place = QRectF(QPointF(word->xMinPx, word->yMinPx), QPointF(word->xMaxPx, word->yMaxPx))
                                .toAlignedRect()
                                .adjusted(-3, -3, 3, 3);
        const QRect ink = inkBox(page, place);
        EXPECT_NEAR(ink.left(), word->xMinPx, 3) << word->text.toStdString();
        EXPECT_NEAR(ink.right(), word->xMaxPx, 3) << word->text.toStdString();
    }
}

}  // namespace

// The first run of the program: skipped unless started by BookkeepersRoad.
TEST_F(WholeRoad, FirstRun) {
    const char* folderText = getenv(roadFolder);
    if (folderText == nullptr) GTEST_SKIP() << "run by WholeRoad.BookkeepersRoad";
    fs::current_path(folderText);
    TCustomerListForm form(nullptr);
    {
        SCOPED_TRACE("first start");
        firstStart(form);
    }
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        void (WholeRoad::*step)(TCustomerListForm&);
    } steps[] = {
        {"set a password", &WholeRoad::setPassword},
        {"add the categories", &WholeRoad::addCategories},
        {"add three payees", &WholeRoad::addPayees},
        {"design a layout and print one cheque", &WholeRoad::designLayoutAndPrintOne},
        {"print a batch of two", &WholeRoad::printBatchOfTwo},
        {"refuse the name no font can print", &WholeRoad::refuseTheUnprintableName},
        {"correct a cheque in the report and print it", &WholeRoad::correctInReportAndPrintIt},
        {"export the payees and import them into a second category", &WholeRoad::exportAndImportIntoASecondCategory},
        {"back up by hand", &WholeRoad::backUpByHand},
        {"delete a payee", &WholeRoad::deleteAPayee},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        (this->*s.step)(form);
        ASSERT_FALSE(HasFailure()) << "the road stops at: " << s.name;
        ASSERT_EQ(ModalSeam::unanswered(), 0) << s.name;
        ASSERT_EQ(ModalSeam::leftOpen(), 0) << s.name << ": a window the bookkeeper did not close";
    }
    // The restore ends the process as the program does; a failure seen by then
    // makes it end with an error instead.
    TBackupForm::endProcess = [](int code) {
        std::printf("[  ENDED   ] by the restore, as the program ends\n");
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 3 : code);
    };
    {
        SCOPED_TRACE("restore the backup");
        restoreTheBackup(form);
    }
    ADD_FAILURE() << "the restore did not end the program";
}

TEST_F(WholeRoad, BookkeepersRoad) {
    if (queueIndex() < 0) GTEST_SKIP() << "no \"VellaroPDF\" queue: start it with bash scripts/printer.sh";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string road = folder.file("road");
    fs::create_directory(road);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setenv(roadFolder, road.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl(self, self, "--gtest_filter=WholeRoad.FirstRun", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_EQ(waitChild(child), 0) << "the first run failed (its output is above)";

    fs::current_path(road);
    TCustomerListForm form(nullptr);
    {
        SCOPED_TRACE("start again and log in");
        startAgainAndLogIn(form);
    }
    if (HasFatalFailure()) return;
    {
        SCOPED_TRACE("find everything back");
        findEverythingBack(form);
    }
    if (HasFatalFailure()) return;
    {
        SCOPED_TRACE("refuse a long name and print six figures in English");
        refuseALongNameAndPrintSixFiguresInEnglish(form);
    }
    closeAnsweringYes(form);
}

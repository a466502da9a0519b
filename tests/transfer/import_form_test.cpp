// The payee import as a user drives it, over a real database in a temporary
// folder: the checks before the file, workbooks from our own writer, from
// another program (python3-xlwt) and .csv files, the refused rows, a second
// import of the same file, and that a stopped or failed import stores nothing.
#include "transfer/import_form.h"
#include "transfer/payee_import.h"

#include <QComboBox>
#include <QProcess>

#include <string>
#include <vector>

#include "engine/ansi_codec.h"
#include "expenses/category_book.h"
#include "expenses/expense_list_form.h"
#include "platform/csv_file.h"
#include "platform/wide_string.h"
#include "platform/xls_writer.h"
#include "store/cheque_layout.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/the_database.h"
#include "tests/support/save_dialog_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

namespace {

struct Payee {
    std::u16string id, name, remark, description;
    double amount;
    int category, cheque, expenseCategory;  // rows of the named tables; -1 for none
    bool operator==(const Payee&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Payee& p) {
    return out << AnsiCodec::fromWide(p.id) << " " << AnsiCodec::fromWide(p.name) << " "
               << AnsiCodec::fromWide(p.remark) << " " << p.amount << " " << p.category << "/" << p.cheque << "/"
               << p.expenseCategory << " " << AnsiCodec::fromWide(p.description);
}

std::vector<Payee> storedPayees() {
    std::vector<Payee> result;
    korvexCursor<Customer> all;
    if (all.selectAll() > 0) {
        for (Customer* c = all.get(); c != nullptr; c = all.next()) {
            result.push_back({AnsiCodec::toWide(c->id ? c->id : ""), wideText(c->name), wideText(c->remark),
                              wideText(c->description), c->amount, NamedRows<CustomerCategory>::rowOf(c->category),
                              NamedRows<ChequeHKSetup>::rowOf(c->cheque),
                              NamedRows<ExpenseCategory>::rowOf(c->expenseCategory)});
        }
    }
    theDatabase.commit();
    return result;
}

// Answers the next `count` messages, keeping their texts.
void collectMessages(int count, std::vector<QString>& texts) {
    for (int i = 0; i < count; ++i)
        ModalSeam::answer([&texts](QDialog& w) {
            texts.push_back(static_cast<TYesNoForm&>(w).msg->text());
            pressKey(w, Qt::Key_Escape);
        });
}

std::string writeWorkbook(const TextRows& rows, const std::string& path) {
    Workbook book;
    book.sheets.push_back({u"Sheet1", {}, {}});
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) book.sheets[0].set(uint32_t(r), uint16_t(c), rows[r][c]);
    return writeXls(book, path);
}

class ImportWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
        PayeeCategories::add(u"供應商");
        PayeeCategories::add(u"員工");
        ExpenseCategories::add(u"水電");
        ExpenseCategories::add(u"雜項");
        for (const char16_t* name : {u"匯豐", u"中銀"}) {
            const std::string bytes = AnsiCodec::fromWide(name);
            ChequeHKSetup layout;
            layout.name = bytes.c_str();
            insertRecord(theDatabase, layout);
        }
        Expense preset;
        preset.category = NamedRows<ExpenseCategory>::refAt(1);
        preset.description = u"貨款";
        insertRecord(theDatabase, preset);
        theDatabase.commit();
    }

    // Picks the one preset through the expense list's selection mode.
    static void pickPreset(TImportForm& form) {
        ModalSeam::answer([](QDialog& list) {
            auto& picker = static_cast<TExpenseListForm&>(list);
            picker.grid->setRowSelected(1, true);
            picker.gridDblClick();
        });
        form.selectExpenseCategory->click();
    }

    // Imports the file with the first category and layout and the one
    // preset; returns the `messages` messages shown.
    static std::vector<QString> importFile(const QString& file, int messages) {
        TImportForm form(nullptr);
        std::vector<QString> texts;
        ModalSeam::answer([&](QDialog& w) {
            pickPreset(form);
            answerSaveDialog(file);
            collectMessages(messages, texts);
            pressKey(w, Qt::Key_F8);
            pressKey(w, Qt::Key_Escape);
        });
        form.showModal();
        return texts;
    }

    TestDatabase db;
};

}  // namespace

TEST_F(ImportWindow, ChecksComeInOrderWithTheFocusOnTheFieldToFill) {
    struct Case {
        bool preset;
        int category, cheque;
        const char* message;
        const char* focus;
    };
    const Case cases[] = {
        {false, 0, 0, "請選擇類別.", "selectExpenseCategory"},
        {false, -1, -1, "請選擇類別.", "selectExpenseCategory"},
        {true, -1, 0, "請選擇類別.", "category"},
        {true, -1, -1, "請選擇類別.", "category"},
        {true, 0, -1, "請選擇格式.", "cheque"},
    };
    for (const Case& c : cases) {
        TImportForm form(nullptr);
        EXPECT_EQ(form.category->count(), 2);
        EXPECT_EQ(form.cheque->currentText(), QStringLiteral("匯豐"));
        std::vector<QString> texts;
        ModalSeam::answer([&](QDialog& w) {
            if (c.preset) pickPreset(form);
            form.category->setCurrentIndex(c.category);
            form.cheque->setCurrentIndex(c.cheque);
            collectMessages(1, texts);
            pressKey(w, Qt::Key_F8);
            EXPECT_EQ(w.focusWidget()->objectName(), QString::fromLatin1(c.focus)) << c.message;
            pressKey(w, Qt::Key_Escape);
        });
        form.showModal();
        EXPECT_EQ(texts, std::vector<QString>{QString::fromUtf8(c.message)});
    }
    // All chosen, the open dialog cancelled: no message, nothing stored.
    TImportForm form(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        pickPreset(form);
        ModalSeam::answer([](QDialog& dialog) { dialog.reject(); });
        pressKey(w, Qt::Key_F8);
        pressKey(w, Qt::Key_Escape);
    });
    form.showModal();
    EXPECT_TRUE(storedPayees().empty());
}

// A heading row, an empty number ending the rows, amounts with a comma, empty
// and not a number, an empty remark; through our writer and as .csv.
TEST_F(ImportWindow, RowsUpToTheFirstEmptyNumberWithTheChosenDefaults) {
    const TextRows sheet = {
        {u"編號", u"名稱", u"備註"},  // a heading row is a payee like any other
        {u"1001", u"陳大文", u"", u"1,250.00"},
        {u"1002", u"李小龍", u"月結", u""},
        {u"1003", u"壞金額", u"", u"abc"},
        {u"", u"第五行", u"", u"1"},  // ends the import
        {u"1005", u"不讀", u"", u"2"},
    };
    const std::string xls = path(QStringLiteral("payees.xls")).toStdString();
    const std::string csv = path(QStringLiteral("payees.csv")).toStdString();
    ASSERT_EQ(writeWorkbook(sheet, xls), "");
    ASSERT_EQ(writeCsv(sheet, csv), "");
    const std::u16string description = u"貨款 ☃";  // a wide text Big5 lacks
    const std::vector<Payee> once = {
        {u"編號", u"名稱", u"備註", description, 0, 1, 1, 1},
        {u"1001", u"陳大文", u"", description, 1250, 1, 1, 1},
        {u"1002", u"李小龍", u"月結", description, 0, 1, 1, 1},
    };
    size_t before = 0;
    for (const std::string& file : {xls, csv}) {
        TImportForm form(nullptr);
        form.category->setCurrentIndex(1);
        form.cheque->setCurrentIndex(1);
        std::vector<QString> texts;
        ModalSeam::answer([&](QDialog& w) {
            pickPreset(form);
            EXPECT_EQ(form.expenseCategory->text(), QStringLiteral("雜項"));
            form.description->setText(qstringOf(description));
            // Twice: the choices stay, and the second import adds every payee again.
            for (int i = 0; i < 2; ++i) {
                answerSaveDialog(QString::fromStdString(file));
                collectMessages(2, texts);
                pressKey(w, Qt::Key_F8);
            }
            pressKey(w, Qt::Key_Escape);
        });
        form.showModal();
        const QString refused = QStringLiteral("abc金額錯誤."), done = QStringLiteral("資料已成功輸入.");
        EXPECT_EQ(texts, (std::vector<QString>{refused, done, refused, done})) << file;
        const std::vector<Payee> stored = storedPayees();
        ASSERT_EQ(stored.size(), before + 2 * once.size()) << file;
        for (size_t i = 0; i < 2 * once.size(); ++i) EXPECT_EQ(stored[before + i], once[i % once.size()]) << file;
        before = stored.size();
    }
}

// Cells as long as our writer writes them (32,767 characters, over many
// records of the workbook's string table) import whole; only a field's own
// limit refuses a row, naming it.
TEST_F(ImportWindow, TheLongestTextsOfAWorkbookImportWhole) {
    const std::u16string name(xlsMaxTextChars, u'名'), remark(xlsMaxTextChars, u'R');
    const TextRows sheet = {
        {u"1", name, remark, u"1.50"},
        {std::u16string(payeeNumberMaxBytes + 1, u'9'), name, remark},
        {u"3", remark, name},
    };
    const QString file = path(QStringLiteral("long.xls"));
    ASSERT_EQ(writeWorkbook(sheet, file.toStdString()), "");
    EXPECT_EQ(importFile(file, 2),
              (std::vector<QString>{QStringLiteral("第2行的編號太長."), QStringLiteral("資料已成功輸入.")}));
    const std::vector<Payee> stored = storedPayees();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, u"1");
    EXPECT_TRUE(stored[0].name == name && stored[0].remark == remark) << "the texts read back whole";
    EXPECT_EQ(stored[0].amount, 1.5);
    EXPECT_EQ(stored[1].id, u"3");
    EXPECT_TRUE(stored[1].name == remark && stored[1].remark == name);
}

// A name or remark longer than a workbook cell and the payee editor hold
// (32,767 characters, possible in a comma-separated file) is refused with its
// row and field, never cut; the longest that fits is stored whole.
TEST_F(ImportWindow, TextsLongerThanACellHoldsAreRefusedPerRow) {
    const std::u16string longest(xlsMaxTextChars, u'名'), tooLong(xlsMaxTextChars + 1, u'名');
    const TextRows sheet = {
        {u"1", tooLong},
        {u"2", u"李小龍", tooLong},
        {u"3", longest, longest},
    };
    const QString file = path(QStringLiteral("long.csv"));
    ASSERT_EQ(writeCsv(sheet, file.toStdString()), "");
    EXPECT_EQ(importFile(file, 3), (std::vector<QString>{QStringLiteral("第1行的收款人名稱太長, 最多 32767 字."),
                                                         QStringLiteral("第2行的備註太長, 最多 32767 字."),
                                                         QStringLiteral("資料已成功輸入.")}));
    const std::vector<Payee> stored = storedPayees();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, u"3");
    EXPECT_TRUE(stored[0].name == longest && stored[0].remark == longest) << "stored whole";
}

// A workbook of another program: numbers typed as numbers and as texts,
// Chinese names, and an empty row that ends the payees.
TEST_F(ImportWindow, WorkbookWrittenByAnotherProgram) {
    const QString file = path(QStringLiteral("xlwt.xls"));
    const char* program = R"(
import sys, xlwt
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("收款人")
rows = [(1001, "陳大文", "", 1250.5), ("1002", "李小龍", "備註", "2,000"), ("A-3", "黃飛鴻", None, 3)]
for r, row in enumerate(rows):
    for c, value in enumerate(row):
        if value is not None:
            sheet.write(r, c, value)
sheet.write(4, 0, 1005)
sheet.write(4, 1, "空行之後")
book.add_sheet("第二頁").write(0, 0, 9999)
book.save(sys.argv[1])
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(program), file});
    ASSERT_TRUE(python.waitForFinished(60'000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    EXPECT_EQ(importFile(file, 1), std::vector<QString>{QStringLiteral("資料已成功輸入.")});
    const std::vector<Payee> expected = {
        {u"1001", u"陳大文", u"", u"貨款", 1250.5, 0, 0, 1},
        {u"1002", u"李小龍", u"備註", u"貨款", 2000, 0, 0, 1},
        {u"A-3", u"黃飛鴻", u"", u"貨款", 3, 0, 0, 1},
    };
    EXPECT_EQ(storedPayees(), expected);
}

// Rows refused one by one, with their row number; the others stored.
TEST_F(ImportWindow, NumbersTheCodePageCannotHoldOrTooLongAreRefusedPerRow) {
    PayeeImportDefaults defaults;
    defaults.category = NamedRows<CustomerCategory>::refAt(0);
    const std::u16string longest(payeeNumberMaxBytes, u'9');
    const TextRows rows = {
        {u"1", u"甲"},      {u"2\U0001F600", u"表情"}, {longest + u"9", u"太長"},
        {longest, u"最長"}, {u"é", u"外文"},           {u"5", u"乙", u"", u"x"},
    };
    const PayeeImportResult result = importPayees(rows, defaults);
    EXPECT_TRUE(result.outcome.done());
    EXPECT_EQ(result.stored, 2u);
    std::vector<std::pair<size_t, std::u16string>> refused;
    for (const RefusedRow& r : result.refused) refused.emplace_back(r.sheetRow, r.message);
    const std::vector<std::pair<size_t, std::u16string>> expected = {
        {2, u"第2行的編號有不能儲存的字."},
        {3, u"第3行的編號太長."},
        {5, u"第5行的編號有不能儲存的字."},
        {6, u"x金額錯誤."},
    };
    EXPECT_EQ(refused, expected);
    const std::vector<Payee> stored = storedPayees();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].id, u"1");
    EXPECT_EQ(stored[1].id, longest);
}

// An amount with more decimals than cents is kept rounded to the cent, as the
// payee editor keeps it; an empty one is no amount; one no cheque could carry
// in any form is refused with its row.
TEST_F(ImportWindow, AmountsAreKeptRoundedToTheCent) {
    PayeeImportDefaults defaults;
    defaults.category = NamedRows<CustomerCategory>::refAt(0);
    const TextRows rows = {
        {u"1", u"甲", u"", u"12.345"}, {u"2", u"乙", u"", u"-0.005"}, {u"3", u"丙", u"", u" 1,000.5 "},
        {u"4", u"丁", u"", u""},       {u"5", u"戊", u"", u"1e20"},   {u"6", u"己", u"", u"１２"},
    };
    const PayeeImportResult result = importPayees(rows, defaults);
    EXPECT_TRUE(result.outcome.done());
    std::vector<std::pair<size_t, std::u16string>> refused;
    for (const RefusedRow& r : result.refused) refused.emplace_back(r.sheetRow, r.message);
    const std::vector<std::pair<size_t, std::u16string>> expected = {{5, u"1e20金額錯誤."}, {6, u"１２金額錯誤."}};
    EXPECT_EQ(refused, expected);
    std::vector<double> amounts;
    for (const Payee& p : storedPayees()) amounts.push_back(p.amount);
    EXPECT_EQ(amounts, (std::vector<double>{12.35, -0.01, 1000.5, 0}));
}

// The payee list's own export imports as the payees it lists: its title row,
// as the list shows it, is left out and the number, name, remark and amount
// are read from their columns; refused rows keep their sheet row numbers. A
// first row that is not the titles as shown leaves the sheet read as A to D.
TEST_F(ImportWindow, ThePayeeListsExportImportsAsItsPayees) {
    const std::vector<std::u16string> titles(std::begin(payeeListTitles), std::end(payeeListTitles));
    const TextRows exported = {
        titles,
        {u"供應商", u"10002", u"MARY WONG", u"", u"匯豐", u"水電", u"88.00"},
        {u"供應商", u"10001", u"陳大文", u"月結", u"", u"水電", u"1,234.50"},
        {u"員工", u"2\U0001F600", u"表情", u"", u"", u"", u"1.00"},
    };
    PayeeImportDefaults defaults;
    defaults.category = NamedRows<CustomerCategory>::refAt(1);
    const PayeeSheet sheet = payeeSheetOf(exported, titles);
    EXPECT_EQ(importedRowCount(exported, sheet), 3u);
    const PayeeImportResult result = importPayees(exported, defaults, {}, sheet);
    EXPECT_TRUE(result.outcome.done());
    EXPECT_EQ(result.stored, 2u);
    ASSERT_EQ(result.refused.size(), 1u);
    EXPECT_EQ(result.refused[0].message, u"第4行的編號有不能儲存的字.");
    const std::vector<Payee> expected = {
        {u"10002", u"MARY WONG", u"", u"", 88, 1, -1, -1},
        {u"10001", u"陳大文", u"月結", u"", 1234.5, 1, -1, -1},
    };
    EXPECT_EQ(storedPayees(), expected);

    std::vector<std::u16string> translated = titles;
    translated[1] = u"No.";
    EXPECT_EQ(payeeSheetOf(exported, translated).firstRow, 0u) << "titles not as the list shows them";
    TextRows shownTranslated = exported;
    shownTranslated[0] = translated;
    EXPECT_EQ(payeeSheetOf(shownTranslated, translated).amount, 6u);
    EXPECT_EQ(payeeSheetOf({{u"編號", u"名稱", u"備註", u"金額"}}, titles).number, 0u) << "a heading of the user's own";
}

// Nothing of a file is stored when the import stops part way; the progress
// hears of every step up to the whole.
TEST_F(ImportWindow, StoppedImportStoresNothing) {
    PayeeImportDefaults defaults;
    TextRows rows;
    for (int i = 0; i < 1500; ++i) rows.push_back({u"P" + QString::number(i).toStdU16String(), u"名"});
    std::vector<size_t> heard;
    PayeeImportResult result = importPayees(rows, defaults, [&](size_t done, size_t total) {
        EXPECT_EQ(total, 1500u);
        heard.push_back(done);
        return done < 1000;
    });
    EXPECT_EQ(result.stored, 0u);
    EXPECT_FALSE(result.outcome.done());
    EXPECT_EQ(result.rowsRead, 1001u);
    EXPECT_TRUE(storedPayees().empty());
    EXPECT_EQ(heard.back(), 1000u);

    heard.clear();
    result = importPayees(rows, defaults, [&](size_t done, size_t) {
        heard.push_back(done);
        return true;
    });
    EXPECT_EQ(result.stored, 1500u);
    EXPECT_EQ(heard.back(), 1500u);
    EXPECT_EQ(storedPayees().size(), 1500u);
}

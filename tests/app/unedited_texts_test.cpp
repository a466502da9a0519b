// A save never changes a text the user did not edit. Every editor that loads
// a stored text (the payee editor, the record editor, the expense preset and
// a category's new name) gives it back as it was stored while its box is
// not edited: one longer than the box holds (32,767 characters), which it
// tells when it opens, and one the box shows otherwise (a remark's line
// breaks). A box the user edits saves what it shows.
#include "app/customer_list_form.h"

#include "cheques/customer_form.h"
#include "expenses/category_book.h"
#include "expenses/expense_list_form.h"
#include "register/cheque_hk_report_form.h"
#include "store/cheque_layout.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/records.h"
#include "tests/support/message_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "ui/yes_no_form.h"
#include "widgets/glyph_button.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QAction>
#include <QLabel>

#include <functional>
#include <string>

namespace {

const std::u16string longName(40000, u'名');
const std::u16string longDescription(40000, u'摘');
const std::u16string brokenRemark = u"第一行\r\n第二行\r第三行";
const std::string longNumber(40000, 'A');

QString toldCut(const char* field, int length) {
    return QStringLiteral("%1太長 (%2 字), 這裡只顯示前 32767 字. 不更改它, 儲存時會保留全文.")
        .arg(QString::fromUtf8(field))
        .arg(length);
}

class UneditedTexts : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
        ASSERT_TRUE(ExpenseCategories::add(u"水電").done());
        ASSERT_TRUE(PayeeCategories::add(u"供應商").done());
    }
    // Runs the action, answering the windows it opens: a message is noted
    // (and closed), the editor or the input window gets `inEditor`.
    void run(const std::function<void()>& action, const std::function<void(QDialog&)>& inEditor) {
        for (int windows = 0; windows < 4; ++windows)
            ModalSeam::answer([this, inEditor](QDialog& w) {
                if (const auto* message = qobject_cast<TYesNoForm*>(&w)) {
                    told << message->msg->text();
                    pressKey(w, Qt::Key_Escape);
                    return;
                }
                inEditor(w);
            });
        action();
        EXPECT_EQ(ModalSeam::unanswered(), 0);
        ModalSeam::reset();  // the answers no window took
    }
    // Reads the one payee's texts into kept.
    void readPayee() {
        korvexCursor<Customer> payees;
        EXPECT_EQ(payees.selectAll(), 1);
        kept.assign(*payees.get());
        theDatabase.commit();
    }

    // A payee's texts read back, kept past the read's end.
    struct Kept {
        std::string id;
        std::u16string name, remark, description;
        void assign(const Customer& p) {
            id = p.id != nullptr ? p.id : "";
            name = wideText(p.name);
            remark = wideText(p.remark);
            description = wideText(p.description);
        }
    } kept;

    TestDatabase db;
    QStringList told;
    korvexBuffer narrow;
    korvexWBuffer wide;
};

// F3 in the payee list, F4 at once: the name and the description longer than
// their boxes, told as the editor opens, and the remark with its line breaks
// are stored as they were. Then the name edited: what the box shows is saved.
TEST_F(UneditedTexts, PayeeEditor) {
    Customer payee;
    payee.id = narrow.store("10001");
    payee.name = wide.store(longName);
    payee.remark = wide.store(brokenRemark);
    payee.description = wide.store(longDescription);
    payee.category = NamedRows<CustomerCategory>::refAt(0);
    payee.expenseCategory = NamedRows<ExpenseCategory>::refAt(0);
    insertRecord(theDatabase, payee);
    theDatabase.commit();
    TCustomerListForm list(nullptr);
    list.refreshList();
    list.grid->setRowSelected(1, true);

    run([&] { list.updateAction->trigger(); }, [](QDialog& editor) { pressKey(editor, Qt::Key_F4); });
    EXPECT_EQ(told, (QStringList{toldCut("收款人名稱", 40000), toldCut("支出摘要", 40000)}));
    readPayee();
    EXPECT_EQ(kept.id, "10001");
    EXPECT_TRUE(kept.name == longName) << kept.name.size() << " characters stored";
    EXPECT_TRUE(kept.remark == brokenRemark);
    EXPECT_TRUE(kept.description == longDescription) << kept.description.size() << " characters stored";

    run([&] { list.updateAction->trigger(); },
        [](QDialog& w) {
            static_cast<TCustomerForm&>(w).name->setFocus();
            pressKey(w, Qt::Key_End);
            pressKey(w, Qt::Key_Backspace);
            pressKey(w, Qt::Key_F4);
        });
    readPayee();
    EXPECT_TRUE(kept.name == std::u16string(32766, u'名')) << kept.name.size() << " characters stored";
    EXPECT_TRUE(kept.description == longDescription) << "not edited";
}

// F3 in the cheque report, F4 at once: the cheque number and the description
// longer than their boxes are told and stored as they were.
TEST_F(UneditedTexts, RecordEditor) {
    ChequeHKSetup layout;
    layout.name = "HSBC";
    ChequeHKRecord record;
    record.transDate = dbDateTime::current();
    record.chequeNo = narrow.store(longNumber);
    record.customerName = u"陳大文";
    record.description = wide.store(longDescription);
    record.amount = 100;
    record.setup = insertRecord(theDatabase, layout);
    record.category = NamedRows<ExpenseCategory>::refAt(0);
    insertRecord(theDatabase, record);
    theDatabase.commit();

    TChequeHKReportForm report(nullptr);
    report.queryActionExecute();
    ModalSeam::answer([&](QDialog& w) {
        run([&] { pressKey(w, Qt::Key_F3); }, [](QDialog& editor) { pressKey(editor, Qt::Key_F4); });
        pressKey(w, Qt::Key_Escape);
    });
    report.showModal();
    EXPECT_EQ(told, (QStringList{toldCut("支票編號", 40000), toldCut("摘要", 40000)}));
    korvexCursor<ChequeHKRecord> records;
    ASSERT_EQ(records.selectAll(), 1);
    EXPECT_TRUE(std::string(records.get()->chequeNo) == longNumber);
    EXPECT_TRUE(wideText(records.get()->description) == longDescription);
    theDatabase.commit();
}

// F3 in the expense presets, F4 at once: the description is told and stored
// as it was.
TEST_F(UneditedTexts, ExpensePreset) {
    Expense preset;
    preset.category = NamedRows<ExpenseCategory>::refAt(0);
    preset.description = wide.store(longDescription);
    insertRecord(theDatabase, preset);
    theDatabase.commit();

    TExpenseListForm presets(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        presets.grid->setRowSelected(1, true);
        run([&] { pressKey(w, Qt::Key_F3); }, [](QDialog& editor) { pressKey(editor, Qt::Key_F4); });
        pressKey(w, Qt::Key_Escape);
    });
    presets.showModal();
    EXPECT_EQ(told, QStringList{toldCut("摘要", 40000)});
    korvexCursor<Expense> stored;
    ASSERT_EQ(stored.selectAll(), 1);
    EXPECT_TRUE(wideText(stored.get()->description) == longDescription);
    theDatabase.commit();
}

// 更改 of a payee category in the payee editor, Enter at once: the name is
// told and stays as it was.
TEST_F(UneditedTexts, CategoryName) {
    {
        korvexCursor<CustomerCategory> categories(cursorForUpdate);
        ASSERT_EQ(categories.selectAll(), 1);
        categories.get()->name = longNumber.c_str();
        categories.update();
        theDatabase.commit();
    }
    TCustomerForm editor(nullptr);
    ModalSeam::answer([&](QDialog& w) {
        run([&] { editor.EditBtn->click(); }, [](QDialog& input) { pressKey(input, Qt::Key_Return); });
        pressKey(w, Qt::Key_Escape);
    });
    editor.showModal();
    EXPECT_EQ(told, QStringList{toldCut("文字", 40000)});
    EXPECT_FALSE(editor.categoriesChanged);
    EXPECT_TRUE(PayeeCategories::names() ==
                std::vector<std::u16string>{std::u16string(longNumber.begin(), longNumber.end())});
}

}  // namespace

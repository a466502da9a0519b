// The payee editor, the preset list and the preset window as a user drives
// them: keys and clicks on the real widgets, every message and question
// answered through the modal seam.
#include "cheques/customer_form.h"
#include "expenses/expense_form.h"
#include "expenses/expense_list_form.h"

#include "expenses/category_book.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "tests/support/help_answer.h"
#include "tests/support/message_answer.h"
#include "tests/support/test_database.h"
#include "tests/support/window_test.h"
#include "ui/input_form.h"
#include "ui/yes_no_form.h"
#include "widgets/action_list.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <functional>

namespace {

using Answer = std::function<void(QDialog&)>;

// Types a name into the input window and confirms it.
Answer typeName(const QString& name) {
    // The name is captured by value because the answer runs later, when the caller's string may be
    // gone. The cast is unchecked, so this answer must be queued where the next window to open is
    // the input window.
    return [name](QDialog& w) {
        static_cast<TInputForm&>(w).inputText->setText(name);
        pressKey(w, Qt::Key_F4);
    };
}

// GoogleTest builds a new fixture for each test, so every test gets its own TestDatabase and adds
// the categories it needs itself.
class EditorWindows : public WindowTest {
protected:
    // Answers queued, then the window shown modally until they ran out.
    template <class Form>
    int run(Form& form, std::vector<Answer> inside) {
        // The whole list becomes one answer of the seam and runs in order on the same window. The
        // last entry has to close that window, which the tests here do with Escape. Windows opened
        // on the way need answers of their own, queued just before the key or click that opens
        // them.
        ModalSeam::answer([inside](QDialog& w) {
            for (const Answer& a : inside) a(w);
        });
        return form.showModal();
    }
    // The preset is tied to the last category in names(), which relies on a new one being added at
    // the end: the first call on an empty list uses refAt(0), the second refAt(1). A failed ASSERT
    // leaves this helper but not the calling test.
    void addExpenseCategoryWithPreset(const char16_t* category, const char16_t* description) {
        ASSERT_TRUE(ExpenseCategories::add(category).done());
        Expense e;
        e.category = ExpenseCategories::refAt(int(ExpenseCategories::names().size()) - 1);
        e.description = description;
        insertRecord(theDatabase, e);
        theDatabase.commit();
    }
    TestDatabase db;
};

// A category added inside the editor is stored at once, so cancelling the payee does not take it
// back.
TEST_F(EditorWindows, PayeeEditorWithNoCategoriesAsksForOneAndKeepsItAfterCancel) {
    TCustomerForm form(nullptr);
    EXPECT_EQ(form.category->count(), 0);
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer(expectInfo(QStringLiteral("請選擇類別")));
        pressKey(w, Qt::Key_F4);
        // The refused F4 leaves the window open with the focus on the box to fill, so the test can
        // go on in the same window.
        EXPECT_EQ(w.focusWidget(), form.category);
        ModalSeam::answer(typeName(QStringLiteral("供應商")));
        form.AddBtn->click();
        EXPECT_EQ(form.category->currentText(), QStringLiteral("供應商"));
        pressKey(w, Qt::Key_Escape);
    });
    EXPECT_EQ(form.showModal(), mrCancel);
    // Set although the result is mrCancel: a caller that looked at the result alone would miss the
    // new category.
    EXPECT_TRUE(form.categoriesChanged);
    EXPECT_EQ(PayeeCategories::names(), std::vector<std::u16string>{u"供應商"});
}

TEST_F(EditorWindows, PayeeEditorChecksFieldsInOrderAndFocusesTheFailingOne) {
    ASSERT_TRUE(PayeeCategories::add(u"供應商").done());
    addExpenseCategoryWithPreset(u"水電", u"電費");
    struct Case {
        const char* name;
        const char* id;
        const char* amount;
        const char* message;
        const char* focus;
    };
    // A null message means that F4 must save. Blanks are refused as a number but accepted as a
    // name, and "1,000" fails for its separator where "1000" passes.
    const Case cases[] = {
        {"", "A1", "0", "名稱錯誤", "name"},
        {"陳大文", "   ", "0", "編號錯誤", "id"},
        {"陳大文", "A1", "1,000", "金額錯誤", "amount"},
        {"陳大文", "A1", "-5", "金額錯誤", "amount"},  // refused as a cheque refuses it
        {"   ", "A1", "1000", nullptr, nullptr},       // blanks are a name
    };
    for (const Case& c : cases) {
        TCustomerForm form(nullptr);
        // Chosen beforehand, or the last case would be stopped by the question for an expense
        // category.
        form.expenseCategoryRef = ExpenseCategories::refAt(0);
        form.name->setText(QString::fromUtf8(c.name));
        form.id->setText(QString::fromUtf8(c.id));
        form.amount->setText(QString::fromUtf8(c.amount));
        QString focused;
        // No Escape follows the F4: after a refusal the window is still up when the answer ends,
        // and showModal is expected to give mrCancel.
        ModalSeam::answer([&](QDialog& w) {
            if (c.message != nullptr) ModalSeam::answer(expectInfo(QString::fromUtf8(c.message)));
            pressKey(w, Qt::Key_F4);
            // Read while the window is still shown, and kept as an object name to compare after
            // showModal has returned.
            if (w.focusWidget() != nullptr) focused = w.focusWidget()->objectName();
        });
        const int result = form.showModal();
        EXPECT_EQ(result, c.message == nullptr ? mrOk : mrCancel) << c.amount;
        if (c.focus != nullptr) {
            EXPECT_EQ(focused, QString::fromLatin1(c.focus)) << c.amount;
        }
    }
}

// By keys: Tab leaves the remark (Enter starts a new line in it), the
// read-only expense category box keeps its silver, and the preset picker
// opens on its first preset, arrows choose, Enter picks.
TEST_F(EditorWindows, PayeeEditorAndPresetPickerByKeys) {
    ASSERT_TRUE(PayeeCategories::add(u"供應商").done());
    addExpenseCategoryWithPreset(u"水電", u"電費");
    addExpenseCategoryWithPreset(u"雜項", u"文具");
    TCustomerForm form(nullptr);
    // Taken before the window is shown, to compare with the colour after the focus has come and
    // gone.
    const QColor silver = form.expenseCategory->palette().color(QPalette::Base);
    ModalSeam::answer([&](QDialog& w) {
        form.remark->setFocus();
        QTest::keyClicks(form.remark, QStringLiteral("ab"));
        pressKey(w, Qt::Key_Return);
        QTest::keyClicks(form.remark, QStringLiteral("c"));
        // The text compared below also proves that Tab put no tab character into the remark: "ab",
        // Enter and "c" give exactly "ab\nc".
        pressKey(w, Qt::Key_Tab);
        EXPECT_NE(w.focusWidget(), form.remark);
        EXPECT_EQ(form.remark->toPlainText(), QStringLiteral("ab\nc"));

        form.expenseCategory->setFocus();
        pressKey(w, Qt::Key_Tab);
        EXPECT_EQ(w.focusWidget(), form.selectExpenseCategory);
        EXPECT_EQ(form.expenseCategory->palette().color(QPalette::Base), silver);
        // Queued before the Return that presses the button, since the picker opens during that key
        // press. Row 0 is the title row, so the picker starts on row 1 (水電), and Down moves to row
        // 2 (雜項, 文具).
        ModalSeam::answer([](QDialog& list) {
            auto& picker = static_cast<TExpenseListForm&>(list);
            EXPECT_EQ(list.focusWidget(), picker.grid);
            EXPECT_EQ(picker.grid->selectedRows(), std::vector<int>{1});
            pressKey(list, Qt::Key_Down);
            pressKey(list, Qt::Key_Return);
        });
        pressKey(w, Qt::Key_Return);  // presses 選擇類別
        EXPECT_EQ(form.expenseCategory->text(), QStringLiteral("雜項"));
        EXPECT_EQ(form.description->text(), QStringLiteral("文具"));
        pressKey(w, Qt::Key_Escape);
    });
    form.showModal();
    EXPECT_EQ(ModalSeam::leftOpen(), 0);
}

// Name, number and payee category are filled in, so the missing expense category is what stops F4.
// The focus is expected on the button that opens the picker, since the box itself is read-only.
TEST_F(EditorWindows, PayeeEditorWithoutExpenseCategoryPointsAtThePicker) {
    ASSERT_TRUE(PayeeCategories::add(u"供應商").done());
    TCustomerForm form(nullptr);
    form.name->setText(QStringLiteral("陳大文"));
    form.id->setText(QStringLiteral("A1"));
    QString focused;
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer(expectInfo(QStringLiteral("請選擇支出類別")));
        pressKey(w, Qt::Key_F4);
        focused = w.focusWidget() ? w.focusWidget()->objectName() : QString();
    });
    EXPECT_EQ(form.showModal(), mrCancel);
    EXPECT_EQ(focused, QStringLiteral("selectExpenseCategory"));
}

// Goes the whole way: widgets to record, record to database, and back into a second editor. The
// second form is new, so what it shows can come only from the stored record.
TEST_F(EditorWindows, PayeeEditorPicksPresetAndRoundTripsAPayee) {
    ASSERT_TRUE(PayeeCategories::add(u"供應商").done());
    ASSERT_TRUE(PayeeCategories::add(u"員工").done());
    addExpenseCategoryWithPreset(u"水電", u"電費");
    addExpenseCategoryWithPreset(u"雜項", u"文具");

    TCustomerForm form(nullptr);
    form.category->setCurrentIndex(1);
    // Typed key by key and not set as text, so that the field's handling of input takes part:
    // "a12" becomes "A12".
    QTest::keyClicks(form.id, QStringLiteral("a12"));
    EXPECT_EQ(form.id->text(), QStringLiteral("A12"));  // letters forced to upper case
    // U+E080 lies in Unicode's private use area; it has to come back unchanged from the database.
    form.name->setText(QStringLiteral("陳大文\uE080"));
    form.remark->setPlainText(QStringLiteral("第一行\n第二行"));
    form.amount->setText(QStringLiteral("1234.5"));
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer([](QDialog& list) {
            auto& picker = static_cast<TExpenseListForm&>(list);
            // The title row and two presets.
            EXPECT_EQ(picker.grid->rowCount(), 3);
            picker.grid->clearRowSelection();  // as a click on another row does
            picker.grid->setRowSelected(2, true);
            // Calls the handler of the double click directly; it acts on the selected row, here
            // row 2.
            picker.gridDblClick();
        });
        form.selectExpenseCategory->click();
        EXPECT_EQ(form.expenseCategory->text(), QStringLiteral("雜項"));
        EXPECT_EQ(form.description->text(), QStringLiteral("文具"));
        pressKey(w, Qt::Key_F4);
    });
    ASSERT_EQ(form.showModal(), mrOk);
    Customer payee;
    // The editor fills the record after its window has closed; inserting and committing are left
    // to the caller.
    ASSERT_TRUE(form.saveToCustomer(payee));
    insertRecord(theDatabase, payee);
    theDatabase.commit();

    korvexCursor<Customer> stored;
    ASSERT_EQ(stored.selectAll(), 1);
    TCustomerForm again(nullptr);
    again.loadFromCustomer(*stored.get());
    EXPECT_EQ(again.category->currentText(), QStringLiteral("員工"));
    EXPECT_EQ(again.id->text(), QStringLiteral("A12"));
    EXPECT_EQ(again.name->text(), QStringLiteral("陳大文\uE080"));
    EXPECT_EQ(again.remark->toPlainText(), QStringLiteral("第一行\n第二行"));
    // The amount typed as 1234.5 comes back with two decimals.
    EXPECT_EQ(again.amount->text(), QStringLiteral("1234.50"));
    EXPECT_EQ(again.expenseCategory->text(), QStringLiteral("雜項"));
    EXPECT_EQ(again.description->text(), QStringLiteral("文具"));
    EXPECT_EQ(again.expenseCategoryRef, ExpenseCategories::refAt(1));
    EXPECT_EQ(again.cheque->currentIndex(), -1);  // no layouts at all
}

TEST_F(EditorWindows, PayeeEditorCategoryButtons) {
    ASSERT_TRUE(PayeeCategories::add(u"供應商").done());
    ASSERT_TRUE(PayeeCategories::add(u"員工").done());
    // This payee makes 供應商 (index 0) a used category, while 員工 (index 1) stays unused; the
    // deletions below depend on that difference.
    Customer user;
    user.id = "1";
    user.category = PayeeCategories::refAt(0);
    insertRecord(theDatabase, user);
    theDatabase.commit();

    TCustomerForm form(nullptr);
    run(form, {[&](QDialog& w) {
            // A name with a quote is refused and changes nothing.
            ModalSeam::answer(typeName(QStringLiteral("O'Neil")));
            // Answers are taken in the order they were queued: first the input window, then the
            // message about the quote.
            ModalSeam::answer(expectInfo(QStringLiteral("不能輸入'字.")));
            form.AddBtn->click();
            EXPECT_EQ(form.category->count(), 2);
            // Renaming to its own name is stored without a question.
            form.category->setCurrentIndex(1);
            ModalSeam::answer(typeName(QStringLiteral("員工")));
            form.EditBtn->click();
            EXPECT_EQ(form.category->currentIndex(), 1);
            // The used category is refused and the list stays as it was.
            form.category->setCurrentIndex(0);
            // The question comes first and the refusal after the yes, so two answers are queued.
            ModalSeam::answer(pressing(Qt::Key_Y));
            ModalSeam::answer(expectInfo(QStringLiteral("還有收款人使用這類別, 不能刪除.")));
            form.DelBtn->click();
            EXPECT_EQ(form.category->count(), 2);
            EXPECT_EQ(form.category->currentIndex(), 0);
            // No still refills and selects the first.
            form.category->setCurrentIndex(1);
            // The box was set to index 1 just before, so the return to 0 shows that the list was
            // filled again even though nothing was deleted.
            ModalSeam::answer(pressing(Qt::Key_N));
            form.DelBtn->click();
            EXPECT_EQ(form.category->currentIndex(), 0);
            // The unused one goes.
            form.category->setCurrentIndex(1);
            ModalSeam::answer(pressing(Qt::Key_Y));
            form.DelBtn->click();
            EXPECT_EQ(form.category->count(), 1);
            pressKey(w, Qt::Key_Escape);
        }});
    EXPECT_TRUE(form.categoriesChanged);
    EXPECT_EQ(PayeeCategories::names(), std::vector<std::u16string>{u"供應商"});
}

// One long session in a single list window. Each step builds on the rows, the filter and the
// selection left by the one before, so the steps can't be moved around.
TEST_F(EditorWindows, PresetListManagesPresetsAndFilters) {
    TExpenseListForm list(nullptr);
    EXPECT_EQ(list.category->itemText(0), QStringLiteral("所有"));
    run(list, {[&](QDialog& w) {
            EXPECT_EQ(list.grid->rowCount(), 1);  // only the title row
            // With no row selected, F3 gives a message and opens no editor.
            ModalSeam::answer(expectInfo(QStringLiteral("沒有選擇資料.")));
            pressKey(w, Qt::Key_F3);

            // F2: a preset under a new category, made in the preset window.
            ModalSeam::answer([](QDialog& e) {
                auto& editor = static_cast<TExpenseForm&>(e);
                // The preset window checks the category before the description: F4 on an empty
                // window asks for the category, and once 水電 is added, the next F4 asks for the
                // description.
                ModalSeam::answer(expectInfo(QStringLiteral("請選擇類別, 或按[加入]鈕加入")));
                pressKey(e, Qt::Key_F4);
                ModalSeam::answer(typeName(QStringLiteral("水電")));
                editor.AddBtn->click();
                ModalSeam::answer(expectInfo(QStringLiteral("請輸入摘要")));
                pressKey(e, Qt::Key_F4);
                EXPECT_EQ(e.focusWidget(), editor.description);
                editor.description->setText(QStringLiteral("電費 10%"));
                pressKey(e, Qt::Key_F4);
            });
            pressKey(w, Qt::Key_F2);
            // After saving, the list's filter moves to the category of the new preset.
            EXPECT_EQ(list.category->currentText(), QStringLiteral("水電"));
            ASSERT_EQ(list.grid->rowCount(), 2);
            EXPECT_EQ(list.grid->cell(2, 1), QStringLiteral("電費 10%"));

            ModalSeam::answer([](QDialog& e) {
                auto& editor = static_cast<TExpenseForm&>(e);
                ModalSeam::answer(typeName(QStringLiteral("雜項")));
                editor.AddBtn->click();
                editor.description->setText(QStringLiteral("文具"));
                pressKey(e, Qt::Key_F4);
            });
            pressKey(w, Qt::Key_F2);
            EXPECT_EQ(list.category->currentText(), QStringLiteral("雜項"));
            // Two presets exist now, but the filter stands on 雜項: the title row and one preset.
            EXPECT_EQ(list.grid->rowCount(), 2);

            // "所有", then a search anywhere in the description, by Enter.
            list.category->setCurrentIndex(0);
            EXPECT_EQ(list.grid->rowCount(), 3);
            list.description->setFocus();
            // "10%" is the end of "電費 10%", so the match can't be tied to the start of the text.
            // The rows go from 3 to 2, and the search box is emptied afterwards.
            QTest::keyClicks(list.description, QStringLiteral("10%"));
            pressKey(w, Qt::Key_Return);
            EXPECT_EQ(list.grid->rowCount(), 2);
            EXPECT_TRUE(list.description->text().isEmpty());

            // F3 changes the chosen preset.
            list.grid->setRowSelected(1, true);
            ModalSeam::answer([](QDialog& e) {
                auto& editor = static_cast<TExpenseForm&>(e);
                EXPECT_EQ(editor.category->currentText(), QStringLiteral("水電"));
                EXPECT_EQ(editor.description->text(), QStringLiteral("電費 10%"));
                editor.description->setText(QStringLiteral("電費"));
                pressKey(e, Qt::Key_F4);
            });
            pressKey(w, Qt::Key_F3);
            // The new text no longer contains "10%", yet its row is listed, so the earlier search
            // is not applied again after the edit.
            ASSERT_EQ(list.grid->rowCount(), 2);
            EXPECT_EQ(list.grid->cell(2, 1), QStringLiteral("電費"));

            // F4 asks, then deletes.
            list.grid->setRowSelected(1, true);
            ModalSeam::answer(pressing(Qt::Key_Y));
            pressKey(w, Qt::Key_F4);
            // Just the title row is left in the list, although the 文具 preset still exists; the
            // count after the window closes confirms that one record remains.
            EXPECT_EQ(list.grid->rowCount(), 1);

            pressKey(w, Qt::Key_F1);  // no help page: no window (the strict seam counts one)
            pressKey(w, Qt::Key_Escape);
        }});
    korvexCursor<Expense> presets;
    EXPECT_EQ(presets.selectAll(), 1);
}

TEST_F(EditorWindows, PresetCategoryUsedByAChequeOnlyIsNotDeleted) {
    addExpenseCategoryWithPreset(u"水電", u"電費");
    // Added without a preset, so the cheque record below is the one thing that uses this category,
    // and the refusal has to come from looking at cheques.
    ASSERT_TRUE(ExpenseCategories::add(u"支票用").done());
    ChequeHKRecord cheque;
    cheque.category = ExpenseCategories::refAt(1);
    insertRecord(theDatabase, cheque);
    theDatabase.commit();

    TExpenseForm editor(nullptr);
    run(editor, {[&](QDialog& w) {
            // Index 1 is the second category, the same as refAt(1): unlike the list window, this
            // box has no entry for "所有" in front.
            editor.category->setCurrentIndex(1);
            ModalSeam::answer(pressing(Qt::Key_Y));
            ModalSeam::answer(expectInfo(QStringLiteral("還有支票使用這類別, 不能刪除.")));
            editor.DelBtn->click();
            EXPECT_EQ(editor.category->count(), 2);
            pressKey(w, Qt::Key_Escape);
        }});
    EXPECT_EQ(ExpenseCategories::names().size(), 2u);
}

TEST_F(EditorWindows, SelectionModeIgnoresCommandKeysAndEscCancels) {
    addExpenseCategoryWithPreset(u"水電", u"電費");
    // Queued first, because pickExpensePreset further down opens the window and does not return
    // until it is closed.
    ModalSeam::answer([](QDialog& w) {
        auto& list = static_cast<TExpenseListForm&>(w);
        EXPECT_TRUE(list.selectionMode());
        // A row is selected so that F3 and F4 would have something to work on; without it their
        // silence would prove little.
        list.grid->setRowSelected(1, true);
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4}) pressKey(w, key);  // no window opens
        list.grid->clearRowSelection();
        list.gridDblClick();  // no data row chosen: nothing
        EXPECT_TRUE(list.isVisible());
        pressKey(w, Qt::Key_Escape);
    });
    // Escape gives an empty optional, which tells a caller that nothing was picked.
    EXPECT_FALSE(pickExpensePreset(nullptr).has_value());
    korvexCursor<Expense> presets;
    // The preset is still stored, so F4 deleted nothing in this mode.
    EXPECT_EQ(presets.selectAll(), 1);
}

TEST_F(EditorWindows, HelpShowsThePageOnlyWhenItExists) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(theDatabase.dataPath("help"))));
    // The payee editor looks for insert.htm and the preset window for expense.htm; creating just
    // the first covers both cases in one test.
    QFile page(QString::fromStdString(theDatabase.dataPath("help/insert.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>T</title></head><body><h1>Payee help</h1></body></html>");
    // Closed before any window opens, so that the text is written out of the file's buffer and can
    // be read.
    page.close();
    ShownHelp shown;
    TCustomerForm payee(nullptr);
    run(payee, {[&](QDialog& w) {
            ModalSeam::answer(readingHelp(shown));
            pressKey(w, Qt::Key_F1);
            pressKey(w, Qt::Key_Escape);
        }});
    TExpenseForm preset(nullptr);
    run(preset, {pressing(Qt::Key_F1), pressing(Qt::Key_Escape)});  // expense.htm is missing: no window
    // One window for two presses of F1: the payee editor's page was shown, the preset window's was
    // not.
    EXPECT_EQ(shown.windows, 1);
    EXPECT_EQ(shown.files, QStringList{page.fileName()});
    // The text is the heading in the body; the page's title "T" is not part of it.
    EXPECT_EQ(shown.text, QStringLiteral("Payee help"));
}

}  // namespace

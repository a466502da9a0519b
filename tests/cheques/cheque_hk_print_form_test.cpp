/*
 * Tests TChequeHKPrintForm, from the labels a layout places to the cheque on paper and its record.
 * The first group of tests drives the form's fields and compares its labels; the second puts
 * layouts and presets in the database and, where a page is printed, needs the print queue running.
 * Message and dialog windows block their caller, so a test hands ModalSeam the answer before the
 * call that opens the window, and an answer may hand over the next one. A print is judged by the
 * message shown, the recorded numbers, the layout's next number and the PDF from the queue.
 */
#include "cheques/cheque_hk_print_form.h"

#include "cheques/cheque_recorder.h"
#include "engine/ansi_codec.h"
#include "expenses/category_book.h"
#include "expenses/expense_list_form.h"
#include "money/amount_words.h"
#include "platform/report_painter.h"
#include "store/database_failure.h"
#include "store/font_record.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "tests/cheques/cheque_printing.h"
#include "tests/support/file_moved_while_printing.h"
#include "tests/support/help_answer.h"
#include "widgets/glyph_button.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QImage>
#include <QPainter>
#include <QPrinterInfo>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

class ChequePrintWindow : public ChequePrintingTest {
protected:
    // Types key by key, so that the form reacts to each one as it does for a user; setText would
    // put the whole text in at once. The box is cleared first, since the keys add to what it
    // holds.
    void typeAmount(TChequeHKPrintForm& form, const QString& text) {
        form.chequeAmount->clear();
        QTest::keyClicks(form.chequeAmount, text);
    }
};

TEST_F(ChequePrintWindow, LayoutPutsEveryItemInPlace) {
    TChequeHKPrintForm form(nullptr);
    const ChequeLayoutView layout = sampleLayout();
    form.applyLayout(layout);
    // The labels must stand in the order of ChequeItem's values, because the loop below looks each
    // one up by its item.
    const PerItem<QLabel*> labels = {{form.payeeOnly, form.payee, form.dollar1, form.dollar2, form.amount, form.day,
                                      form.month, form.year, form.bearer}};
    for (ChequeItem item : chequeItems) {
        EXPECT_EQ(labels[item]->pos(), QPoint(layout.items[item].left, layout.items[item].top)) << int(item);
        EXPECT_EQ(labels[item]->parentWidget(), form.Panel1);
    }
    EXPECT_EQ(form.dollar2->font().pixelSize(), 20);
    EXPECT_EQ(form.dollar2->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(form.payee->width(), 400);
    EXPECT_EQ(form.dollar1->width(), 420);
    EXPECT_EQ(form.dollar2->width(), 420);
    EXPECT_EQ(form.chequeNo->text(), "17");
    EXPECT_EQ(form.leftMargin->text(), "12.50");
    EXPECT_EQ(form.topMargin->text(), "6.00");
    EXPECT_EQ(form.bearer->text(), "劃線 BEARER");
    EXPECT_TRUE(form.horizontalOrient->isChecked());
}

TEST_F(ChequePrintWindow, TypedAmountFillsFiguresAndWords) {
    TChequeHKPrintForm form(nullptr);
    form.applyLayout(sampleLayout());
    typeAmount(form, "1,234.5");
    EXPECT_EQ(form.amount->text(), "1,234.50");
    EXPECT_EQ(form.cheque().words(), chineseWords(Money::fromCents(123450), NumeralSet::HongKong));
    EXPECT_EQ(form.dollar2->text(), "");
    // The Hong Kong three is drawn with a character the font has.
    typeAmount(form, "3");
    // The words keep a private-use character for the three, which the label swaps for 叁, so words
    // and label are compared with different texts.
    EXPECT_EQ(form.cheque().words(), u"\uE080圓整");
    EXPECT_EQ(form.dollar1->text(), "叁圓整");

    // manYear also chooses the numerals: after the click the same amount is drawn with 參 in place
    // of 叁, without retyping.
    QTest::mouseClick(form.manYear, Qt::LeftButton);
    EXPECT_EQ(form.dollar1->text(), "參圓整");
    QTest::mouseClick(form.addStar, Qt::LeftButton);
    EXPECT_EQ(form.amount->text(), "**3.00**");
    QTest::mouseClick(form.englishDollar, Qt::LeftButton);
    EXPECT_EQ(form.dollar1->text(), "THREE ONLY");

    // While typing, the words follow each key; a text that does not read
    // empties the figures and words, never keeping the last amount that did.
    typeAmount(form, "12O");
    // The last character typed is the letter O, not a zero. "12" had filled the figures, so this
    // shows that they are emptied again.
    EXPECT_EQ(form.amount->text(), "");
    EXPECT_EQ(form.dollar1->text(), "金額錯誤.");
    EXPECT_EQ(form.dollar2->text(), "");
}

TEST_F(ChequePrintWindow, LongWordsGoOntoTheSecondLine) {
    TChequeHKPrintForm form(nullptr);
    ChequeLayoutView layout = sampleLayout();
    layout.chineseDollar = false;
    layout.dollar1Width = 660;  // to 20 pixels short of the form's right edge
    form.applyLayout(layout);
    typeAmount(form, "123456.78");
    EXPECT_EQ(form.cheque().wordLineCount(), 2);
    // The break falls at a blank, which neither line keeps: joined by one, the two labels give the
    // whole words again.
    EXPECT_EQ(form.dollar1->text() + " " + form.dollar2->text(), QString::fromStdU16String(form.cheque().words()));
    layout.dollar1Width = 300;
    // A new layout breaks the words of the amount already typed anew, and the count may pass the
    // two lines there are labels for.
    form.applyLayout(layout);
    EXPECT_GT(form.cheque().wordLineCount(), 2);
}

TEST_F(ChequePrintWindow, EnterWithABadAmountSaysSoAndKeepsTheFocus) {
    TChequeHKPrintForm form(nullptr);
    form.show();
    form.activateWindow();
    // The answer must be there before Return is pressed: the message holds up keyClick until F4
    // closes it.
    ModalSeam::answer([](QDialog& message) { pressKey(message, Qt::Key_F4); });
    form.chequeAmount->setFocus();
    typeAmount(form, "12O");
    QTest::keyClick(form.chequeAmount, Qt::Key_Return);
    EXPECT_EQ(form.chequeAmount->selectedText(), "12O");
    typeAmount(form, "120");
    QTest::keyClick(form.chequeAmount, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.description);
}

TEST_F(ChequePrintWindow, DateItems) {
    TChequeHKPrintForm form(nullptr);
    ChequeLayoutView layout = sampleLayout();
    layout.englishMonth = true;
    layout.manYear = true;
    form.applyLayout(layout);
    form.transDate->setDateTime(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    EXPECT_EQ(form.day->text(), "5");
    EXPECT_EQ(form.month->text(), "Mar");
    EXPECT_EQ(form.year->text(), "115");
    // The click turns the option off and the year is written anew although the date stays the
    // same: 115 was 2026 less 1911.
    QTest::mouseClick(form.manYear, Qt::LeftButton);
    EXPECT_EQ(form.year->text(), "2026");
}

TEST_F(ChequePrintWindow, CrossingAndBearerOptionsShowAndHideTheirItems) {
    TChequeHKPrintForm form(nullptr);
    // isVisible is true only for a child of a shown window; without this the checks for hidden
    // items would pass for nothing.
    form.show();
    QTest::mouseClick(form.printPayeeOnly, Qt::LeftButton);
    EXPECT_FALSE(form.payeeOnly->isVisible());
    QTest::mouseClick(form.printBearer, Qt::LeftButton);
    EXPECT_FALSE(form.bearer->isVisible());
    QTest::mouseClick(form.printPayeeOnly, Qt::LeftButton);
    EXPECT_TRUE(form.payeeOnly->isVisible());
}

TEST_F(ChequePrintWindow, F1ShowsTheHelpPageWhenThereIsOne) {
    TChequeHKPrintForm form(nullptr);
    const QString page = QString::fromStdString(theDatabase.dataPath("help/cheque.htm"));
    ShownHelp shown;
    // Runs inside showModal. F1 is pressed once without the page and once with it, and the
    // reader's answer is handed over only between the two, so a window opened by the first F1
    // would find none.
    ModalSeam::answer([&](QDialog& w) {
        pressKey(w, Qt::Key_F1);  // no page: no window (the strict seam would count one)
        ASSERT_TRUE(QDir().mkpath(QFileInfo(page).path()));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<h1>Cheques</h1>");
        file.close();
        ModalSeam::answer(readingHelp(shown));
        pressKey(w, Qt::Key_F1);
        w.close();
    });
    form.showModal();
    EXPECT_EQ(shown.files, QStringList{page});
    EXPECT_EQ(shown.text, QStringLiteral("Cheques"));
}

TEST_F(ChequePrintWindow, PayeeFillsItsFields) {
    TChequeHKPrintForm form(nullptr);
    form.applyLayout(sampleLayout());
    // The amount reaches its box without thousands separators, as "1234.50"; the fourth and fifth
    // values become the category's number and name.
    form.setPayee({u"陳大文", Money::fromCents(123450), u"租金", 7, "RENT", {}});
    EXPECT_TRUE(form.cheque().hasPayee());
    EXPECT_EQ(form.payee->text(), "陳大文");
    EXPECT_EQ(form.chequeAmount->text(), "1234.50");
    EXPECT_EQ(form.description->text(), "租金");
    EXPECT_EQ(form.expenseCategory->text(), "RENT");
    EXPECT_EQ(form.cheque().expenseCategory(), 7u);
}

}  // namespace

namespace {

class ChequePrinting : public ChequePrintWindow {
protected:
    // Gives an empty string for a window without a label named msg, so that a test fails on its
    // comparison and not on a null pointer.
    static QString messageOf(QDialog& window) {
        auto* msg = window.findChild<QLabel*>(QStringLiteral("msg"));
        return msg ? msg->text() : QString();
    }
    // The window's print, refused: the message it showed.
    static QString refusedPrint(TChequeHKPrintForm& form) {
        // Stays empty when the print opens no window, so the caller's comparison fails then too.
        // The message is modal, so the text is in place before printActionExecute returns.
        QString shown;
        ModalSeam::answer([&](QDialog& w) {
            shown = messageOf(w);
            pressKey(w, Qt::Key_F4);
        });
        EXPECT_FALSE(form.printActionExecute());
        return shown;
    }
};

TEST_F(ChequePrinting, ChineseChequePrintsAtItsPlacesIsRecordedAndAdvancesTheNumber) {
    ASSERT_GE(queueIndex(), 0) << "start the queue: bash scripts/printer.sh";
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    ASSERT_EQ(form.bank->count(), 1);
    EXPECT_EQ(form.chequeNo->text(), "17");
    form.setPayee(payee());
    form.bankChange();
    // The PDF is looked up by this name afterwards, so it has to be set before F11 sends the page.
    form.cheque().jobName = jobName();
    ModalSeam::answer([&](QDialog& w) { pressKey(w, Qt::Key_F11); });
    EXPECT_EQ(form.showModal(), mrOk);
    EXPECT_EQ(form.chequeNo->text(), "18");
    EXPECT_EQ(recordedNumbers(), std::vector<std::string>{"17"});
    EXPECT_EQ(layoutNumber(), 18);

    const QString pdf = queuePdf(form.cheque().jobName);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the queue";
    // The payee's name at panel (80, 90), moved 47 right and 22 down inside
    // the page's 10 mm margins.
    const int margin = offsetPx(10);
    // The name should start at 80 + 47 = 127. The search begins 15 pixels sooner, so that a name
    // printed slightly too far left is noticed, and up to 3 pixels are allowed for the blank
    // inside the first character's box.
    const int x = firstInkColumn(pdf, margin + 112, margin + 112 + 24);
    EXPECT_GE(x, margin + 127);
    EXPECT_LE(x, margin + 130);
}

TEST_F(ChequePrinting, AChequePrintedButNotRecordedIsNotPrintedAgain) {
    ASSERT_GE(queueIndex(), 0) << "start the queue: bash scripts/printer.sh";
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee());
    form.bankChange();
    form.cheque().jobName = jobName();
    QStringList said;
    const auto noting = [&](QDialog& w) {
        said << messageOf(w);
        pressKey(w, Qt::Key_Return);
    };
    ModalSeam::answer([&](QDialog& w) {
        // Handed over before the first F11, whose printing ends in the message about the record.
        // That one message uses it up.
        ModalSeam::answer(noting);
        pressKey(w, Qt::Key_F11);
        // Neither the key nor the button prints again (a message here would
        // have no answer).
        pressKey(w, Qt::Key_F11);
        form.SaveBtn->click();
        pressKey(w, Qt::Key_Escape);
    });
    {
        // The file goes while the page prints: the cheque is on paper, but
        // its record's commit is refused.
        const FileMovedWhilePrinting moving;
        EXPECT_NE(form.showModal(), mrOk);
    }
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(said[0], QStringLiteral("支票已列印, 但未能記錄這張支票 (") +
                           QString::fromUtf8(lostFileMessage(LostFile::gone, LostFileAct::save)) +
                           QStringLiteral("). 請記下支票號碼、收款人及金額, 並檢查資料庫."));
    EXPECT_FALSE(form.SaveBtn->isEnabled()) << "the print button looks as dead as it is";
    EXPECT_TRUE(recordedNumbers().empty());
    EXPECT_EQ(waitForQueuePdfs(form.cheque().jobName, 1).size(), 1);
}

// The layout deleted after the window loaded it: F11 says so and nothing
// reaches the printer, nor is anything recorded; the next cheque, on a
// layout that is there, prints.
TEST_F(ChequePrinting, AChequeWhoseLayoutWentIsRefusedBeforeItPrints) {
    ASSERT_GE(queueIndex(), 0) << "start the queue: bash scripts/printer.sh";
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee());
    form.bankChange();
    // A job name of its own for the refused cheque lets the last check tell its PDF from that of
    // the next one.
    const QString refusedJob = jobName();
    form.cheque().jobName = refusedJob;
    {
        // The block ends the cursor before the print. The form still shows the layout it loaded,
        // so only a fresh look at the database can tell that it is gone.
        dbCursor<ChequeHKSetup> layouts(cursorForUpdate);
        ASSERT_EQ(layouts.selectAll(), 1);
        layouts.removeCurrent();
        theDatabase.commit();
    }
    EXPECT_EQ(refusedPrint(form), "支票格式已被刪除.");
    EXPECT_TRUE(form.SaveBtn->isEnabled());
    EXPECT_TRUE(recordedNumbers().empty());

    StoredLayout other;
    other.name = "BOC";
    storeLayout(other);
    TChequeHKPrintForm next(nullptr);
    next.setPayee(payee());
    next.bankChange();
    next.cheque().jobName = jobName();
    EXPECT_TRUE(next.printActionExecute());
    EXPECT_EQ(recordedNumbers(), std::vector<std::string>{"17"});
    // The queue prints in order: once the next cheque is out, so would the refused one be.
    ASSERT_EQ(waitForQueuePdfs(next.cheque().jobName, 1).size(), 1);
    EXPECT_EQ(waitForQueuePdfs(refusedJob, 0), QStringList()) << "a refused cheque reached the printer";
}

// Compares the settings of the page and the report only: nothing is sent to the printer, so no
// queue is needed.
TEST_F(ChequePrinting, VerticalLayoutPrintsLandscape) {
    StoredLayout vertical;
    vertical.vertical = true;
    storeLayout(vertical);
    TChequeHKPrintForm form(nullptr);
    EXPECT_TRUE(form.verticalOrient->isChecked());
    EXPECT_TRUE(form.cheque().page().landscape);
    EXPECT_EQ(form.cheque().report().orientation, QPageLayout::Landscape);
}

TEST_F(ChequePrinting, ExpensePresetGivesCategoryAndDescription) {
    ASSERT_TRUE(ExpenseCategories::add(u"水電").done());
    Expense preset;
    preset.category = ExpenseCategories::refAt(0);
    preset.description = u"電費";
    insertRecord(theDatabase, preset);
    theDatabase.commit();

    TChequeHKPrintForm form(nullptr);
    EXPECT_EQ(form.cheque().expenseCategory(), 0u);
    ModalSeam::answer([&](QDialog& w) {
        // Each click opens a list that needs its own answer: Escape first, then a double click on
        // a row. In between the category is still 0, which stands for none chosen.
        ModalSeam::answer([](QDialog& list) { pressKey(list, Qt::Key_Escape); });  // cancelled: nothing changes
        form.selectExpenseCategory->click();
        EXPECT_EQ(form.cheque().expenseCategory(), 0u);
        ModalSeam::answer([](QDialog& list) {
            auto& picker = static_cast<TExpenseListForm&>(list);
            // The one preset stored stands in row 1, not row 0.
            picker.grid->setRowSelected(1, true);
            picker.gridDblClick();
        });
        form.selectExpenseCategory->click();
        w.close();
    });
    form.showModal();
    EXPECT_EQ(form.cheque().expenseCategory(), ExpenseCategories::refAt(0).getOid());
    EXPECT_EQ(form.expenseCategory->text(), "水電");
    EXPECT_EQ(form.description->text(), "電費");
}

TEST_F(ChequePrinting, WithoutLayoutOrPayeeNothingPrints) {
    TChequeHKPrintForm noLayout(nullptr);
    EXPECT_EQ(noLayout.bank->count(), 0);
    // With the payee set, the missing layout is the one reason left for the refusal.
    noLayout.setPayee(payee());
    EXPECT_EQ(refusedPrint(noLayout), "請先加入支票格式.");

    storeLayout({});
    TChequeHKPrintForm noPayee(nullptr);
    // Category and amount are filled in, which leaves the missing payee as the one thing to
    // refuse.
    noPayee.cheque().setExpenseCategory(7, "RENT");
    noPayee.chequeAmount->setText("100");
    EXPECT_EQ(noPayee.payee->text(), "(收款人)");
    EXPECT_EQ(refusedPrint(noPayee), "請先選擇收款人");
    EXPECT_TRUE(recordedNumbers().empty());
}

TEST_F(ChequePrinting, RefusedAmountIsMarkedWhileItIsTyped) {
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee());
    const QColor black = form.chequeAmount->palette().color(QPalette::Text);
    struct Case {
        const char* typed;
        QString why;
    };
    // Each text fails for a reason of its own. The limit itself is refused, so 999,999,999,999.99
    // is the highest amount that can pass.
    const Case cases[] = {
        {"12O", "金額錯誤."},
        {"0", "金額必須大於零."},
        {"-1234.5", "金額不能是負數."},
        {"1000000000000", "金額太大, 支票金額必須少於 1,000,000,000,000."},
        {"12.345", "金額最多只可有兩位小數."},  // refused, not rounded to 12.35
    };
    for (const Case& c : cases) {
        typeAmount(form, "12");  // a good amount first: none of it may stay
        typeAmount(form, c.typed);
        EXPECT_EQ(form.dollar1->text(), c.why) << c.typed;
        EXPECT_EQ(form.dollar2->text(), "") << c.typed;
        EXPECT_EQ(form.amount->text(), "") << c.typed << ": no figures for an amount no cheque can carry";
        EXPECT_NE(form.chequeAmount->palette().color(QPalette::Text), black) << c.typed;
        // Printing gives the same short message for each of these texts; the exact reason stands
        // in dollar1.
        EXPECT_EQ(refusedPrint(form), "金額錯誤.") << c.typed;
    }
    // A good amount takes back the mark and the reason: 12.34 is written as 12 dollars, 3 ten-cent
    // units and 4 cents.
    typeAmount(form, "12.34");
    EXPECT_EQ(form.amount->text(), "12.34");
    EXPECT_EQ(form.dollar1->text(), "壹拾貳圓叁角肆仙整");  // the Hong Kong three as drawn
    EXPECT_EQ(form.chequeAmount->palette().color(QPalette::Text), black);
    EXPECT_TRUE(recordedNumbers().empty());
}

TEST_F(ChequePrinting, WordsThatDoNotFitTheLayoutAreSaidWhileTheAmountIsTyped) {
    StoredLayout narrow;
    narrow.chinese = false;
    narrow.dollar1Width = 260;
    storeLayout(narrow);
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee());
    typeAmount(form, "387654.32");
    EXPECT_EQ(form.dollar1->text(), "金額的文字超出支票格式的兩行, 不能列印.");
    EXPECT_EQ(form.dollar2->text(), "");
    // The amount itself is good, so unlike a refused one it keeps its figures; only the words give
    // way to the message.
    EXPECT_EQ(form.amount->text(), "387,654.32");
    typeAmount(form, "12");
    EXPECT_EQ(form.dollar1->text(), "TWELVE ONLY");
}

TEST_F(ChequePrinting, OverLongPayeeIsRefusedAndALongOneShownSmaller) {
    storeLayout({});  // the payee 400 pixels wide in 18-pixel type
    TChequeHKPrintForm form(nullptr);
    form.setPayee(
        payee(u"香港九龍灣宏大國際貿易及物流服務有限公司 Hong Kong Kowloon Bay Grand International Trading "
              u"and Logistics Services Company Limited (H.K.)"));
    EXPECT_EQ(refusedPrint(form), "收款人的文字超出支票格式的位置, 不能列印.");
    EXPECT_TRUE(recordedNumbers().empty());

    // A name a smaller size fits: the window shows the size that prints.
    form.setPayee(payee(u"HONG KONG KOWLOON BAY TRADING COMPANY LTD"));
    EXPECT_LT(form.payee->font().pixelSize(), 18);
    EXPECT_LE(QFontMetrics(form.payee->font()).horizontalAdvance(form.payee->text()), 400);
    EXPECT_EQ(form.cheque().page().texts[size_t(ChequeItem::payee)].font, form.payee->font());
}

TEST_F(ChequePrinting, NumberThatIsNotWholeIsRecordedAsTypedAndStarsAreNotPartOfTheAmount) {
    ASSERT_GE(queueIndex(), 0);
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee());
    form.bankChange();
    // A number with a letter has no successor: 17A is recorded as it stands and the layout keeps
    // 17, where a plain 17 would move it on to 18.
    form.chequeNo->setText("17A");
    QTest::mouseClick(form.addStar, Qt::LeftButton);
    EXPECT_EQ(form.amount->text(), "**1,234.50**");
    form.cheque().jobName = jobName();
    EXPECT_TRUE(form.printActionExecute());
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_EQ(recordedNumbers(), std::vector<std::string>{"17A"});
    dbCursor<ChequeHKRecord> record;
    ASSERT_EQ(record.selectAll(), 1);
    // The stars belong to the label alone. 1234.5 has an exact binary form, so the doubles can be
    // compared for equality.
    EXPECT_EQ(record.get()->amount, 1234.5);
    theDatabase.commit();
    EXPECT_EQ(layoutNumber(), 17);
    EXPECT_FALSE(queuePdf(form.cheque().jobName).isEmpty());
}

TEST_F(ChequePrinting, UsedLayoutsAreNotDeleted) {
    const auto layout = storeLayout({});
    // Records a cheque that refers to the stored layout, which is what makes the deletion be
    // refused.
    ASSERT_TRUE(
        recordCheque({"1", u"陳大文", Money::fromCents(500), dbDateTime(2026, 1, 2), u"", layout, {}}).recorded());
    TChequeHKPrintForm form(nullptr);
    QString shown;
    // Two windows open one after the other within the call, and the answers are used in the order
    // given: Y for the question, then the one that reads the refusal.
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    ModalSeam::answer([&](QDialog& w) {
        shown = messageOf(w);
        pressKey(w, Qt::Key_F4);
    });
    form.deleteCategoryClick();
    EXPECT_EQ(shown, "這個設定有支票記錄, 不能刪除.");
    EXPECT_EQ(form.bank->count(), 1);
}

TEST_F(ChequePrinting, DeletingLayoutsDownToNone) {
    // Its number, 500, differs from the first layout's 17, so the chequeNo box tells which of the
    // two is loaded.
    StoredLayout second;
    second.name = "中銀";
    second.chequeNo = 500;
    storeLayout({});
    storeLayout(second);
    TChequeHKPrintForm form(nullptr);
    ASSERT_EQ(form.bank->count(), 2);
    EXPECT_EQ(form.bank->itemText(1), "中銀");
    // No: nothing happens.
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_N); });
    form.deleteCategoryClick();
    EXPECT_EQ(form.bank->count(), 2);
    // Yes: the first goes and the one left is loaded.
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    form.deleteCategoryClick();
    ASSERT_EQ(form.bank->count(), 1);
    EXPECT_EQ(form.bank->currentIndex(), 0);
    EXPECT_EQ(form.chequeNo->text(), "500");
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    form.deleteCategoryClick();
    EXPECT_EQ(form.bank->count(), 0);
    EXPECT_EQ(form.chequeNo->text(), "500");  // no layout is loaded any more
    form.deleteCategoryClick();               // nothing to delete: no question
}

}  // namespace

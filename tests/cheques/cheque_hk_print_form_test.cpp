#include "cheques/cheque_hk_print_form.h"

#include "money/amount_words.h"
#include "platform/wide_controls.h"
#include "cheques/category_book.h"
#include "cheques/cheque_recorder.h"
#include "cheques/expense_list_form.h"
#include "engine/ansi_codec.h"
#include "store/font_record.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "tests/store/test_database.h"
#include "platform/glyph_button.h"
#include "platform/report_painter.h"
#include "platform/shell_open.h"
#include "platform/string_grid.h"
#include "tests/platform/printed_pdf.h"
#include "tests/ui/window_test.h"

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

QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("Noto Sans CJK TC"));
    font.setPixelSize(pixels);
    return font;
}

ChequeLayoutView sampleLayout() {
    ChequeLayoutView layout;
    const QPoint places[chequeItemCount] = {{10, 12}, {80, 90}, {80, 140}, {80, 170}, {520, 200},
                                            {540, 30}, {590, 30}, {640, 30}, {600, 100}};
    for (int i = 0; i < chequeItemCount; ++i) layout.items[i] = {places[i].x(), places[i].y(), pixelFont(16), Qt::black};
    layout.items[dollar1Item].font = pixelFont(20);
    layout.items[dollar1Item].color = Qt::blue;
    layout.items[dollar2Item].font = pixelFont(9);  // not used: the second line takes the first line's
    layout.payeeWidth = 400;
    layout.dollar1Width = 420;
    layout.leftMarginMm = 12.5;
    layout.topMarginMm = 6;
    layout.chequeNo = 17;
    layout.cross = AnsiCodec::fromWide(u"劃線 BEARER");  // stored as Big5
    return layout;
}

class ChequePrintWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(db.opened);
    }
    TestDatabase db;

    void typeAmount(TChequeHKPrintForm& form, const QString& text) {
        form.chequeAmount->clear();
        QTest::keyClicks(form.chequeAmount, text);
    }
};

TEST_F(ChequePrintWindow, LayoutPutsEveryItemInPlace) {
    TChequeHKPrintForm form(nullptr);
    const ChequeLayoutView layout = sampleLayout();
    form.applyLayout(layout);
    QLabel* const labels[chequeItemCount] = {form.payeeOnly, form.payee, form.dollar1, form.dollar2, form.amount,
                                             form.day, form.month, form.year, form.bearer};
    for (int i = 0; i < chequeItemCount; ++i) {
        EXPECT_EQ(labels[i]->pos(), QPoint(layout.items[i].left, layout.items[i].top)) << i;
        EXPECT_EQ(labels[i]->parentWidget(), form.Panel1);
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
    EXPECT_EQ(form.words(), chineseWords(Money::fromCents(123450), NumeralSet::HongKong));
    EXPECT_EQ(form.dollar2->text(), "");
    // The Hong Kong three is drawn with a character the font has.
    typeAmount(form, "3");
    EXPECT_EQ(form.words(), u"\uE080圓整");
    EXPECT_EQ(form.dollar1->text(), "叁圓整");

    QTest::mouseClick(form.manYear, Qt::LeftButton);
    EXPECT_EQ(form.dollar1->text(), "參圓整");
    QTest::mouseClick(form.addStar, Qt::LeftButton);
    EXPECT_EQ(form.amount->text(), "**3.00**");
    QTest::mouseClick(form.englishDollar, Qt::LeftButton);
    EXPECT_EQ(form.dollar1->text(), "THREE ONLY");

    // While typing, the words follow each key; a text that does not read
    // changes nothing and says nothing.
    typeAmount(form, "12O");
    EXPECT_EQ(form.dollar1->text(), "TWELVE ONLY");
}

TEST_F(ChequePrintWindow, LongWordsGoOntoTheSecondLine) {
    TChequeHKPrintForm form(nullptr);
    ChequeLayoutView layout = sampleLayout();
    layout.chineseDollar = false;
    layout.dollar1Width = 700;
    form.applyLayout(layout);
    typeAmount(form, "123456.78");
    EXPECT_EQ(form.wordLineCount(), 2);
    EXPECT_EQ(form.dollar1->text() + " " + form.dollar2->text(), QString::fromStdU16String(form.words()));
    layout.dollar1Width = 300;
    form.applyLayout(layout);
    EXPECT_GT(form.wordLineCount(), 2);
}

TEST_F(ChequePrintWindow, EnterWithABadAmountSaysSoAndKeepsTheFocus) {
    TChequeHKPrintForm form(nullptr);
    form.show();
    form.activateWindow();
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
    QTest::mouseClick(form.manYear, Qt::LeftButton);
    EXPECT_EQ(form.year->text(), "2026");
}

TEST_F(ChequePrintWindow, CrossingAndBearerOptionsShowAndHideTheirItems) {
    TChequeHKPrintForm form(nullptr);
    form.show();
    QTest::mouseClick(form.printPayeeOnly, Qt::LeftButton);
    EXPECT_FALSE(form.payeeOnly->isVisible());
    QTest::mouseClick(form.printBearer, Qt::LeftButton);
    EXPECT_FALSE(form.bearer->isVisible());
    QTest::mouseClick(form.printPayeeOnly, Qt::LeftButton);
    EXPECT_TRUE(form.payeeOnly->isVisible());
}

TEST_F(ChequePrintWindow, F1OpensTheHelpPageWhenThereIsOne) {
    QStringList opened;
    ShellOpenSeam::setHandler([&](const QString& page) {
        opened << page;
        return true;
    });
    TChequeHKPrintForm form(nullptr);
    const QString page = QString::fromStdString(theDatabase.dataPath("help/cheque.htm"));
    ModalSeam::answer([&](QDialog& w) {
        pressKey(w, Qt::Key_F1);
        EXPECT_TRUE(opened.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(page).path()));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        pressKey(w, Qt::Key_F1);
        w.close();
    });
    form.showModal();
    EXPECT_EQ(opened, QStringList{page});
    ShellOpenSeam::setHandler({});
}

TEST_F(ChequePrintWindow, PayeeFillsItsFields) {
    TChequeHKPrintForm form(nullptr);
    form.applyLayout(sampleLayout());
    form.setPayee({u"陳大文", 1234.5, u"租金", 7, "RENT", {}});
    EXPECT_TRUE(form.hasPayee());
    EXPECT_EQ(form.payee->text(), "陳大文");
    EXPECT_EQ(form.chequeAmount->text(), "1234.50");
    EXPECT_EQ(form.description->text(), "租金");
    EXPECT_EQ(form.expenseCategory->text(), "RENT");
    EXPECT_EQ(form.expenseCategoryRef, 7u);
}

}  // namespace

namespace {

int queueIndex() { return int(QPrinterInfo::availablePrinterNames().indexOf(QStringLiteral("VellaroPDF"))); }

struct StoredLayout {
    const char* name = "HSBC";
    int32_t chequeNo = 17;
    bool vertical = false;
    bool chinese = true;
    int printer = queueIndex();
    float leftMm = 12.5;
    float topMm = 6;
    int dollar1Width = 560;
};

class ChequePrinting : public ChequePrintWindow {
protected:
    dbReference<ChequeHKSetup> storeLayout(const StoredLayout& l) {
        const ChequeLayoutView places = sampleLayout();
        ChequeHKSetup s;
        s.name = texts.store(AnsiCodec::fromWide(QString::fromUtf8(l.name).toStdU16String()));  // Big5
        s.cross = texts.store("BEARER");
        FontRecord font;
        font.update(pixelFont(18));
        FontRecord crossing;
        crossing.update(pixelFont(16));
        crossing.bytes[21] = 1;  // underlined
        for (FontBytes* field : {&s.payeeFont, &s.amountFont, &s.dollar1Font, &s.yearFont, &s.bearerFont,
                                 &s.monthFont, &s.dayFont})
            font.storeInto(*field);
        crossing.storeInto(s.payeeOnlyFont);
        const auto at = [&](ChequeItem item, int16_t& left, int16_t& top) {
            left = int16_t(places.items[item].left);
            top = int16_t(places.items[item].top);
        };
        at(payeeOnlyItem, s.payeeOnlyLeft, s.payeeOnlyTop);
        at(payeeItem, s.payeeLeft, s.payeeTop);
        at(dollar1Item, s.dollar1Left, s.dollar1Top);
        at(dollar2Item, s.dollar2Left, s.dollar2Top);
        at(amountItem, s.amountLeft, s.amountTop);
        at(dayItem, s.dayLeft, s.dayTop);
        at(monthItem, s.monthLeft, s.monthTop);
        at(yearItem, s.yearLeft, s.yearTop);
        at(bearerItem, s.bearerLeft, s.bearerTop);
        s.payeeWidth = 400;
        s.dollar1Width = l.dollar1Width;
        s.dollar2Width = l.dollar1Width;
        s.vertical = l.vertical;
        s.chineseDollar = l.chinese;
        s.chequeNo = l.chequeNo;
        s.printer = int8_t(l.printer);
        s.leftMargin = l.leftMm;
        s.topMargin = l.topMm;
        const auto ref = insertRecord(theDatabase, s);
        theDatabase.commit();
        return ref;
    }
    static ChequePayee payee(std::u16string name = u"陳大文", double amount = 1234.5) {
        return {name, amount, u"租金", 7, "RENT", {}};
    }
    QString jobName() {
        static int count = 0;
        return QStringLiteral("chequetest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++count);
    }
    // The first inked column of a band of rows of the queue's page, at 96 dpi.
    QString queuePdf(const QString& job) { return waitForQueuePdf(job); }
    int firstInkColumn(const QString& pdf, int fromRow, int toRow) {
        const QImage page = renderPdfPage(pdf, path(QStringLiteral("page96")));
        return inkBox(page, QRect(0, fromRow, page.width(), toRow - fromRow)).left();
    }
    std::vector<std::string> recordedNumbers() {
        std::vector<std::string> numbers;
        dbCursor<ChequeHKRecord> rows;
        if (rows.selectAll() > 0)
            do {
                rows.fetch();
                numbers.emplace_back(rows.get()->chequeNo);
            } while (rows.moveNext());
        theDatabase.commit();
        return numbers;
    }
    int32_t layoutNumber() {
        korvexCursor<ChequeHKSetup> layouts;
        layouts.selectAll();
        const int32_t number = layouts.at(0)->chequeNo;
        theDatabase.commit();
        return number;
    }
    static QString messageOf(QDialog& window) {
        auto* msg = window.findChild<QLabel*>(QStringLiteral("msg"));
        return msg ? msg->text() : QString();
    }

    korvexBuffer texts;
};

TEST_F(ChequePrinting, ChineseChequePrintsAtItsPlacesIsRecordedAndAdvancesTheNumber) {
    ASSERT_GE(queueIndex(), 0) << "start the queue: bash scripts/printer.sh";
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    ASSERT_EQ(form.bank->count(), 1);
    EXPECT_EQ(form.chequeNo->text(), "17");
    form.setPayee(payee());
    form.bankChange();
    form.printJobName = jobName();
    ModalSeam::answer([&](QDialog& w) { pressKey(w, Qt::Key_F11); });
    EXPECT_EQ(form.showModal(), mrOk);
    EXPECT_EQ(form.chequeNo->text(), "18");
    EXPECT_EQ(recordedNumbers(), std::vector<std::string>{"17"});
    EXPECT_EQ(layoutNumber(), 18);

    const QString pdf = queuePdf(form.printJobName);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the queue";
    // The payee's name at panel (80, 90), moved 47 right and 22 down inside
    // the page's 10 mm margins.
    const int margin = offsetPx(10);
    const int x = firstInkColumn(pdf, margin + 112, margin + 112 + 24);
    EXPECT_GE(x, margin + 127);
    EXPECT_LE(x, margin + 130);
}

TEST_F(ChequePrinting, PageTextsAsPrinted) {
    StoredLayout english;
    english.chinese = false;
    storeLayout(english);
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee(u"CHAN TAI MAN", 123456.78));
    form.bankChange();
    QTest::mouseClick(form.addStar, Qt::LeftButton);
    const ChequePage page = form.chequePage();
    std::vector<QString> texts;
    for (const ChequePageText& text : page.texts) texts.push_back(text.text);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], "A/C PAYEE ONLY");
    EXPECT_EQ(texts[1], "CHAN TAI MAN");
    EXPECT_EQ(texts[2] + " " + texts[3], QString::fromStdU16String(englishWords(Money::fromCents(12345678))));
    EXPECT_EQ(texts[4], "**123,456.78**");
    EXPECT_EQ(texts[8], "BEARER");
    EXPECT_EQ(page.texts[1].rect.topLeft(), QPoint(80 + 47, 90 + 22));
    ASSERT_TRUE(page.line);
    EXPECT_EQ(page.line->from, QPoint(10 + 47, 12 + 22));

    // Through Qt's own PDF the texts come back at their places.
    const QString file = path("page.pdf");
    ASSERT_TRUE(writeReportPdf(form.chequeReport(), file));
    const std::vector<PdfWord> words = pdfWords(file);
    const PdfWord* name = findWord(words, "CHAN");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->xMinPx, offsetPx(10) + 80 + 47, 2);
    EXPECT_NE(findWord(words, "**123,456.78**"), nullptr);
    EXPECT_NE(findWord(words, "SEVENTY"), nullptr);
}

TEST_F(ChequePrinting, VerticalLayoutPrintsLandscape) {
    StoredLayout vertical;
    vertical.vertical = true;
    storeLayout(vertical);
    TChequeHKPrintForm form(nullptr);
    EXPECT_TRUE(form.verticalOrient->isChecked());
    EXPECT_TRUE(form.chequePage().landscape);
    EXPECT_EQ(form.chequeReport().orientation, QPageLayout::Landscape);
}

TEST_F(ChequePrinting, RefusalsComeBeforeAnythingPrints) {
    struct Case {
        const char* what;
        std::function<void(TChequeHKPrintForm&)> arrange;
        QString message;
    };
    const Case cases[] = {
        {"no expense category", [](TChequeHKPrintForm& f) { f.expenseCategoryRef = 0; }, "請先選擇支出類別"},
        {"amount typed after the words", [](TChequeHKPrintForm& f) { f.chequeAmount->setText("12O"); }, "金額錯誤."},
        {"zero", [](TChequeHKPrintForm& f) { f.chequeAmount->setText("0"); }, "金額錯誤."},
        {"negative", [](TChequeHKPrintForm& f) { f.chequeAmount->setText("-5"); }, "金額錯誤."},
        {"10^12", [](TChequeHKPrintForm& f) { f.chequeAmount->setText("1000000000000"); }, "金額錯誤."},
        {"three lines of words",
         [](TChequeHKPrintForm& f) {
             f.TntMemo1->resize(150, 20);
             f.chequeAmount->setText("987654321.99");
         },
         "金額的文字超出支票格式的兩行, 不能列印."},
        {"printer gone", [](TChequeHKPrintForm& f) { f.printer->setCurrentIndex(-1); },
         "支票格式的列印機不存在, 請在支票格式中選擇列印機."},
        // Big5 FA40: no font of the machine has it, so it would print as nothing.
        {"a user-defined character without a font",
         [](TChequeHKPrintForm& f) {
             f.setPayee(payee(u"林\uE000記"));
             f.bankChange();
         },
         "支票上有字型沒有的字 (U+E000), 不能列印."},
    };
    storeLayout({});
    for (const Case& c : cases) {
        TChequeHKPrintForm form(nullptr);
        form.setPayee(payee());
        form.bankChange();
        c.arrange(form);
        QString shown;
        ModalSeam::answer([&](QDialog& w) {
            shown = messageOf(w);
            pressKey(w, Qt::Key_F4);
        });
        EXPECT_FALSE(form.printActionExecute()) << c.what;
        EXPECT_EQ(shown, c.message) << c.what;
    }
    EXPECT_TRUE(recordedNumbers().empty());
    EXPECT_EQ(layoutNumber(), 17);
}

TEST_F(ChequePrinting, ExpensePresetGivesCategoryAndDescription) {
    ASSERT_TRUE(ExpenseCategories::add(u"水電").done());
    Expense preset;
    preset.category = ExpenseCategories::refAt(0);
    preset.description = u"電費";
    insertRecord(theDatabase, preset);
    theDatabase.commit();

    TChequeHKPrintForm form(nullptr);
    EXPECT_EQ(form.expenseCategoryRef, 0u);
    ModalSeam::answer([&](QDialog& w) {
        ModalSeam::answer([](QDialog& list) { pressKey(list, Qt::Key_Escape); });  // cancelled: nothing changes
        form.selectExpenseCategory->click();
        EXPECT_EQ(form.expenseCategoryRef, 0u);
        ModalSeam::answer([](QDialog& list) {
            auto& picker = static_cast<TExpenseListForm&>(list);
            picker.grid->setRowSelected(1, true);
            picker.gridDblClick();
        });
        form.selectExpenseCategory->click();
        w.close();
    });
    form.showModal();
    EXPECT_EQ(form.expenseCategoryRef, ExpenseCategories::refAt(0).getOid());
    EXPECT_EQ(form.expenseCategory->text(), "水電");
    EXPECT_EQ(form.description->text(), "電費");
}

TEST_F(ChequePrinting, WithoutLayoutOrPayeeNothingPrints) {
    TChequeHKPrintForm noLayout(nullptr);
    EXPECT_EQ(noLayout.bank->count(), 0);
    noLayout.setPayee(payee());
    QString shown;
    ModalSeam::answer([&](QDialog& w) { shown = messageOf(w); pressKey(w, Qt::Key_F4); });
    EXPECT_FALSE(noLayout.printActionExecute());
    EXPECT_EQ(shown, "請先加入支票格式.");

    storeLayout({});
    TChequeHKPrintForm noPayee(nullptr);
    noPayee.expenseCategoryRef = 7;
    noPayee.chequeAmount->setText("100");
    EXPECT_EQ(noPayee.payee->text(), "(收款人)");
    ModalSeam::answer([&](QDialog& w) { shown = messageOf(w); pressKey(w, Qt::Key_F4); });
    EXPECT_FALSE(noPayee.printActionExecute());
    EXPECT_EQ(shown, "請先選擇收款人");
    EXPECT_TRUE(recordedNumbers().empty());
}

TEST_F(ChequePrinting, NumberThatIsNotWholeIsRecordedAsTypedAndStarsAreNotPartOfTheAmount) {
    ASSERT_GE(queueIndex(), 0);
    storeLayout({});
    TChequeHKPrintForm form(nullptr);
    form.setPayee(payee());
    form.bankChange();
    form.chequeNo->setText("17A");
    QTest::mouseClick(form.addStar, Qt::LeftButton);
    EXPECT_EQ(form.amount->text(), "**1,234.50**");
    form.printJobName = jobName();
    EXPECT_TRUE(form.printActionExecute());
    EXPECT_EQ(form.result(), mrOk);
    EXPECT_EQ(recordedNumbers(), std::vector<std::string>{"17A"});
    dbCursor<ChequeHKRecord> record;
    ASSERT_EQ(record.selectAll(), 1);
    EXPECT_EQ(record.get()->amount, 1234.5);
    theDatabase.commit();
    EXPECT_EQ(layoutNumber(), 17);
    EXPECT_FALSE(queuePdf(form.printJobName).isEmpty());
}

TEST_F(ChequePrinting, BatchOfThreePayeesMakesThreeChequesAndRecords) {
    ASSERT_GE(queueIndex(), 0);
    storeLayout({});
    TChequeHKPrintForm form(nullptr);  // never shown, reused for each payee
    QStringList jobs;
    for (const char16_t* name : {u"陳大文", u"李小明", u"MARY WONG"}) {
        form.setPayee(payee(name, 100));
        form.bankChange();
        form.printJobName = jobName();
        jobs << form.printJobName;
        EXPECT_TRUE(form.printActionExecute());
    }
    EXPECT_EQ(recordedNumbers(), (std::vector<std::string>{"17", "18", "19"}));
    EXPECT_EQ(layoutNumber(), 20);
    for (const QString& job : jobs) EXPECT_FALSE(queuePdf(job).isEmpty()) << job.toStdString();
}

TEST_F(ChequePrinting, UsedLayoutsAreNotDeleted) {
    const auto layout = storeLayout({});
    ASSERT_TRUE(recordCheque({"1", u"陳大文", 5, dbDateTime(2026, 1, 2), u"", layout, {}}).recorded);
    TChequeHKPrintForm form(nullptr);
    QString shown;
    ModalSeam::answer([](QDialog& w) { pressKey(w, Qt::Key_Y); });
    ModalSeam::answer([&](QDialog& w) { shown = messageOf(w); pressKey(w, Qt::Key_F4); });
    form.deleteCategoryClick();
    EXPECT_EQ(shown, "這個設定有支票記錄, 不能刪除.");
    EXPECT_EQ(form.bank->count(), 1);
}

TEST_F(ChequePrinting, DeletingLayoutsDownToNone) {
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
    form.deleteCategoryClick();                // nothing to delete: no question
}

}  // namespace

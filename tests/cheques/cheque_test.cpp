// The cheque model: what it prints and where, what it refuses, and printing
// and recording one cheque after another without a window.
#include "cheques/cheque.h"

#include "money/amount_words.h"
#include "platform/report_painter.h"
#include "tests/cheques/cheque_printing.h"
#include "widgets/printers.h"

#include <QFontMetrics>

#include <functional>

namespace {

using ChequeModel = ChequePrintingTest;

// The refusal as the user reads it, untranslated.
QString said(const Outcome& refusal) {
    QString text = QString::fromStdString(refusal.message());
    return refusal.argument().empty() ? text : text.arg(QString::fromStdString(refusal.argument()));
}

TEST_F(ChequeModel, PageTextsAsPrinted) {
    StoredLayout english;
    english.chinese = false;
    storeLayout(english);
    Cheque cheque(systemPrintQueue());
    ASSERT_TRUE(cheque.chooseLayout(0));
    cheque.setPayee(payee(u"CHAN TAI MAN", 123456.78));
    cheque.setAddStar(true);
    const ChequePage page = cheque.page();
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
    ASSERT_TRUE(writeReportPdf(cheque.report(), file));
    const std::vector<PdfWord> words = pdfWords(file);
    const PdfWord* name = findWord(words, "CHAN");
    ASSERT_NE(name, nullptr);
    EXPECT_NEAR(name->xMinPx, offsetPx(10) + 80 + 47, 2);
    EXPECT_NE(findWord(words, "**123,456.78**"), nullptr);
    EXPECT_NE(findWord(words, "SEVENTY"), nullptr);
}

TEST_F(ChequeModel, RefusalsComeBeforeAnythingPrints) {
    struct Case {
        const char* what;
        std::function<void(Cheque&)> arrange;
        QString message;
    };
    const Case cases[] = {
        {"no expense category", [](Cheque& c) { c.setExpenseCategory(0, ""); }, "請先選擇支出類別"},
        {"amount typed after the words", [](Cheque& c) { c.setAmountText(u"12O"); }, "金額錯誤."},
        {"zero", [](Cheque& c) { c.setAmountText(u"0"); }, "金額錯誤."},
        {"negative", [](Cheque& c) { c.setAmountText(u"-5"); }, "金額錯誤."},
        {"10^12", [](Cheque& c) { c.setAmountText(u"1000000000000"); }, "金額錯誤."},
        {"three lines of words",
         [](Cheque& c) {
             c.chooseLayout(1);  // words 150 pixels wide
             c.setAmountText(u"987654321.99");
         },
         "金額的文字超出支票格式的兩行, 不能列印."},
        {"printer gone", [](Cheque& c) { c.chooseLayout(2); }, "支票格式的列印機不存在, 請在支票格式中選擇列印機."},
        // Big5 FA40: no font of the machine has it, so it would print as nothing.
        {"a user-defined character without a font", [](Cheque& c) { c.setPayee(payee(u"林\uE000記")); },
         "支票上有字型沒有的字 (U+E000), 不能列印."},
    };
    storeLayout({});
    StoredLayout narrowWords;
    narrowWords.name = "NARROW";
    narrowWords.dollar1Width = 150;
    storeLayout(narrowWords);
    StoredLayout gonePrinter;
    gonePrinter.name = "GONE";
    gonePrinter.printerName = u"Removed Printer";
    storeLayout(gonePrinter);
    for (const Case& c : cases) {
        Cheque cheque(systemPrintQueue());
        cheque.chooseLayout(0);
        cheque.setPayee(payee());
        c.arrange(cheque);
        EXPECT_EQ(said(cheque.refusal()), c.message) << c.what;
        const Cheque::PrintOutcome outcome = cheque.print();
        EXPECT_FALSE(outcome.printed) << c.what;
        EXPECT_EQ(said(outcome.outcome), c.message) << c.what;
    }
    EXPECT_TRUE(recordedNumbers().empty());
    EXPECT_EQ(layoutNumber(), 17);
}

// The payee of 116 characters a bookkeeper once printed over the bearer and
// off the page.
const char16_t longestPayee[] =
    u"香港九龍灣宏大國際貿易及物流服務有限公司 Hong Kong Kowloon Bay Grand International Trading and Logistics "
    u"Services Company Limited (H.K.)";

TEST_F(ChequeModel, TextsThatDoNotFitAreRefusedNamingTheirField) {
    ASSERT_EQ(std::u16string(longestPayee).size(), 116u);
    struct Case {
        const char* what;
        std::function<void(ChequeHKSetup&)> layout;
        std::function<void(Cheque&)> input;
        QString refusal;  // empty: it prints
    };
    const auto none = [](auto&) {};
    const Case cases[] = {
        {"the layout as it is", none, none, ""},
        {"payee past its width", none, [](Cheque& c) { c.setPayee(payee(longestPayee)); },
         "收款人的文字超出支票格式的位置, 不能列印."},
        {"payee over the bearer",
         [](ChequeHKSetup& s) {
             s.payeeWidth = 700;  // the width never stops it
             s.bearerLeft = 520;
             s.bearerTop = 90;
         },
         [](Cheque& c) { c.setPayee(payee(u"CHAN TAI MAN KOWLOON BAY GRAND INTERNATIONAL TRADING COMPANY LIMITED")); },
         "收款人的文字超出支票格式的位置, 不能列印."},
        {"words over the figures", [](ChequeHKSetup& s) { s.amountLeft = 300, s.amountTop = 140; },
         [](Cheque& c) {
             c.setChineseWords(false);
             c.setAmountText(u"123456.78");
         },
         "金額大寫的文字超出支票格式的位置, 不能列印."},
        {"figures off the form", [](ChequeHKSetup& s) { s.amountLeft = 730; }, none,
         "金額的文字超出支票格式的位置, 不能列印."},
        {"month over the day", [](ChequeHKSetup& s) { s.monthLeft = int16_t(s.dayLeft + 5); }, none,
         "日期 (月) 的文字超出支票格式的位置, 不能列印."},
        {"year off the form", [](ChequeHKSetup& s) { s.yearLeft = 740; }, none,
         "日期 (年) 的文字超出支票格式的位置, 不能列印."},
        {"crossing off the form", [](ChequeHKSetup& s) { s.payeeOnlyLeft = 700; }, none,
         "A/C PAYEE ONLY的文字超出支票格式的位置, 不能列印."},
        {"crossing off the form but not printed", [](ChequeHKSetup& s) { s.payeeOnlyLeft = 700; },
         [](Cheque& c) { c.setPrintCrossing(false); }, ""},
        {"crossing text past the form's edge",
         [this](ChequeHKSetup& s) { s.cross = texts.store("NOT NEGOTIABLE ACCOUNT PAYEE ONLY"); }, none,
         "劃線字樣的文字超出支票格式的位置, 不能列印."},
        {"bearer not printed", [this](ChequeHKSetup& s) { s.cross = texts.store("NOT NEGOTIABLE ACCOUNT PAYEE ONLY"); },
         [](Cheque& c) { c.setPrintBearer(false); }, ""},
        // 200 mm to the right of a portrait sheet's margin: off the paper.
        {"off the sheet", [](ChequeHKSetup& s) { s.leftMargin = 200; }, none,
         "A/C PAYEE ONLY的文字超出支票格式的位置, 不能列印."},
        {"off a portrait sheet but on a landscape one",
         [](ChequeHKSetup& s) {
             s.leftMargin = 100;
             s.vertical = true;
         },
         none, ""},
    };
    int position = 0;
    for (const Case& c : cases) {
        StoredLayout layout;
        layout.change = c.layout;
        storeLayout(layout);
        Cheque cheque(systemPrintQueue());
        ASSERT_TRUE(cheque.chooseLayout(position++));
        cheque.setPayee(payee());
        c.input(cheque);
        EXPECT_EQ(said(cheque.refusal()), c.refusal) << c.what;
    }
}

TEST_F(ChequeModel, TextThatFitsASmallerSizeOfItsFontPrintsInThatSize) {
    storeLayout({});  // the payee 400 pixels wide in 18-pixel type
    Cheque cheque(systemPrintQueue());
    cheque.chooseLayout(0);
    const std::u16string name = u"HONG KONG KOWLOON BAY TRADING COMPANY LTD";
    cheque.setPayee(payee(name));
    EXPECT_GT(QFontMetrics(pixelFont(18)).horizontalAdvance(QString::fromStdU16String(name)), 400);
    EXPECT_EQ(said(cheque.refusal()), "");
    const ChequeItemView shown = cheque.items()[ChequeItem::payee];
    EXPECT_TRUE(shown.fits);
    EXPECT_LT(shown.font.pixelSize(), 18);
    EXPECT_GE(shown.font.pixelSize(), 12);
    EXPECT_LE(QFontMetrics(shown.font).horizontalAdvance(shown.text), 400);
    // The page prints it at that size, inside its 400 pixels.
    const ChequePage page = cheque.page();
    EXPECT_EQ(page.texts[size_t(ChequeItem::payee)].font, shown.font);
    const QString file = path("page.pdf");
    ASSERT_TRUE(writeReportPdf(cheque.report(), file));
    const std::vector<PdfWord> words = pdfWords(file);
    const PdfWord* first = findWord(words, "HONG");
    const PdfWord* last = findWord(words, "LTD");
    ASSERT_TRUE(first && last);
    EXPECT_NEAR(first->xMinPx, offsetPx(10) + 80 + 47, 2);
    EXPECT_LE(last->xMaxPx, offsetPx(10) + 80 + 47 + 400);
}

TEST_F(ChequeModel, DefaultLayoutHoldsTheEnglishWordsOfEveryAmountUpTo999999_99) {
    LayoutDesign design = initialDesign();
    design.name = "DEFAULT";
    insertLayout(design);
    Cheque cheque(systemPrintQueue());
    ASSERT_TRUE(cheque.chooseLayout(0));
    cheque.setPayee(payee());
    cheque.setChineseWords(false);
    const QFont font = cheque.layout().items[ChequeItem::dollar1].font;
    const QFontMetrics metrics(font);
    const auto width = [&](const std::u16string& text) {
        return metrics.horizontalAdvance(QString::fromStdU16String(text));
    };
    // The words of an amount below a million are a group of three digits,
    // THOUSAND (and AND), another group and the ending with the cents: the
    // widest of each part, measured.
    std::u16string widestGroup, widestEnding;
    int64_t groupDollars = 0, endingCents = 0;
    int widestWord = 0;
    const auto measureWords = [&](const std::u16string& text) {
        for (const QString& word : QString::fromStdU16String(text).split(u' ', Qt::SkipEmptyParts))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    };
    for (int64_t dollars = 1; dollars <= 999; ++dollars) {
        std::u16string group = englishWords(Money::fromCents(dollars * 100));
        group.resize(group.size() - std::u16string_view(u" ONLY").size());
        measureWords(group);
        if (width(group) > width(widestGroup)) widestGroup = group, groupDollars = dollars;
    }
    for (int64_t cents = 0; cents <= 99; ++cents) {
        const std::u16string ending = englishWords(Money::fromCents(100 + cents)).substr(3);  // after "ONE"
        measureWords(ending);
        if (width(ending) > width(widestEnding)) widestEnding = ending, endingCents = cents;
    }
    // The longest amount of all prints on two lines in the layout's own size.
    const Money longest = Money::fromCents((groupDollars * 1000 + groupDollars) * 100 + endingCents);
    cheque.setAmountText(AnsiCodec::toWide(longest.plainText()));
    EXPECT_EQ(cheque.wordLineCount(), 2) << longest.plainText();
    EXPECT_EQ(cheque.items()[ChequeItem::dollar1].font.pixelSize(), font.pixelSize());
    EXPECT_EQ(said(cheque.wordsRefusal()), "");
    // And so does every other: none is wider than its widest parts together,
    // and a line is cut only where the next word does not fit, so two lines
    // hold any text up to two lines less a word.
    const int anyWords = 2 * width(widestGroup) + width(u" THOUSAND AND ") + width(widestEnding);
    const int lineWidth = cheque.layout().dollar1Width - 2 * wordBoxFramePx;
    EXPECT_LE(anyWords + widestWord + width(u" "), 2 * lineWidth);
}

TEST_F(ChequeModel, PrintsOnlyToTheNamedPrinterWhateverStandsAtItsPlace) {
    ASSERT_GE(queueIndex(), 0);
    StoredLayout moved;
    moved.printer = queueIndex() + 1;  // the list has changed since the layout was saved
    storeLayout(moved);
    StoredLayout gone;
    gone.name = "GONE";
    gone.printer = queueIndex();  // another printer now stands at its place
    gone.printerName = u"Removed Printer";
    storeLayout(gone);

    Cheque cheque(systemPrintQueue());
    cheque.chooseLayout(0);
    cheque.setPayee(payee());
    cheque.jobName = jobName();
    EXPECT_TRUE(cheque.print().done());
    EXPECT_FALSE(queuePdf(cheque.jobName).isEmpty());

    cheque.chooseLayout(1);
    EXPECT_EQ(said(cheque.print().outcome), "支票格式的列印機不存在, 請在支票格式中選擇列印機.");
    EXPECT_EQ(recordedNumbers(), std::vector<std::string>{"17"});
}

TEST_F(ChequeModel, BatchOfThreePayeesMakesThreeChequesAndRecords) {
    ASSERT_GE(queueIndex(), 0);
    storeLayout({});
    Cheque cheque(systemPrintQueue());  // reused for each payee, as the payee list's batch does
    cheque.chooseLayout(0);
    QStringList jobs;
    for (const char16_t* name : {u"陳大文", u"李小明", u"MARY WONG"}) {
        cheque.setPayee(payee(name, 100));
        cheque.jobName = jobName();
        jobs << cheque.jobName;
        EXPECT_TRUE(cheque.print().done());
    }
    EXPECT_EQ(recordedNumbers(), (std::vector<std::string>{"17", "18", "19"}));
    EXPECT_EQ(layoutNumber(), 20);
    for (const QString& job : jobs) EXPECT_FALSE(queuePdf(job).isEmpty()) << job.toStdString();
}

}  // namespace

// The cheque model: what it prints and where, what it refuses, and printing
// and recording one cheque after another without a window.
#include "cheques/cheque.h"

#include "money/amount_words.h"
#include "platform/report_painter.h"
#include "tests/cheques/cheque_printing.h"

#include <functional>

namespace {

using ChequeModel = ChequePrintingTest;

// The refusal as the user reads it, untranslated.
QString said(const ChequeRefusal& refusal) {
    QString text = QString::fromStdString(refusal.message);
    return refusal.argument.empty() ? text : text.arg(QString::fromStdString(refusal.argument));
}

TEST_F(ChequeModel, PageTextsAsPrinted) {
    StoredLayout english;
    english.chinese = false;
    storeLayout(english);
    Cheque cheque;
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
    gonePrinter.printer = 100;
    storeLayout(gonePrinter);
    for (const Case& c : cases) {
        Cheque cheque;
        cheque.chooseLayout(0);
        cheque.setPayee(payee());
        c.arrange(cheque);
        EXPECT_EQ(said(cheque.refusal()), c.message) << c.what;
        const Cheque::PrintOutcome outcome = cheque.print();
        EXPECT_FALSE(outcome.printed) << c.what;
        EXPECT_EQ(said(outcome.refusal), c.message) << c.what;
    }
    EXPECT_TRUE(recordedNumbers().empty());
    EXPECT_EQ(layoutNumber(), 17);
}

TEST_F(ChequeModel, BatchOfThreePayeesMakesThreeChequesAndRecords) {
    ASSERT_GE(queueIndex(), 0);
    storeLayout({});
    Cheque cheque;  // reused for each payee, as the payee list's batch does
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

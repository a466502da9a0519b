/*
 * Checks the wording of amounts in Chinese and English and how those words are split over two
 * lines. Doubles first become Money, so words and figures share one rounding, and the spelling
 * functions then work from cents. The Chinese table is written once for Taiwan and converted for
 * Hong Kong, where the character for three differs. The line tests need a QGuiApplication and
 * measure text with a real font, so their box widths are computed from the words and not written
 * as pixel numbers.
 */
#include "money/amount_words.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// QGuiApplication keeps referring to argc and argv, so they are static and outlive this call. The
// static pointer also makes repeated calls harmless: the first creates the one application a
// process may have, and it is not deleted.
void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "amount_words_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// The amount a record would store, as the words take it.
Money money(double dollars) { return Money::fromStored(dollars).value(); }

// Derives the Hong Kong expectation from the Taiwan text by exchanging each three; other
// characters stay as they are.
std::u16string hk(std::u16string text) {
    for (char16_t& c : text)
        if (c == u'參') c = hongKongThree;
    return text;
}

struct ChineseCase {
    double amount;
    const char16_t* words;  // in the Taiwan set
};

// A gap of zeros between two spoken places is read as one 零: 10005 is 壹萬零伍圓整, and 100000005 skips
// the whole 萬 group the same way. Amounts below one dollar still begin with 零圓.
const ChineseCase chineseCases[] = {
    {123.45, u"壹佰貳拾參圓肆角伍仙整"},
    {0.50, u"零圓伍角整"},
    {0.05, u"零圓伍仙整"},
    {0.29, u"零圓貳角玖仙整"},
    {3, u"參圓整"},
    {10, u"壹拾圓整"},
    {20.00, u"貳拾圓整"},
    {10005.00, u"壹萬零伍圓整"},
    {1010.00, u"壹仟零壹拾圓整"},
    {30002, u"參萬零貳圓整"},
    {1000000.00, u"壹佰萬圓整"},
    {1000100.00, u"壹佰萬零壹佰圓整"},
    {10000000, u"壹仟萬圓整"},
    {110000000.00, u"壹億壹仟萬圓整"},
    {100000005.00, u"壹億零伍圓整"},
    {100050000, u"壹億零伍萬圓整"},
    {1000000000, u"壹拾億圓整"},
    // A zero place just before 億 is not read, as before 萬.
    {10000000000.0, u"壹佰億圓整"},
    {100000000000.0, u"壹仟億圓整"},
    {100000000000.10, u"壹仟億圓壹角整"},
    {999999999999.99, u"玖仟玖佰玖拾玖億玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖圓玖角玖仙整"},
    // Words follow the figures' rounding to cents.
    {0.999, u"壹圓整"},
    {1.005, u"壹圓壹仙整"},
};

TEST(ChineseWords, TaiwanSet) {
    for (const ChineseCase& c : chineseCases)
        EXPECT_EQ(chineseWords(money(c.amount), NumeralSet::Taiwan), c.words) << c.amount;
}

TEST(ChineseWords, HongKongSetTakesTheUserDefinedThree) {
    EXPECT_EQ(numeralSetText(NumeralSet::Taiwan), u"壹貳參肆伍陸柒捌玖拾佰仟圓整");
    EXPECT_EQ(numeralSetText(NumeralSet::HongKong), hk(u"壹貳參肆伍陸柒捌玖拾佰仟圓整"));
    for (const ChineseCase& c : chineseCases)
        EXPECT_EQ(chineseWords(money(c.amount), NumeralSet::HongKong), hk(c.words)) << c.amount;
    // The private character is written out here, so this check does not depend on hongKongThree as
    // the ones built with hk() do.
    EXPECT_EQ(chineseWords(money(123.45), NumeralSet::HongKong), u"壹佰貳拾\uE080圓肆角伍仙整");
}

TEST(ChineseWords, DigitsAndGroups) {
    EXPECT_EQ(chineseDigit(0, NumeralSet::Taiwan), u"");
    EXPECT_EQ(chineseDigit(10, NumeralSet::Taiwan), u"");
    EXPECT_EQ(chineseDigit(9, NumeralSet::Taiwan), u"玖");
    struct Case {
        const char* digits;
        const char16_t* words;
    };
    // Blanks mark places without a word, as the three before 伍 for "5". More than four digits, or
    // a character that is no digit, gives empty text, and so does a group of zeros.
    const Case cases[] = {
        {"0100", u" 壹佰 "}, {"1010", u"壹仟 壹拾"},      {"5", u"   伍"}, {"0000", u""},
        {"0", u""},          {"9999", u"玖仟玖佰玖拾玖"}, {"", u""},       {"12345", u""},
        {"1a", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(chineseGroup(c.digits, NumeralSet::Taiwan), c.words) << c.digits;
}

TEST(EnglishWords, AndInsertionAndCents) {
    struct Case {
        double amount;
        const char16_t* words;
    };
    // HUNDRED takes an AND unless a scale word or ONLY follows it. A single cent is CENT, other
    // counts CENTS. The double nearest 0.29 times 100 falls just below 29, so cutting instead of
    // rounding would spell twenty eight.
    const Case cases[] = {
        {123456.78, u"ONE HUNDRED AND TWENTY THREE THOUSAND FOUR HUNDRED AND FIFTY SIX AND CENTS SEVENTY EIGHT ONLY"},
        {100000, u"ONE HUNDRED THOUSAND ONLY"},
        {100500, u"ONE HUNDRED THOUSAND AND FIVE HUNDRED ONLY"},
        {100005, u"ONE HUNDRED THOUSAND AND FIVE ONLY"},
        {500, u"FIVE HUNDRED ONLY"},
        {250000, u"TWO HUNDRED AND FIFTY THOUSAND ONLY"},
        {1.01, u"ONE AND CENT ONE ONLY"},
        {0.01, u"ZERO AND CENT ONE ONLY"},
        {0.29, u"ZERO AND CENTS TWENTY NINE ONLY"},
        {0.999, u"ONE ONLY"},
        // No AND before a scale word above THOUSAND either.
        {100000000, u"ONE HUNDRED MILLION ONLY"},
        {300200000, u"THREE HUNDRED MILLION TWO HUNDRED THOUSAND ONLY"},
        // Past 2^31 the whole dollars are spelled, never wrapped into MINUS.
        {2147483648.0,
         u"TWO BILLION ONE HUNDRED AND FORTY SEVEN MILLION FOUR HUNDRED AND EIGHTY THREE "
         u"THOUSAND SIX HUNDRED AND FORTY EIGHT ONLY"},
        {999999999999.99,
         u"NINE HUNDRED AND NINETY NINE BILLION NINE HUNDRED AND NINETY NINE MILLION "
         u"NINE HUNDRED AND NINETY NINE THOUSAND NINE HUNDRED AND NINETY NINE AND CENTS "
         u"NINETY NINE ONLY"},
    };
    for (const Case& c : cases) EXPECT_EQ(englishWords(money(c.amount)), c.words) << c.amount;
}

TEST(AmountWords, RangeRefusals) {
    // 0.004 becomes zero cents, and 999999999999.995 rounds up to 1e12, one cent past the largest
    // amount that has words.
    const double refused[] = {
        0,
        -0.0,
        -1,
        -123.45,
        0.004,
        1e12,
        999999999999.995,
        5e20,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
    };
    // An amount that is no Money at all never reaches the words.
    for (double amount : refused) {
        const std::optional<Money> cents = Money::fromStored(amount);
        // NaN, infinity and 5e20 give no Money and stop here. The others do have cents, and must
        // be refused by the range check and by both spellers.
        if (!cents) continue;
        EXPECT_FALSE(amountInRange(*cents)) << amount;
        EXPECT_EQ(chineseWords(*cents, NumeralSet::Taiwan), u"") << amount;
        EXPECT_EQ(englishWords(*cents), u"") << amount;
    }
    // The two ends of the range: 0.005 rounds up to the smallest amount, one cent.
    for (double amount : {0.005, 0.01, 1.0, 999999999999.99}) EXPECT_TRUE(amountInRange(money(amount))) << amount;
}

class WordLinesTest : public ::testing::Test {
protected:
    WordLinesTest() {
        // Font metrics can only be asked for once a QGuiApplication exists.
        ensureGuiApplication();
        font.setFamily(QStringLiteral("Noto Sans CJK TC"));
        font.setPixelSize(16);
    }
    // Measures the text as it is drawn, with the fallback in place of the private character;
    // measuring the raw words could give another width.
    int advance(const std::u16string& text) const {
        return QFontMetrics(font).horizontalAdvance(drawableText(QString::fromStdU16String(text), font));
    }
    QFont font;
};

TEST_F(WordLinesTest, WordsThatFitLeaveTheSecondLineEmpty) {
    for (const std::u16string& words :
         {chineseWords(money(123.45), NumeralSet::HongKong), englishWords(money(123456.78))}) {
        // The frame takes room on both sides, hence twice its width; the last pixel is spare.
        const WordLines lines = splitWords(words, font, advance(words) + 2 * wordBoxFramePx + 1);
        EXPECT_EQ(lines.lineCount, 1);
        EXPECT_EQ(lines.first, words);
        EXPECT_EQ(lines.second, u"");
    }
}

TEST_F(WordLinesTest, EnglishBreaksBetweenWords) {
    const std::u16string words = englishWords(money(123456.78));
    const std::u16string firstPart = u"ONE HUNDRED AND TWENTY THREE THOUSAND FOUR HUNDRED AND FIFTY";
    // Room for the first part and a little more, but not for the next word.
    const int width = advance(firstPart + u" SI") + 2 * wordBoxFramePx;
    const WordLines lines = splitWords(words, font, width);
    ASSERT_EQ(lines.lineCount, 2);
    EXPECT_EQ(lines.first, firstPart);
    // The space at the break belongs to neither line, so the rest starts one character after the
    // first part.
    EXPECT_EQ(lines.second, words.substr(firstPart.size() + 1));
}

TEST_F(WordLinesTest, ChineseBreaksBetweenCharactersAndKeepsThePrivateThree) {
    const std::u16string words = chineseWords(money(123.45), NumeralSet::HongKong);
    // Six characters reach through 圓 and include the private three as the fifth. Chinese has no
    // space to drop, so the second line starts exactly where the first ends.
    const int width = advance(words.substr(0, 6)) + 2 * wordBoxFramePx;
    const WordLines lines = splitWords(words, font, width);
    ASSERT_EQ(lines.lineCount, 2);
    EXPECT_EQ(lines.first, words.substr(0, 6));
    EXPECT_EQ(lines.second, words.substr(6));
    EXPECT_NE(lines.first.find(hongKongThree), std::u16string::npos);
}

TEST_F(WordLinesTest, WordsNeedingAThirdLineAreCounted) {
    const std::u16string words = englishWords(money(999999999999.99));
    const WordLines lines = splitWords(words, font, advance(u"NINE HUNDRED AND NINETY") + 2 * wordBoxFramePx);
    // lineCount reports the lines needed, even beyond the two that WordLines holds, so a caller
    // can tell that the words do not fit. The exact number depends on the font.
    EXPECT_GE(lines.lineCount, 3);
    EXPECT_EQ(splitWords(u"", font, 100).lineCount, 0);
}

TEST_F(WordLinesTest, ThePrivateThreeIsDrawnWithAFallbackCharacter) {
    // The fallback is only used while the font lacks the character; if that changes, the
    // expectations below no longer apply.
    ASSERT_FALSE(QFontMetrics(font).inFontUcs4(hongKongThree)) << "an installed font draws U+E080 now";
    EXPECT_EQ(drawableText(QStringLiteral(u"貳拾\uE080圓"), font), QStringLiteral(u"貳拾叁圓"));
    EXPECT_EQ(drawableText(QStringLiteral(u"貳拾參圓"), font), QStringLiteral(u"貳拾參圓"));
}

}  // namespace

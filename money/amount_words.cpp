/*
 * Turns an amount of cents into the wording of a cheque and cuts that wording into lines. Both
 * languages give the empty text for an amount out of range, then treat whole dollars and cents
 * separately. The Chinese path works up from the lowest four digits, holding zero places as blanks
 * until the groups are joined, because only then is it clear which zeros are read. The English
 * path spells the number, upper-cases it and edits AND into the text. splitWords takes finished
 * words of either kind and lets Qt's layout find the line breaks.
 */
#include "money/amount_words.h"

#include "money/number_to_text.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <vector>

namespace {

// Units of the ones, ten-thousands and hundred-millions groups.
const char16_t* const groupUnits[] = {u"", u"萬", u"億"};

// Position of a character of a numeral set, from 1 as the sets are listed.
enum NumeralPosition { ten = 10, hundred = 11, thousand = 12, dollars = 13, exact = 14 };

// Positions count from 1 and must stay within 1 to 14; ten reads index 9, 拾.
char16_t numeral(NumeralSet set, int position) { return numeralSetText(set)[position - 1]; }

// The digits of an amount in range, split at the point: 123.45 gives whole
// "123" and cents "45".
struct CentsText {
    std::string whole;
    std::string cents;
};

CentsText centsText(Money amount) {
    // Needs an amount that is not negative, which amountInRange ensures in the callers. Five cents
    // gives "05", so both places are present.
    const int64_t cents = amount.cents() % 100;
    return {std::to_string(amount.cents() / 100), {char('0' + cents / 10), char('0' + cents % 10)}};
}

void replaceFirst(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    const size_t at = text.find(from);
    if (at != std::u16string::npos) text.replace(at, from.size(), to);
}

std::u16string upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return text;
}

std::u16string spelled(TNumberToText& speller, uint64_t n) {
    speller.SetNumber(static_cast<long double>(n));
    // insertAnd searches for capitals, so the case is changed here first.
    return upper(speller.GetText());
}

// "AND" after every HUNDRED that does not end the words: a HUNDRED THOUSAND
// followed by more words takes it after THOUSAND instead, and an AND that
// lands before a scale word is taken out again ("ONE HUNDRED THOUSAND").
std::u16string insertAnd(std::u16string words) {
    std::u16string prefix;
    const std::u16string_view hundredThousand = u"HUNDRED THOUSAND";
    if (const size_t at = words.find(hundredThousand);
        at != std::u16string::npos && at + hundredThousand.size() < words.size()) {
        const size_t end = at + hundredThousand.size();
        // The finished part moves to prefix so that the loop below does not meet its HUNDRED
        // again. "ONE HUNDRED THOUSAND FIVE" leaves only "FIVE" in words.
        prefix = words.substr(0, end) + u" AND ";
        words.erase(0, std::min(words.size(), end + 1));
    }
    const std::u16string_view hundred = u"HUNDRED";
    for (;;) {
        const size_t at = words.find(hundred);
        if (at == std::u16string::npos || at + hundred.size() >= words.size()) break;
        const size_t end = at + hundred.size();
        // Each turn moves the text through HUNDRED into prefix, so the search advances and ends; a
        // closing HUNDRED gets no AND.
        prefix += words.substr(0, end) + u" AND ";
        words.erase(0, std::min(words.size(), end + 1));
    }
    words = prefix + words;
    // "TWO HUNDRED THOUSAND" leaves the loop as "TWO HUNDRED AND THOUSAND"; this restores it.
    for (const char16_t* scale : {u"THOUSAND", u"MILLION", u"BILLION"})
        replaceFirst(words, u"HUNDRED AND " + std::u16string(scale), u"HUNDRED " + std::u16string(scale));
    return words;
}

std::u16string trimBlanks(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    return std::u16string(text.substr(begin, end - begin));
}

}  // namespace

const std::u16string& numeralSetText(NumeralSet set) {
    // The order must match NumeralPosition. The first literal is made a string because adding a
    // char16_t to a bare literal would move a pointer.
    static const std::u16string hongKong = std::u16string(u"壹貳") + hongKongThree + u"肆伍陸柒捌玖拾佰仟圓整";
    static const std::u16string taiwan = u"壹貳參肆伍陸柒捌玖拾佰仟圓整";
    return set == NumeralSet::Taiwan ? taiwan : hongKong;
}

std::u16string chineseDigit(int digit, NumeralSet set) {
    if (digit < 1 || digit > 9) return {};
    return std::u16string(1, numeral(set, digit));
}

std::u16string chineseGroup(std::string_view digits, NumeralSet set) {
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    // The empty result lets chineseWords leave out the unit of a zero group as well.
    if (digits.find_first_not_of('0') == std::string_view::npos) return {};
    // Padding fixes the places: "45" becomes "0045" and gives two blanks, then 肆拾伍.
    const std::string padded = std::string(4 - digits.size(), '0') + std::string(digits);
    const int placeUnits[] = {thousand, hundred, ten};
    std::u16string words;
    for (int place = 0; place < 3; ++place) {
        if (padded[place] == '0')
            words += u' ';
        else
            words += chineseDigit(padded[place] - '0', set) + numeral(set, placeUnits[place]);
    }
    // A zero here adds nothing, not even a blank.
    words += chineseDigit(padded[3] - '0', set);
    return words;
}

bool amountInRange(Money amount) { return amount > Money() && amount <= largestWordedAmount; }

std::u16string chineseWords(Money amount, NumeralSet set) {
    if (!amountInRange(amount)) return {};
    const CentsText text = centsText(amount);

    std::u16string cents;
    if (text.cents[0] != '0') cents = chineseDigit(text.cents[0] - '0', set) + u"角";
    if (text.cents.size() > 1 && text.cents[1] != '0') cents += chineseDigit(text.cents[1] - '0', set) + u"仙";

    std::u16string groups;
    std::string_view rest = text.whole;
    // Groups are taken from the right, so each goes in front. For 100000001 they are "0001",
    // "0000" and "1"; the middle one adds nothing, and the result reads 壹億零壹 before the dollar
    // sign.
    for (int i = 0; i < 3 && !rest.empty(); ++i) {
        const size_t take = std::min<size_t>(4, rest.size());
        const std::u16string group = chineseGroup(rest.substr(rest.size() - take), set);
        if (!group.empty()) groups = group + groupUnits[i] + groups;
        rest.remove_suffix(take);
    }
    if (groups.empty()) groups = u"零";
    // Without the trim, the blank after 壹佰 in 100 dollars would be read as 零 before 圓.
    const std::u16string spaced = trimBlanks(groups) + numeral(set, dollars) + cents + numeral(set, exact);

    // Every run of zero places reads as one "零".
    std::u16string words;
    for (size_t i = 0; i < spaced.size(); ++i) {
        // Only the last blank of a run writes 零: 1001 has two blanks and gives 壹仟零壹.
        if (spaced[i] != u' ')
            words += spaced[i];
        else if (i + 1 < spaced.size() && spaced[i + 1] != u' ')
            words += u'零';
    }
    // A zero place just before a group unit is not read: 壹佰萬, 壹仟億.
    replaceFirst(words, u"零萬", u"萬");
    // Each unit occurs at most once, so replacing the first match is enough.
    replaceFirst(words, u"零億", u"億");
    return words;
}

std::u16string englishWords(Money amount) {
    if (!amountInRange(amount)) return {};
    const uint64_t whole = uint64_t(amount.cents() / 100);
    const uint64_t cents = uint64_t(amount.cents() % 100);

    TNumberToText speller;
    std::u16string words = insertAnd(spelled(speller, whole));
    if (cents == 0) return words + u" ONLY";
    words += cents == 1 ? u" AND CENT " : u" AND CENTS ";
    return words + spelled(speller, cents) + u" ONLY";
}

QString drawableText(const QString& text, const QFont& font) {
    if (!text.contains(QChar(hongKongThree)) || QFontMetrics(font).inFontUcs4(hongKongThree)) return text;
    QString drawn = text;
    drawn.replace(QChar(hongKongThree), QChar(hongKongThreeDrawn));
    return drawn;
}

WordLines splitWords(const std::u16string& words, const QFont& font, int widthPx) {
    if (words.empty()) return {};
    // The drawn text has the same length as the words (one unit swapped for
    // one unit), so its line ranges cut the words themselves.
    QTextLayout layout(drawableText(QString::fromStdU16String(words), font), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // A box no wider than its frames still gets a line width of 1.
    const qreal lineWidth = std::max(1, widthPx - 2 * wordBoxFramePx);

    std::vector<std::u16string> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's text range is read, since it decides where the
        // line ends.
        line.setLineWidth(lineWidth);
        lines.push_back(trimBlanks(std::u16string_view(words).substr(line.textStart(), line.textLength())));
    }
    layout.endLayout();

    WordLines result;
    // Counts every line, so a value above 2 tells the caller that first and second do not hold all
    // the words.
    result.lineCount = static_cast<int>(lines.size());
    if (!lines.empty()) result.first = lines[0];
    if (lines.size() > 1) result.second = lines[1];
    return result;
}

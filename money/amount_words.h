// The amount of a cheque in words: Chinese financial numerals (the Hong Kong
// or the Taiwan set) or English words, and their split onto the cheque's two
// lines of words at the layout's width, measured in the words' own font.
//
// Amounts are Money, whole cents, as the figures show them, so the words
// always say what the figures say.
//
// Range: a cheque is written for at least one cent and below 10^12 dollars
// (twelve integer digits: three groups of four). Outside that range the words
// functions give the empty text; callers check amountInRange first and refuse.
//
// The Hong Kong set's "three" is the Big5 user-defined character FA E2, which
// the program's codec maps to U+E080. The texts keep U+E080; drawableText
// swaps it for 叁 (U+53C1) only for drawing, where the font has no glyph for it.
//
// Plain functions; the measuring ones need the application's QGuiApplication
// (fonts) and run on the GUI thread.
#pragma once

#include "money/money.h"

#include <QFont>
#include <QString>

#include <string>
#include <string_view>

enum class NumeralSet { HongKong, Taiwan };

// The private-use character that stands for the Hong Kong set's "three", and
// what draws it where a font lacks its glyph.
inline constexpr char16_t hongKongThree = u'\uE080';
inline constexpr char16_t hongKongThreeDrawn = u'\u53C1';

// The set's fourteen characters: one to nine, ten, hundred, thousand,
// dollars, and the closing sign.
const std::u16string& numeralSetText(NumeralSet set);

// The set's character for a digit from 1 to 9; the empty text for any other.
std::u16string chineseDigit(int digit, NumeralSet set);

// The words of one group of one to four digits, with one blank for each zero
// in the thousands, hundreds and tens places (the blanks become "零" later);
// the empty text for a group of zeros. "1010" gives "壹仟 壹拾".
std::u16string chineseGroup(std::string_view digits, NumeralSet set);

// The largest amount a cheque's words can say: below 10^12 dollars.
inline constexpr Money largestWordedAmount = Money::fromCents(100'000'000'000'000 - 1);

// True when a cheque may be written for the amount: at least one cent and
// below 10^12 dollars.
bool amountInRange(Money amount);

// The amount in Chinese financial numerals: 123.45 gives
// "壹佰貳拾參圓肆角伍仙整" in the Taiwan set. Empty outside the range.
std::u16string chineseWords(Money amount, NumeralSet set);

// The amount in English words, upper case, with "AND" after each HUNDRED that
// does not end the words or stand before a scale word, and the cents phrase:
// "ONE HUNDRED AND TWENTY THREE AND CENTS FORTY FIVE ONLY". Empty outside the
// range.
std::u16string englishWords(Money amount);

// The text drawn for `text` in `font`: U+E080 becomes 叁 where the font has
// no glyph for it; every other character is kept.
QString drawableText(const QString& text, const QFont& font);

// The words as a word-wrapping text box of `widthPx` pixels (its frame
// included) shows them in `font`: the first line, the second, and how many
// lines the box needs. Words on one line leave `second` empty. Lines carry no
// blanks at their ends.
struct WordLines {
    std::u16string first;
    std::u16string second;
    int lineCount = 0;
};
WordLines splitWords(const std::u16string& words, const QFont& font, int widthPx);

// The frame of the word-wrapping box on each side (border and inner margin),
// in pixels: the text wraps at widthPx - 2 * wordBoxFramePx.
inline constexpr int wordBoxFramePx = 4;

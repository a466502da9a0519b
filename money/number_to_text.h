// Numbers spelled out in words, driven by two tables: the names of the small
// numbers and the named powers of ten ("orders"). The tables also carry the
// word forms that languages with numeral-dependent noun forms need (a form for
// counts ending in one, one for two to four, one for the rest), so one speller
// serves English and such languages alike.
//
// The cheque's English amount spells whole numbers only, in American English
// with the default settings: lower-case words, one blank between words, no
// hyphen, no "and", no comma, no plural order words, "zero" for 0.
//
// Invariants
//  - Words are joined with the separator only when both sides are non-empty,
//    so the text never has doubled, leading or trailing separators.
//  - The orders are kept in ascending order of exponent; an order applies only
//    with an exponent from 1 to 19 (10^19 is the largest power of ten that a
//    64-bit unsigned whole number can reach).
//
// One instance per use; not shared between threads.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum TNumberLanguage : int32_t {
    nlEnglishUS = 0,
    nlEnglishBritish = 1,
    nlSerbian = 2,
    nlSerbianFont = 3,
    nlCustom = 4,
};

// Grammatical gender of an order word; it chooses the forms of the count
// spoken in front of that word.
enum TGender : int32_t {
    gMasculine = 0,
    gFeminine = 1,
    rNeuter = 2,
};

struct TNumberName {
    int32_t value = 0;
    std::u16string word;
    std::u16string feminineWord;  // empty: the feminine form is `word`
};
using TNumberNames = std::vector<TNumberName>;

// One named power of ten, 10^exponent.
struct TNumberOrder {
    int32_t exponent = 0;
    TGender gender = gMasculine;
    std::u16string singleWord;  // a count of exactly one that is not spoken
    std::u16string oneWord;     // counts ending in 1
    std::u16string fewWord;     // counts ending in 2, 3 or 4
    std::u16string manyWord;    // every other count
};
using TNumberOrders = std::vector<TNumberOrder>;

// What the speller throws: an unsupported operation, an order without any
// word form, or a number it cannot spell.
class NumberConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TNumberToText {
public:
    TNumberToText();
    virtual ~TNumberToText() = default;

    // Stores the language; the two English languages also set the decimal
    // word, the minus word and both tables. nlCustom leaves the tables as they
    // are. The Serbian languages have no tables here and are refused with
    // NumberConvertError, leaving everything unchanged.
    virtual void SetLanguage(TNumberLanguage language);
    TNumberLanguage GetLanguage() const { return language; }

    const std::u16string& GetDecimalSeparator() const { return decimalSeparator; }
    void SetDecimalSeparator(const std::u16string& text) { decimalSeparator = text; }
    const std::u16string& GetMinusName() const { return minusName; }
    void SetMinusName(const std::u16string& text) { minusName = text; }
    const std::u16string& GetSeparator() const { return separator; }
    void SetSeparator(const std::u16string& text) { separator = text; }
    // When set, a count of exactly one before an order word is not spoken
    // ("thousand" for 1000).
    bool GetIgnoreOne() const { return ignoreOne; }
    void SetIgnoreOne(bool ignore) { ignoreOne = ignore; }
    long double GetNumber() const { return number; }
    void SetNumber(long double value) { number = value; }

    // The words of the number. Throws NumberConvertError for a number that is
    // not finite or whose whole part is 2^63 or more in magnitude.
    std::u16string GetText() const;
    // Always throws NumberConvertError; nothing changes.
    void SetText(const std::u16string& text);

protected:
    // The whole number n in words; `gender` chooses the words of the small
    // numbers, `ignore` leaves out a count of exactly one before an order word.
    std::u16string spellWhole(uint64_t n, TGender gender, bool ignore) const;
    std::u16string join(const std::u16string& left, const std::u16string& right) const;
    // The masculine word of the number name with this value; empty when the
    // table has none.
    std::u16string nameOf(int32_t value) const;

    TNumberLanguage language = nlEnglishUS;
    std::u16string separator;
    bool ignoreOne = false;
    std::u16string decimalSeparator;
    std::u16string minusName;
    long double number = 0;
    TNumberNames names;
    TNumberOrders orders;
};

// x without its trailing decimal zeros: 1200 gives 12; 0 stays 0.
int64_t TrimRightZeros(int64_t x);

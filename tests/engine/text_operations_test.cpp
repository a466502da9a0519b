// Text operations of the evaluator on values made directly: LIKE and ESCAPE,
// the substring test, comparison, case mapping, concatenation, numbers to
// text, UTF-8 / UTF-16 conversions and the temporary text space.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/comparators.h"
#include "engine/evaluator.h"
#include "engine/text_operations.h"
#include "engine/unaligned.h"

namespace {

// The value points at the characters: text must outlive it.
dbExprValue narrow(const char* text, dbKeyComparator comparator = nullptr) {
    // The count includes the terminator: "abc" gives 4. A text with a zero byte inside is cut
    // there by strlen, so tests that need one fill the sequence by hand.
    dbExprValue value;
    value.text = dbExprSequence{text, int32_t(strlen(text) + 1), comparator};
    return value;
}
dbExprValue narrow(const std::string& text) { return narrow(text.c_str()); }

// A wide text placed at an odd address, as a stored wide text may be.
class OddWide {
public:
    // One byte of padding, the units and a two-byte terminator make 2 * size + 3 bytes. For "abc"
    // that is 9: the text takes bytes 1 to 8, and count is 4 because it counts units, not bytes.
    explicit OddWide(const std::u16string& text) : bytes(2 * text.size() + 3) {
        memcpy(bytes.data() + 1, text.c_str(), 2 * text.size() + 2);
        count = int32_t(text.size() + 1);
    }
    dbExprValue value(dbKeyComparator comparator = nullptr) const {
        dbExprValue v;
        v.text = dbExprSequence{bytes.data() + 1, count, comparator};
        return v;
    }

private:
    std::vector<char> bytes;
    int32_t count;
};

// Each char becomes one unit. Bytes above 127 also pass through here, and what they become depends
// on the sign of char, but text and pattern change alike, so equality between them is kept.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string narrowText(const dbExprValue& value) { return std::string(value.text.chars, size_t(value.text.count - 1)); }

std::u16string wideText(const dbExprValue& value) {
    std::u16string text;
    for (int32_t i = 0; i + 1 < value.text.count; i++) {
        text += loadUnaligned<char16_t>(value.text.chars + 2 * i);
    }
    return text;
}

class TextOperations : public ::testing::Test {
protected:
    // Must stay above context, whose initialiser uses it: members are constructed in the order of
    // their declaration.
    dbNoRecords none;
    dbInheritedAttribute context{nullptr, none, 0, nullptr, nullptr};
};

TEST(TextLike, WildcardsInBothWidths) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // Several cases need a matcher that can try again further on. In "abcabd" like "%abd" the
    // attempt at index 0 breaks at c, and the match starts at index 3. In "mississippi" the
    // pattern takes iss at 1, ipp at 7 and leaves the last i to the final "%".
    const Case cases[] = {
        {"", "%", true},
        {"abc", "%", true},
        {"a", "_", true},
        {"", "_", false},
        {"ab", "_", false},
        {"abcdef", "abc%", true},
        {"abc", "abc%", true},
        {"ab", "abc%", false},
        {"xabc", "abc%", false},
        {"abcabd", "%abd", true},
        {"aaab", "%a%b", true},
        {"ac", "a%c", true},
        {"abc", "a%b", false},
        {"mississippi", "%iss%ipp%", true},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"", "", true},
        {"a", "", false},
        {"a%c", "a_c", true},
        {"abc", "%%%", true},
        {"\xA4\xA4\xA4", "_%\xA4", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchLike(narrow(c.text), narrow(c.pattern)), c.matches) << c.text << " like " << c.pattern;
        OddWide text(widen(c.text)), pattern(widen(c.pattern));
        EXPECT_EQ(matchWLike(text.value(), pattern.value()), c.matches) << "wide " << c.text << " like " << c.pattern;
    }
}

TEST(TextLike, EscapeMakesWildcardsLiteral) {
    struct Case {
        const char* text;
        const char* pattern;
        char escape;
        bool matches;
    };
    // With "!" as escape, "%!%%" means anything, a literal percent sign, anything, so "100% sure"
    // matches and "100 sure" does not. With "_" as escape, "a__" is a followed by one literal
    // underscore, which is why "ab" fails.
    const Case cases[] = {
        {"50%", "50!%", '!', true},       {"50x", "50!%", '!', false},
        {"50", "50!%", '!', false},       {"a_b", "a!_b", '!', true},
        {"axb", "a!_b", '!', false},      {"a!b", "a!!b", '!', true},
        {"ab", "a!b", '!', true},  // an escaped ordinary character is itself
        {"100% sure", "%!%%", '!', true}, {"100 sure", "%!%%", '!', false},
        {"a", "a!", '!', false},                                       // an escape at the end matches nothing
        {"a!", "a!", '!', false},         {"axxb", "a%b", '%', true},  // "%" is recognised first: it escapes nothing
        {"a_", "a__", '_', true},                                      // an escape of "_" is tested before "_"
        {"ab", "a__", '_', false},        {"abc", "abc", '\0', true},  // an empty ESCAPE literal
        {"abc", "a%", '\0', true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchLikeEscape(narrow(c.text), narrow(c.pattern), (unsigned char)c.escape), c.matches)
            << c.text << " like " << c.pattern << " escape " << c.escape;
        OddWide text(widen(c.text)), pattern(widen(c.pattern));
        EXPECT_EQ(matchWLikeEscape(text.value(), pattern.value(), char16_t(c.escape)), c.matches)
            << "wide " << c.text << " like " << c.pattern;
    }
    // A wide escape character above 127 works as well.
    OddWide text(u"50%"), pattern(u"50\u00a7%");
    EXPECT_TRUE(matchWLikeEscape(text.value(), pattern.value(), u'\u00a7'));
}

// A text with a comparator matches characters under it: a case-insensitive
// field matches without case, a plain text does not.
TEST(TextLike, ComparatorDecidesCharacterEquality) {
    EXPECT_TRUE(matchLike(narrow("ABC", &dbCompareStringIgnoreCase), narrow("a_c")));
    // Here the comparator must also serve the search after "%": x and A are skipped before BC
    // equals bc.
    EXPECT_TRUE(matchLike(narrow("xABC", &dbCompareStringIgnoreCase), narrow("%bc")));
    EXPECT_FALSE(matchLike(narrow("ABC"), narrow("a_c")));
    OddWide text(u"\u00c4rger"), pattern(u"\u00e4%R");
    EXPECT_TRUE(matchWLike(text.value(&dbCompareWStringIgnoreCase), pattern.value()));
    EXPECT_FALSE(matchWLike(text.value(), pattern.value()));
    EXPECT_TRUE(matchWLikeEscape(text.value(&dbCompareWStringIgnoreCase), pattern.value(), u'!'));
}

// Which patterns are a plain substring test, and the literal they search for.
TEST(TextLike, SubstringPatterns) {
    struct Case {
        const char* pattern;
        const char* literal;  // null: not a substring pattern
    };
    // In "%%a%%%" the literal starts at index 2 with length 1, since repeated "%" at either end
    // change nothing. A "_" anywhere or a "%" between literal characters rules the pattern out.
    const Case cases[] = {
        {"%123%", "123"},   {"%%a%%%", "a"},    {"%\xA4\x40%", "\xA4\x40"}, {"%a b%", "a b"},  {"%%", nullptr},
        {"%", nullptr},     {"", nullptr},      {"abc", nullptr},           {"abc%", nullptr}, {"%abc", nullptr},
        {"%a_c%", nullptr}, {"%a%c%", nullptr}, {"_a%", nullptr},           {"%a%_", nullptr}, {"%a%b", nullptr},
    };
    for (const Case& c : cases) {
        int32_t start = -1, length = -1;
        const bool simple = dbLikeSubstring(narrow(c.pattern), false, start, length);
        EXPECT_EQ(simple, c.literal != nullptr) << c.pattern;
        OddWide wide(widen(c.pattern));
        int32_t wideStart = -1, wideLength = -1;
        EXPECT_EQ(dbLikeSubstring(wide.value(), true, wideStart, wideLength), simple) << c.pattern;
        // A null literal with simple true has already been reported above; leaving here keeps the
        // null pointer out of the std::string comparison.
        if (!simple || c.literal == nullptr) continue;
        EXPECT_EQ(std::string(c.pattern + start, size_t(length)), c.literal);
        EXPECT_EQ(wideStart, start);
        EXPECT_EQ(wideLength, length);
    }
    // A wide "%" or "_" is only that unit, not one that shares its low byte.
    int32_t start = 0, length = 0;
    // U+0125 and U+015F have the low bytes 0x25 and 0x5F, which are "%" and "_" in ASCII.
    EXPECT_TRUE(dbLikeSubstring(OddWide(u"%\u0125\u015f%").value(), true, start, length));
    EXPECT_EQ(length, 2);
    // LIKE reads a pattern up to its first terminator.
    const char embedded[] = "%ab%\0x";
    dbExprValue cut;
    // The array has 7 bytes: four pattern characters, the embedded zero, x and the closing zero.
    // The count covers them all, yet the literal found is "ab", of length 2.
    cut.text = dbExprSequence{embedded, int32_t(sizeof embedded), nullptr};
    EXPECT_TRUE(dbLikeSubstring(cut, false, start, length));
    EXPECT_EQ(length, 2);
}

// The substring test of a "%literal%" pattern gives what LIKE gives, on random
// texts over a small alphabet with Big5 bytes, including texts with a
// terminator before their count's end (LIKE stops at the first one).
TEST(TextLike, SubstringTestAgreesWithLike) {
    std::mt19937 random(7);
    const char alphabet[] = "ab\xA4\x81%_";
    auto randomText = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; i++) text += alphabet[random() % 6];
        return text;
    };
    for (int round = 0; round < 3000; round++) {
        std::string text = randomText(random() % 12);
        if (round % 5 == 0 && !text.empty()) text[random() % text.size()] = '\0';
        std::string literal = randomText(1 + random() % 3);
        // Wildcards in the literal become a, so the outer "%" signs are the pattern's only ones.
        // The text keeps its "%" and "_", which must count there as ordinary characters.
        for (char& c : literal) {
            if (c == '%' || c == '_') c = 'a';
        }
        const std::string pattern = "%" + literal + "%";
        dbExprValue stored;
        // The count covers the whole text even when a zero was placed inside it, so matchLike has
        // to stop at the zero by itself. dbTextContains gets no count for the text and must stop
        // there too.
        stored.text = dbExprSequence{text.c_str(), int32_t(text.size() + 1), &dbCompareString};
        EXPECT_EQ(dbTextContains(text.c_str(), literal.data(), literal.size()), matchLike(stored, narrow(pattern)))
            << pattern << " in " << text;

        std::u16string wideText;
        // Bytes from 0x80 up move to 0x4E00 plus the byte: 0xA4 becomes 0x4EA4. Different bytes
        // stay different, so the wide texts match in the same places. The unsigned loop variable
        // keeps the sum from going below 0x4E00.
        for (unsigned char c : text) wideText += char16_t(c >= 0x80 ? 0x4E00 + c : c);
        std::u16string wideLiteral;
        for (unsigned char c : literal) wideLiteral += char16_t(c >= 0x80 ? 0x4E00 + c : c);
        OddWide storedWide(wideText), patternWide(u"%" + wideLiteral + u"%");
        OddWide needle(wideLiteral);
        EXPECT_EQ(dbWTextContains(storedWide.value().text.chars, needle.value().text.chars, wideLiteral.size()),
                  matchWLike(storedWide.value(&dbCompareWString), patternWide.value()))
            << pattern << " in " << text;
    }
}

TEST(TextSubstring, LongHaystacksUseBoyerMooreHorspool) {
    // 600 characters, among them Big5 bytes above 127.
    std::string filler;
    while (filler.size() < 595) filler += "ab\xA4\xA4 c";
    // The loop overshoots to 600 in steps of 6; the cut to 595 leaves 99 whole groups and one a,
    // and the 5 letters of the needle bring both haystacks to exactly 600.
    filler.resize(595);
    const std::string needle = "hello";
    const std::string atEnd = filler + needle;
    const std::string atStart = needle + filler;
    ASSERT_EQ(atEnd.size(), 600u);
    // Guards the purpose of the test: if the limit grew to 600 or more, these texts would no
    // longer count as long haystacks.
    ASSERT_GT(int32_t(atEnd.size()), dbPlainSearchLimit);
    EXPECT_TRUE(searchSubstring(narrow(needle), narrow(atEnd)));
    EXPECT_TRUE(searchSubstring(narrow(needle), narrow(atStart)));
    EXPECT_FALSE(searchSubstring(narrow("hellp"), narrow(atEnd)));
    // This needle spans two groups of the filler: the end of one, 0xA4, space and c, then ab from
    // the next.
    EXPECT_TRUE(searchSubstring(narrow("\xA4 cab"), narrow(atEnd)));
    EXPECT_TRUE(searchSubstring(narrow(""), narrow(atEnd)));
    EXPECT_TRUE(searchSubstring(narrow(""), narrow("")));
    // A needle longer than the haystack is not searched for.
    EXPECT_FALSE(searchSubstring(narrow(atEnd + "x"), narrow(atEnd)));
    EXPECT_FALSE(searchSubstring(narrow("abc"), narrow("ab")));

    OddWide wideEnd(widen(filler) + u"h\u4e2dllo"), wideStart(u"h\u4e2dllo" + widen(filler));
    OddWide wideNeedle(u"h\u4e2dllo"), otherNeedle(u"h\u4f2dllo");
    EXPECT_TRUE(searchWSubstring(wideNeedle.value(), wideEnd.value()));
    EXPECT_TRUE(searchWSubstring(wideNeedle.value(), wideStart.value()));
    // U+4F2D shares its low byte, the shift table index, with U+4E2D.
    EXPECT_FALSE(searchWSubstring(otherNeedle.value(), wideEnd.value()));
}

// Both search paths agree with a plain search on random texts over a small
// alphabet, where partial matches and repeated shifts are frequent.
TEST(TextSubstring, AgreesWithPlainSearch) {
    std::mt19937 random(42);
    const char alphabet[] = "ab\xF0\x80";
    auto randomText = [&](size_t length) {
        std::string text;
        for (size_t i = 0; i < length; i++) text += alphabet[random() % 4];
        return text;
    };
    for (int round = 0; round < 400; round++) {
        // Odd rounds make haystacks of 500 to 699 characters, even rounds 0 to 39. The alphabet
        // has no zero byte, so narrow() sees the full length.
        std::string haystack = randomText(round % 2 ? 500 + random() % 200 : random() % 40);
        // Some needles are cut from the haystack, which guarantees a hit. The size check keeps the
        // modulus above zero: with 9 characters the start is 0 and up to 8 characters follow,
        // which still fits.
        std::string needle = random() % 2 && haystack.size() > 8
                                 ? haystack.substr(random() % (haystack.size() - 8), 1 + random() % 8)
                                 : randomText(1 + random() % 7);
        bool expected = haystack.find(needle) != std::string::npos;
        EXPECT_EQ(searchSubstring(narrow(needle), narrow(haystack)), expected) << needle << " in " << haystack.size();
        std::u16string wideHaystack, wideNeedle;
        // 0xF0 becomes 0x1F0, a unit above 255 with the same low byte. No other character maps to
        // it, so the narrow result holds for the wide search as well.
        for (unsigned char c : haystack) wideHaystack += char16_t(c == 0xF0 ? 0x1F0 : c);
        for (unsigned char c : needle) wideNeedle += char16_t(c == 0xF0 ? 0x1F0 : c);
        OddWide h(wideHaystack), n(wideNeedle);
        EXPECT_EQ(searchWSubstring(n.value(), h.value()), expected);
    }
}

TEST(TextCompare, ComparatorsAndPlainOrder) {
    // The left comparator decides, else the right one.
    EXPECT_TRUE(stringsEqual(narrow("abc", &dbCompareStringIgnoreCase), narrow("ABC")));
    EXPECT_TRUE(stringsEqual(narrow("ABC"), narrow("abc", &dbCompareStringIgnoreCase)));
    EXPECT_FALSE(stringsEqual(narrow("abc"), narrow("ABC")));
    EXPECT_FALSE(stringsEqual(narrow("abc"), narrow("abcd")));
    // Without regard to case, c sorts before d. By plain bytes the first characters would decide,
    // a (97) against A (65), and the sign would be the opposite.
    EXPECT_EQ(compareStrings(narrow("abc", &dbCompareStringIgnoreCase), narrow("ABD")) < 0, true);
    // Without comparator: unsigned bytes, never the process locale.
    EXPECT_GT(compareStrings(narrow("\xA4"), narrow("z")), 0);
    EXPECT_LT(compareStrings(narrow("B"), narrow("a")), 0);
    EXPECT_LT(compareStrings(narrow("ab"), narrow("abc")), 0);

    OddWide lower(u"stra\u00dfe"), upper(u"STRA\u00dfE"), high(u"\uff21");
    EXPECT_TRUE(wstringsEqual(lower.value(&dbCompareWStringIgnoreCase), upper.value()));
    EXPECT_FALSE(wstringsEqual(lower.value(), upper.value()));
    EXPECT_GT(compareWStrings(high.value(), lower.value()), 0);
    EXPECT_EQ(compareWStrings(lower.value(), lower.value()), 0);
}

TEST(TextArrays, MembershipIsExact) {
    // Two elements (count, offset), each text at the element's address plus
    // its offset.
    std::vector<char> elements(32, 0);
    // The offset counts from the element itself. Element 0 sits at 0 with offset 16, so its text
    // fills bytes 16 to 19; element 1 sits at 8 with offset 16 - 8 + 4 = 12, so its text starts at
    // 20.
    auto put = [&](int i, const char* text) {
        int32_t count = int32_t(strlen(text) + 1);
        int32_t offset = 16 - 8 * i + (i == 0 ? 0 : 4);
        storeUnaligned(elements.data() + 8 * i, count);
        storeUnaligned(elements.data() + 8 * i + 4, offset);
        memcpy(elements.data() + 8 * i + offset, text, size_t(count));
    };
    put(0, "abc");
    put(1, "de");
    dbExprValue array;
    array.array = dbExprSequence{elements.data(), 2, nullptr};
    EXPECT_TRUE(stringInArray(narrow("abc"), array));
    EXPECT_TRUE(stringInArray(narrow("de"), array));
    EXPECT_FALSE(stringInArray(narrow("ABC"), array));
    EXPECT_FALSE(stringInArray(narrow("ab"), array));
}

TEST_F(TextOperations, CaseMapping) {
    struct Case {
        const char* text;
        const char* upper;
        const char* lower;
    };
    // The literals are split because b and B are hex digits and would otherwise be read as part of
    // the escape before them. 0x61 and 0x41 are a and A in ASCII, so they would change if the
    // second byte were mapped on its own.
    const Case cases[] = {
        {"abC1", "ABC1", "abc1"},
        // The second byte of a Big5 character is never changed.
        {"\xA5\x61"
         "b",
         "\xA5\x61"
         "B",
         "\xA5\x61"
         "b"},
        {"\xA5\x41"
         "B",
         "\xA5\x41"
         "B",
         "\xA5\x41"
         "b"},
        {"\xE9", "\xE9", "\xE9"},
    };
    for (const Case& c : cases) {
        dbExprValue up = narrow(c.text, &dbCompareStringIgnoreCase), down = narrow(c.text);
        upperString(context, up);
        lowerString(context, down);
        EXPECT_EQ(narrowText(up), c.upper);
        EXPECT_EQ(narrowText(down), c.lower);
        EXPECT_EQ(up.text.comparator, &dbCompareStringIgnoreCase);
        EXPECT_EQ(up.text.count, int32_t(strlen(c.text) + 1));
    }
    OddWide wide(u"caf\u00e9 \u044f \u00df \uff41");
    dbExprValue up = wide.value(), down = wide.value();
    upperWString(context, up);
    lowerWString(context, down);
    EXPECT_EQ(wideText(up), u"CAF\u00c9 \u042f \u00df \uff21");
    // The input is now the result of the earlier upperWString call, and lowering it gives the
    // first text back. U+00DF stays as it is in both directions.
    lowerWString(context, up);
    EXPECT_EQ(wideText(up), u"caf\u00e9 \u044f \u00df \uff41");
}

TEST_F(TextOperations, Concatenation) {
    dbExprValue value = narrow("a", &dbCompareStringIgnoreCase);
    concatStrings(context, value, narrow("0123456789"));
    // One terminator is dropped: 2 + 11 - 1 = 12, so the remaining one is at index 11.
    EXPECT_EQ(value.text.count, 12);
    EXPECT_EQ(narrowText(value), "a0123456789");
    EXPECT_EQ(value.text.chars[11], '\0');
    EXPECT_EQ(value.text.comparator, &dbCompareStringIgnoreCase);

    OddWide first(u"\u4e2d"), second(u"\u6587!");
    dbExprValue wide = first.value();
    concatWStrings(context, wide, second.value());
    EXPECT_EQ(wide.text.count, 4);
    EXPECT_EQ(wideText(wide), u"\u4e2d\u6587!");
}

TEST_F(TextOperations, NumbersToText) {
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negates a
    // negative number would overflow on it.
    const std::pair<int64_t, const char*> integers[] = {
        {0, "0"}, {-1, "-1"}, {INT64_MIN, "-9223372036854775808"}, {INT64_MAX, "9223372036854775807"}};
    for (auto [number, text] : integers) {
        dbExprValue value;
        value.intValue = number;
        intToText(context, value);
        EXPECT_EQ(narrowText(value), text);
        EXPECT_EQ(value.text.count, int32_t(strlen(text) + 1));
        EXPECT_EQ(value.text.comparator, nullptr);
    }
    const std::pair<double, const char*> reals[] = {{1.5, "1.500000"},
                                                    {-0.25, "-0.250000"},
                                                    {0, "0.000000"},
                                                    {2.0 / 3, "0.666667"},
                                                    {1e20, "100000000000000000000.000000"}};
    for (auto [number, text] : reals) {
        dbExprValue value;
        value.realValue = number;
        realToText(context, value);
        EXPECT_EQ(narrowText(value), text);
    }
    dbExprValue largest;
    largest.realValue = -DBL_MAX;
    realToText(context, largest);
    // One sign, 309 digits before the point, the point with six decimals, and the terminator: 318
    // characters in all.
    EXPECT_EQ(largest.text.count, 1 + 309 + 7 + 1);
}

TEST_F(TextOperations, Utf8ToUtf16) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    // The count is in units: U+1F600 is one character but a surrogate pair, so its count is 3 with
    // the terminator. The truncated 0xE4 0xB8 gives one replacement for each of its two bytes.
    const Case cases[] = {
        {"abc", u"abc"},
        {"Caf\xC3\xA9", u"Caf\u00e9"},
        {"\xE4\xB8\xAD", u"\u4e2d"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        // Not UTF-8 (Big5, a truncated sequence, an encoded surrogate, an
        // overlong form): one replacement character per byte that starts none.
        {"\xA4\xA4", u"\ufffd\ufffd"},
        {"x\xE4\xB8", u"x\ufffd\ufffd"},
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},
        {"\xC0\xAF", u"\ufffd\ufffd"},
    };
    for (const Case& c : cases) {
        dbExprValue value = narrow(c.utf8, &dbCompareString);
        narrowToWide(context, value);
        EXPECT_EQ(wideText(value), c.utf16) << c.utf8;
        EXPECT_EQ(value.text.count, int32_t(c.utf16.size() + 1));
        EXPECT_EQ(loadUnaligned<char16_t>(value.text.chars + 2 * c.utf16.size()), 0);
        EXPECT_EQ(value.text.comparator, nullptr);
    }
}

TEST_F(TextOperations, Utf16ToUtf8) {
    struct Case {
        std::u16string utf16;
        const char* utf8;
    };
    const Case cases[] = {
        {u"abc", "abc"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        OddWide wide(c.utf16);
        dbExprValue value = wide.value(&dbCompareWString);
        wideToNarrow(context, value);
        EXPECT_EQ(narrowText(value), c.utf8);
        EXPECT_EQ(value.text.count, int32_t(strlen(c.utf8) + 1));
        EXPECT_EQ(value.text.comparator, nullptr);
    }
}

TEST_F(TextOperations, TemporarySpaceSpillsPastItsSize) {
    // Of 8192 bytes this leaves 192, so the request for 300 does not fit and must get memory of
    // its own.
    char* first = tempAllocate(context, 8000);
    EXPECT_EQ(first, context.textSpace);
    char* spilled = tempAllocate(context, 300);
    EXPECT_NE(context.spilledTexts, nullptr);
    EXPECT_TRUE(spilled < context.textSpace || spilled >= context.textSpace + 8192);
    memset(spilled, 'x', 300);
    // The rest of the space is still used up to its last byte.
    char* last = tempAllocate(context, 192);
    // The spilled block did not move the fill mark: the next 192 bytes start at 8000 and end
    // exactly at 8192.
    EXPECT_EQ(last, context.textSpace + 8000);
    EXPECT_EQ(context.textSpaceUsed, 8192);
    // The space is full now, so even these 4 bytes must come from a spilled block.
    char* copy = tempCopyText(context, "abc");
    EXPECT_STREQ(copy, "abc");
    context.freeSpilledTexts();
    EXPECT_EQ(context.spilledTexts, nullptr);
    // A second call finds an empty list and must be harmless.
    context.freeSpilledTexts();
}

}  // namespace

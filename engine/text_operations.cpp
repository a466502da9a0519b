/*
 * Carries out the evaluator's text work on dbExprValue operands, with most algorithms written once
 * as a template over the character width and exposed as a narrow and a wide function. Comparisons,
 * LIKE and searches read their operands in place and return a result. Case mapping, concatenation
 * and conversions take room from tempAllocate, fill it, and only then point the value at it, so
 * the source text stays readable while it is copied. The state they share is the context's
 * textSpace with its textSpaceUsed mark and the spilledTexts list. LIKE and case mapping run to
 * the terminator, while equality without a comparator, concatenation and array membership rely on
 * the count, so both must agree.
 */
#include "engine/text_operations.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/case_mapping.h"
#include "engine/comparators.h"
#include "engine/unaligned.h"

namespace {

// Character access for both widths: an 8-bit text is read as unsigned bytes,
// so that bytes of 128 and above never index a table negatively.
template <class Unit>
struct Chars {
    // Borrowed pointer: the text must outlive this view, and nothing here checks an index against
    // its length.
    const char* base;
    Unit at(size_t i) const { return loadUnaligned<Unit>(base + i * sizeof(Unit)); }
    const char* address(size_t i) const { return base + i * sizeof(Unit); }
};
using Narrow = Chars<unsigned char>;
using Wide = Chars<char16_t>;

template <class Unit>
Chars<Unit> charsOf(const dbExprValue& value) {
    return Chars<Unit>{value.text.chars};
}

// Unit only sets the byte width for memcmp. With a comparator the counts are not compared, since
// texts that differ in bytes may still be equal under it.
template <class Unit>
bool equalTexts(const dbExprValue& a, const dbExprValue& b) {
    if (a.text.comparator != nullptr) {
        return a.text.comparator(a.text.chars, b.text.chars, dbWholeKey) == 0;
    }
    if (b.text.comparator != nullptr) {
        return b.text.comparator(a.text.chars, b.text.chars, dbWholeKey) == 0;
    }
    // The counts are tested first, so memcmp never reads past the shorter text.
    return a.text.count == b.text.count && memcmp(a.text.chars, b.text.chars, size_t(a.text.count) * sizeof(Unit)) == 0;
}

// The operands go in as a, b even when the comparator comes from b, so the sign of the result
// always describes a relative to b.
int orderTexts(const dbExprValue& a, const dbExprValue& b, dbKeyComparator plain) {
    dbKeyComparator comparator = a.text.comparator != nullptr   ? a.text.comparator
                                 : b.text.comparator != nullptr ? b.text.comparator
                                                                : plain;
    return comparator(a.text.chars, b.text.chars, dbWholeKey);
}

// Greedy match with one backtracking point, the last "%" seen. Terminates:
// every round advances the text or the remembered text position, and the
// text's terminator ends the match.
template <class Unit>
bool like(const dbExprValue& text, const dbExprValue& pattern, bool escaping, Unit escape) {
    const Chars<Unit> t = charsOf<Unit>(text);
    const Chars<Unit> p = charsOf<Unit>(pattern);
    const dbKeyComparator comparator = text.text.comparator;
    // A limit of 1 makes the comparator judge a single character, so its case rule, for instance,
    // applies position by position.
    auto same = [&](size_t ti, size_t pi) {
        return comparator != nullptr ? comparator(t.address(ti), p.address(pi), 1) == 0 : t.at(ti) == p.at(pi);
    };
    size_t ti = 0, pi = 0;
    bool haveBacktrack = false;
    size_t backText = 0, backPattern = 0;
    for (;;) {
        const Unit pc = p.at(pi);
        // The run starts out empty and grows by one character at each backtrack. A later "%"
        // replaces the remembered one: the part before it has already matched as early as
        // possible, so retrying it could gain nothing. Text "aab" with pattern "%ab" matches "a",
        // fails on "b" against the second "a", restarts at text position 1 and then matches to the
        // end.
        if (pc == '%') {
            pi += 1;
            backText = ti;
            backPattern = pi;
            haveBacktrack = true;
            continue;
        }
        // Tested after "%" so that trailing "%" signs are consumed first: "ab%" matches "ab".
        // Pattern characters still left at the end of the text mean failure, as moving the
        // backtracking point on only shortens the text that remains.
        if (t.at(ti) == 0) return pc == 0;
        // The character after the escape is compared literally, whichever it is. An escape that
        // ends the pattern matches nothing and falls through to backtracking.
        if (escaping && pc == escape && pc != 0) {
            if (p.at(pi + 1) != 0 && same(ti, pi + 1)) {
                ti += 1;
                pi += 2;
                continue;
            }
        } else if (pc != 0 && (pc == '_' || same(ti, pi))) {
            ti += 1;
            pi += 1;
            continue;
        }
        // Also reached when the pattern has ended but the text has not: only an earlier "%" can
        // then absorb the extra characters.
        if (!haveBacktrack) return false;
        backText += 1;
        ti = backText;
        pi = backPattern;
    }
}

// Boyer-Moore-Horspool over m >= 1 needle and n haystack characters. The shift
// table is indexed by the low byte of a character; where wide characters
// collide the smallest shift wins, which never skips a match.
template <class Unit>
bool horspool(Chars<Unit> needle, size_t m, Chars<Unit> haystack, size_t n) {
    size_t shift[256];
    for (size_t& s : shift) s = m;
    // The needle's last character is left out, since its shift would be 0 and the search would
    // stop advancing. Later positions overwrite earlier ones with smaller shifts: for "abcab" (m =
    // 5) "a" ends at 1, "c" at 2 and "b" at 3, and every other entry stays 5.
    for (size_t i = 0; i + 1 < m; i++) shift[needle.at(i) & 0xFF] = m - 1 - i;
    // pos is the haystack index under the needle's last character. The shift depends on that
    // character alone, wherever the mismatch occurred.
    for (size_t pos = m - 1; pos < n; pos += shift[haystack.at(pos) & 0xFF]) {
        size_t i = m - 1, j = pos;
        while (needle.at(i) == haystack.at(j)) {
            // Checked before the decrement because i is unsigned and would wrap below 0.
            if (i == 0) return true;
            i -= 1;
            j -= 1;
        }
    }
    return false;
}

template <class Unit>
bool plainSearch(Chars<Unit> needle, size_t m, Chars<Unit> haystack, size_t n) {
    // Written as pos + m <= n rather than pos <= n - m, which would wrap for a needle longer than
    // the haystack.
    for (size_t pos = 0; pos + m <= n; pos++) {
        size_t i = 0;
        while (i < m && needle.at(i) == haystack.at(pos + i)) i++;
        if (i == m) return true;
    }
    return false;
}

// Compares exactly and ignores the text's comparator. An empty array gives false.
template <class Unit>
bool textInArray(const dbExprValue& text, const dbExprValue& array) {
    constexpr size_t elementSize = 8;  // (count, offset)
    for (int32_t i = 0; i < array.array.count; i++) {
        const char* element = array.array.chars + size_t(i) * elementSize;
        int32_t count = loadUnaligned<int32_t>(element);
        int32_t offset = loadUnaligned<int32_t>(element + 4);
        // The offset counts from the element itself, not from the start of the array: element 2
        // lies at byte 16, so an offset of 40 puts its text at byte 56. Equal counts are required
        // first, which bounds the memcmp on both sides.
        if (count == text.text.count && memcmp(element + offset, text.text.chars, size_t(count) * sizeof(Unit)) == 0) {
            return true;
        }
    }
    return false;
}

// Big5 lead bytes: the byte after one is the second half of a double-byte
// character and may look like an ASCII letter.
bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Maps up to the terminator into a buffer of count bytes, so the count must cover the terminator.
// The length does not change, which is why count is left alone.
void mapNarrow(dbInheritedAttribute& context, dbExprValue& value, char (*map)(char)) {
    char* out = tempAllocate(context, size_t(value.text.count));
    const char* in = value.text.chars;
    size_t i = 0;
    for (; in[i] != 0; i++) {
        out[i] = map(in[i]);
        // The second byte is copied as it is: in A4 61 the 61 would otherwise be taken for the
        // letter "a". A lead byte directly before the terminator is not paired, because skipping
        // the terminator would carry the loop past the end of the text.
        if (isLeadByte((unsigned char)in[i]) && in[i + 1] != 0) {
            i += 1;
            out[i] = in[i];
        }
    }
    out[i] = 0;
    value.text.chars = out;
}

void mapWide(dbInheritedAttribute& context, dbExprValue& value, char16_t (*map)(char16_t)) {
    char* out = tempAllocate(context, size_t(value.text.count) * 2);
    const Wide in{value.text.chars};
    for (size_t i = 0;; i++) {
        char16_t c = in.at(i);
        // The terminator is stored without passing through map, so the result ends where the
        // source does whatever map does with 0.
        storeUnaligned<char16_t>(out + 2 * i, c == 0 ? c : map(c));
        if (c == 0) break;
    }
    value.text.chars = out;
}

// Both counts include a terminator, so the first one's is dropped: "ab" (3) and "cde" (4) give
// first = 2 and count = 6. The second text's own terminator closes the result.
template <class Unit>
void concat(dbInheritedAttribute& context, dbExprValue& value, const dbExprValue& second) {
    const size_t first = size_t(value.text.count) - 1;
    const size_t count = first + size_t(second.text.count);
    char* out = tempAllocate(context, count * sizeof(Unit));
    memcpy(out, value.text.chars, first * sizeof(Unit));
    memcpy(out + first * sizeof(Unit), second.text.chars, size_t(second.text.count) * sizeof(Unit));
    value.text.chars = out;
    value.text.count = int32_t(count);
}

// length excludes the terminator, which is added here. The comparator is cleared because the new
// text does not come from the operand that carried it.
void setText(dbInheritedAttribute& context, dbExprValue& value, const char* chars, size_t length) {
    char* out = tempAllocate(context, length + 1);
    memcpy(out, chars, length);
    out[length] = 0;
    value.text.chars = out;
    value.text.count = int32_t(length + 1);
    value.text.comparator = nullptr;
}

}  // namespace

// ---- temporary space ----

char* tempAllocate(dbInheritedAttribute& context, size_t bytes) {
    // Space is handed out to the exact byte with no alignment, so a wide text placed after a
    // 3-byte text starts at an odd address. This is why units are stored with storeUnaligned.
    if (bytes <= size_t(dbInheritedAttribute::textSpaceSize - context.textSpaceUsed)) {
        char* p = context.textSpace + context.textSpaceUsed;
        context.textSpaceUsed += int32_t(bytes);
        return p;
    }
    // The block header and the text share one allocation, with the text right behind the header.
    // textSpaceUsed is untouched, so a later, smaller request may still fit in textSpace.
    auto* block = static_cast<dbInheritedAttribute::SpilledBlock*>(
        ::operator new(sizeof(dbInheritedAttribute::SpilledBlock) + bytes));
    block->next = context.spilledTexts;
    context.spilledTexts = block;
    return reinterpret_cast<char*>(block + 1);
}

// text must not be null, as strlen reads it at once.
char* tempCopyText(dbInheritedAttribute& context, const char* text) {
    size_t size = strlen(text) + 1;
    char* copy = tempAllocate(context, size);
    memcpy(copy, text, size);
    return copy;
}

// ---- comparison ----

bool stringsEqual(const dbExprValue& a, const dbExprValue& b) { return equalTexts<char>(a, b); }
bool wstringsEqual(const dbExprValue& a, const dbExprValue& b) { return equalTexts<char16_t>(a, b); }
int compareStrings(const dbExprValue& a, const dbExprValue& b) { return orderTexts(a, b, &dbCompareString); }
int compareWStrings(const dbExprValue& a, const dbExprValue& b) { return orderTexts(a, b, &dbCompareWString); }

// ---- LIKE ----

bool matchLike(const dbExprValue& text, const dbExprValue& pattern) {
    return like<unsigned char>(text, pattern, false, 0);
}
bool matchWLike(const dbExprValue& text, const dbExprValue& pattern) { return like<char16_t>(text, pattern, false, 0); }
bool matchLikeEscape(const dbExprValue& text, const dbExprValue& pattern, unsigned char escape) {
    return like<unsigned char>(text, pattern, true, escape);
}
bool matchWLikeEscape(const dbExprValue& text, const dbExprValue& pattern, char16_t escape) {
    return like<char16_t>(text, pattern, true, escape);
}

// ---- LIKE patterns that are a plain substring test ----

namespace {

// Returns true only for shapes like "%%ab%", which gives start 2 and length 2. "%ab" has no
// closing "%", "%a_b%" stops at "_", and "%%" has no literal, so all three are refused. start and
// length are written only on success.
template <class Unit>
bool likeSubstring(const Chars<Unit> p, int32_t& start, int32_t& length) {
    size_t i = 0;
    while (p.at(i) == '%') i++;
    if (i == 0) return false;
    const size_t first = i;
    while (p.at(i) != 0 && p.at(i) != '%' && p.at(i) != '_') i++;
    const size_t end = i;
    if (end == first || p.at(i) != '%') return false;
    while (p.at(i) == '%') i++;
    if (p.at(i) != 0) return false;
    start = int32_t(first);
    length = int32_t(end - first);
    return true;
}

// Tries the needle at every position before the text's terminator. A
// comparison stops at the first differing character, and the needle holds
// no terminator, so nothing past the text's terminator is read.
template <class Unit>
bool textContains(const Chars<Unit> text, const Chars<Unit> needle, size_t length) {
    // Needs a length of at least 1, which likeSubstring guarantees for the literals it finds.
    const Unit first = needle.at(0);
    for (size_t pos = 0;; pos++) {
        const Unit c = text.at(pos);
        if (c == 0) return false;
        if (c != first) continue;
        size_t i = 1;
        while (i < length && text.at(pos + i) == needle.at(i)) i++;
        if (i == length) return true;
    }
}

}  // namespace

bool dbLikeSubstring(const dbExprValue& pattern, bool wide, int32_t& start, int32_t& length) {
    return wide ? likeSubstring(charsOf<char16_t>(pattern), start, length)
                : likeSubstring(charsOf<unsigned char>(pattern), start, length);
}

bool dbTextContains(const char* chars, const char* needle, size_t length) {
    return textContains(Narrow{chars}, Narrow{needle}, length);
}

bool dbWTextContains(const char* chars, const char* needle, size_t length) {
    return textContains(Wide{chars}, Wide{needle}, length);
}

// ---- substring test ----

bool searchSubstring(const dbExprValue& needle, const dbExprValue& haystack) {
    // Counts include terminators on both sides, so comparing them directly compares the lengths.
    if (haystack.text.count < needle.text.count) return false;
    // An empty needle is found in any haystack that passed the test above. Returning here also
    // keeps m at 1 or more, without which horspool's m - 1 would wrap.
    if (needle.text.count <= 1) return true;
    if (haystack.text.count - 1 <= dbPlainSearchLimit) {
        return strstr(haystack.text.chars, needle.text.chars) != nullptr;
    }
    return horspool(charsOf<unsigned char>(needle), size_t(needle.text.count - 1), charsOf<unsigned char>(haystack),
                    size_t(haystack.text.count - 1));
}

bool searchWSubstring(const dbExprValue& needle, const dbExprValue& haystack) {
    if (haystack.text.count < needle.text.count) return false;
    if (needle.text.count <= 1) return true;
    const size_t m = size_t(needle.text.count - 1), n = size_t(haystack.text.count - 1);
    // The short case uses plainSearch because strstr works on bytes and would stop at the zero
    // half of a unit such as 0x0041.
    if (haystack.text.count - 1 <= dbPlainSearchLimit) {
        return plainSearch(charsOf<char16_t>(needle), m, charsOf<char16_t>(haystack), n);
    }
    return horspool(charsOf<char16_t>(needle), m, charsOf<char16_t>(haystack), n);
}

bool stringInArray(const dbExprValue& text, const dbExprValue& array) { return textInArray<char>(text, array); }
bool wstringInArray(const dbExprValue& text, const dbExprValue& array) { return textInArray<char16_t>(text, array); }

// ---- texts made in temporary space ----

void upperString(dbInheritedAttribute& context, dbExprValue& value) { mapNarrow(context, value, &dbAsciiToUpper); }
void lowerString(dbInheritedAttribute& context, dbExprValue& value) { mapNarrow(context, value, &dbAsciiToLower); }
void upperWString(dbInheritedAttribute& context, dbExprValue& value) { mapWide(context, value, &dbWideToUpper); }
void lowerWString(dbInheritedAttribute& context, dbExprValue& value) { mapWide(context, value, &dbWideToLower); }

void concatStrings(dbInheritedAttribute& context, dbExprValue& value, const dbExprValue& second) {
    concat<char>(context, value, second);
}
void concatWStrings(dbInheritedAttribute& context, dbExprValue& value, const dbExprValue& second) {
    concat<char16_t>(context, value, second);
}

// The digits are complete in the local buffer before setText changes value. Even a 64-bit minimum
// takes only 20 of the 24 characters.
void intToText(dbInheritedAttribute& context, dbExprValue& value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value.intValue);
    setText(context, value, buffer, size_t(result.ptr - buffer));
}

void realToText(dbInheritedAttribute& context, dbExprValue& value) {
    // The largest double has 309 integer digits; six decimals, sign and point.
    char buffer[400];
    // At most 1 + 309 + 1 + 6 = 317 characters are written, so the buffer cannot run out and the
    // error code needs no test.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value.realValue, std::chars_format::fixed, 6);
    setText(context, value, buffer, size_t(result.ptr - buffer));
}

namespace {

// Rewrites value as its conversion to the other width; bytesPerUnit is the
// most the conversion writes per input unit.
void convertWidth(dbInheritedAttribute& context, dbExprValue& value, size_t bytesPerUnit,
                  size_t (*convert)(const char* in, size_t count, char* out)) {
    // Sized for the worst case. The count is then set to what convert really wrote, terminator
    // included, since the terminator is converted like any other character.
    char* out = tempAllocate(context, size_t(value.text.count) * bytesPerUnit);
    value.text.count = int32_t(convert(value.text.chars, size_t(value.text.count), out));
    value.text.chars = out;
    value.text.comparator = nullptr;
}

}  // namespace

// The lambda gives the conversion the char* signature convertWidth expects, as a function pointer
// taking void* does not convert to one taking char*.
void narrowToWide(dbInheritedAttribute& context, dbExprValue& value) {
    // One unit per byte at most (a four-byte sequence gives two units).
    convertWidth(context, value, 2,
                 [](const char* in, size_t count, char* out) { return dbUtf8ToUtf16(in, count, out); });
}

void wideToNarrow(dbInheritedAttribute& context, dbExprValue& value) {
    // Three bytes per unit at most (a surrogate pair gives four for two units).
    convertWidth(context, value, 3,
                 [](const char* in, size_t count, char* out) { return dbUtf16ToUtf8(in, count, out); });
}

// ---- the conversions themselves ----

size_t dbUtf8ToUtf16(const char* bytes, size_t count, void* units) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    char* out = static_cast<char*>(units);
    size_t written = 0;
    auto put = [&](char16_t unit) { storeUnaligned<char16_t>(out + 2 * written++, unit); };
    size_t i = 0;
    while (i < count) {
        unsigned c = s[i];
        unsigned code;
        size_t extra;
        if (c < 0x80) {
            code = c;
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            code = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            code = c & 0x07;
            extra = 3;
        } else {
            put(0xFFFD);
            i += 1;
            continue;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the input is invalid and nothing past count is read.
        bool valid = i + extra < count;
        for (size_t k = 1; valid && k <= extra; k++) {
            if ((s[i + k] & 0xC0) != 0x80) {
                valid = false;
            } else {
                // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and
                // ends as 0x20AC.
                code = (code << 6) | (s[i + k] & 0x3F);
            }
        }
        // Refuses values written with more bytes than they need, surrogates encoded as characters,
        // and values above U+10FFFF.
        if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                      (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))) {
            valid = false;
        }
        if (!valid) {
            // Only one byte is skipped, so a valid character inside the broken sequence survives:
            // E2 82 41 gives U+FFFD, U+FFFD and "A". One unit per rejected byte also keeps the
            // output within count units.
            put(0xFFFD);
            i += 1;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
            code -= 0x10000;
            put(char16_t(0xD800 + (code >> 10)));
            put(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            put(char16_t(code));
        }
        i += extra + 1;
    }
    return written;
}

size_t dbUtf16ToUtf8(const void* units, size_t count, char* bytes) {
    const Wide in{static_cast<const char*>(units)};
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        uint32_t code = in.at(i);
        // i + 1 < count is tested before the next unit is read, so a high surrogate at the end of
        // the input counts as unpaired.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && in.at(i + 1) >= 0xDC00 && in.at(i + 1) <= 0xDFFF) {
            // Reverses the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // written below as F0 9F 98 80. The extra step of i consumes the low surrogate.
            code = 0x10000 + ((code - 0xD800) << 10) + (in.at(i + 1) - 0xDC00);
            i += 1;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            bytes[n++] = char(code);
        } else if (code < 0x800) {
            bytes[n++] = char(0xC0 | (code >> 6));
            bytes[n++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes[n++] = char(0xE0 | (code >> 12));
            bytes[n++] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[n++] = char(0x80 | (code & 0x3F));
        } else {
            bytes[n++] = char(0xF0 | (code >> 18));
            bytes[n++] = char(0x80 | ((code >> 12) & 0x3F));
            bytes[n++] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[n++] = char(0x80 | (code & 0x3F));
        }
    }
    return n;
}

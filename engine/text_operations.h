// Text operations of the condition evaluator: temporary text space,
// comparison, LIKE, the substring test, case mapping, concatenation, length
// and the conversions between numbers, 8-bit texts and wide texts.
//
// Two widths: 8-bit texts are bytes in the ANSI code page (Big5 on the target
// systems) as the application stored them; wide texts are UTF-16 units, read
// with memcpy because a stored wide text may start at an odd address.
// Conversions between the widths go through UTF-8.
//
// Invariants
//  - Nothing here depends on the process locale: texts without a comparator
//    compare by unsigned byte or by UTF-16 unit, case mapping uses
//    case_mapping.h, numbers are written with std::to_chars.
//  - A value's count includes the terminator; routines that make a text write
//    it, terminator included, into the context's temporary space and rewrite
//    the value in place.
//  - Only the context frees temporary texts, when it ends.
//
// Called by the evaluator on the thread that owns the context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/evaluator.h"

// ---- temporary space ----

// `bytes` of textSpace when they fit, else a new spilled heap block.
char* tempAllocate(dbInheritedAttribute& context, size_t bytes);
// A copy of a zero-terminated 8-bit text, terminator included.
char* tempCopyText(dbInheritedAttribute& context, const char* text);

// ---- comparison ----

// Equality: the left comparator decides, else the right one, else the counts
// and every byte / unit must agree.
bool stringsEqual(const dbExprValue& a, const dbExprValue& b);
bool wstringsEqual(const dbExprValue& a, const dbExprValue& b);
// Order: the left comparator, else the right one, else byte / unit order.
int compareStrings(const dbExprValue& a, const dbExprValue& b);
int compareWStrings(const dbExprValue& a, const dbExprValue& b);

// ---- LIKE ----

// "%" any run, "_" one character; other characters match under the text's
// comparator over one character when it has one, else by identity.
bool matchLike(const dbExprValue& text, const dbExprValue& pattern);
bool matchWLike(const dbExprValue& text, const dbExprValue& pattern);
// An escape character before "%", "_" or itself makes it match literally.
bool matchLikeEscape(const dbExprValue& text, const dbExprValue& pattern, unsigned char escape);
bool matchWLikeEscape(const dbExprValue& text, const dbExprValue& pattern, char16_t escape);

// ---- LIKE patterns that are a plain substring test ----

// Whether the pattern, read up to its first terminator as LIKE reads it, is
// "%...%literal%...%": at least one "%" on each side and one or more
// characters between, none of them "%" or "_". Sets the literal's first
// character index and its length in characters. Such a pattern without an
// escape matches exactly the texts that hold the literal before their first
// terminator, when the text's comparator compares one character by identity.
bool dbLikeSubstring(const dbExprValue& pattern, bool wide, int32_t& start, int32_t& length);
// Whether the text at chars, read up to its first terminator (its count is
// not looked at, as LIKE does not), holds the needle's `length` characters,
// which contain no terminator. Bytes compare unsigned; wide units are read
// unaligned on both sides.
bool dbTextContains(const char* chars, const char* needle, size_t length);
bool dbWTextContains(const char* chars, const char* needle, size_t length);

// ---- substring test (exact, no comparator) ----

// Haystacks longer than this many characters are searched with
// Boyer-Moore-Horspool.
constexpr int32_t dbPlainSearchLimit = 511;

bool searchSubstring(const dbExprValue& needle, const dbExprValue& haystack);
bool searchWSubstring(const dbExprValue& needle, const dbExprValue& haystack);

// ---- membership in arrays of texts: elements are (count, offset) pairs, the
// text at the element's address plus its offset; exact equality ----

bool stringInArray(const dbExprValue& text, const dbExprValue& array);
bool wstringInArray(const dbExprValue& text, const dbExprValue& array);

// ---- texts made in temporary space; each rewrites value in place ----

// 8-bit: ASCII letters only; the second byte of a Big5 double-byte character
// is never changed. Wide: case_mapping.h. Count and comparator stay.
void upperString(dbInheritedAttribute& context, dbExprValue& value);
void lowerString(dbInheritedAttribute& context, dbExprValue& value);
void upperWString(dbInheritedAttribute& context, dbExprValue& value);
void lowerWString(dbInheritedAttribute& context, dbExprValue& value);
// value followed by second; keeps value's comparator.
void concatStrings(dbInheritedAttribute& context, dbExprValue& value, const dbExprValue& second);
void concatWStrings(dbInheritedAttribute& context, dbExprValue& value, const dbExprValue& second);
// Decimal text of value.intValue / value.realValue (fixed, six decimals:
// "1.500000"); no comparator.
void intToText(dbInheritedAttribute& context, dbExprValue& value);
void realToText(dbInheritedAttribute& context, dbExprValue& value);
// UTF-8 to UTF-16 and back, terminator included; no comparator.
void narrowToWide(dbInheritedAttribute& context, dbExprValue& value);
void wideToNarrow(dbInheritedAttribute& context, dbExprValue& value);

// ---- the conversions themselves ----

// Decodes count bytes of UTF-8 into units (room for count units). A byte that
// starts no valid sequence (a Big5 byte, say) becomes U+FFFD and decoding goes
// on at the next byte. Units are written unaligned. Returns the units written.
size_t dbUtf8ToUtf16(const char* bytes, size_t count, void* units);
// Encodes count units (read unaligned from `units`) as UTF-8 (room for
// 3 * count bytes). A surrogate that is not part of a pair becomes U+FFFD.
// Returns the bytes written.
size_t dbUtf16ToUtf8(const void* units, size_t count, char* bytes);

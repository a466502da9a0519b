// Key comparators and case mapping: fixed, locale-free orders.
#include "engine/comparators.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>

#include "engine/array.h"
#include "engine/case_mapping.h"

namespace {

// Reduces a result to -1, 0 or 1, so the text cases check only the direction of the order: 7 gives
// 1 - 0 = 1 and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Comparators, TextsByByteOrUnitWithOptionalCaseAndLimit) {
    struct Case {
        dbKeyComparator compare;
        const void* a;
        const void* b;
        // With a limit of 3, "abcX" and "ABCy" agree once case is ignored; dbWholeKey goes on to X
        // against y and gives -1.
        size_t limit;
        int expected;
    };
    const Case cases[] = {
        {&dbCompareString, "abc", "abd", dbWholeKey, -1},
        {&dbCompareString, "abc", "ab", dbWholeKey, 1},
        {&dbCompareString, "ABC", "abc", dbWholeKey, -1},
        {&dbCompareStringIgnoreCase, "ABC", "abc", dbWholeKey, 0},
        {&dbCompareStringIgnoreCase, "abcX", "ABCy", 3, 0},
        {&dbCompareStringIgnoreCase, "abcX", "ABCy", dbWholeKey, -1},
        // Bytes are unsigned: a Big5 lead byte sorts after ASCII.
        {&dbCompareString, "\xA4\xA4", "z", dbWholeKey, 1},
        // Only ASCII letters fold: Big5 trail bytes 0x61-0x7A stay as they are.
        {&dbCompareStringIgnoreCase, "\xA4\x61", "\xA4\x41", dbWholeKey, 0},
        {&dbCompareStringIgnoreCase, "\xA4\xE1", "\xA4\xC1", dbWholeKey, 1},
        {&dbCompareWString, u"陳", u"李", dbWholeKey, 1},
        {&dbCompareWString, u"Abc", u"abc", dbWholeKey, -1},
        {&dbCompareWStringIgnoreCase, u"ÄÖÜ ΣΑΣ ДОМ ＡＢ", u"äöü σασ дом ａｂ", dbWholeKey, 0},
        {&dbCompareWStringIgnoreCase, u"abcX", u"ABCy", 3, 0},
        {&dbCompareWString, u"", u"a", dbWholeKey, -1},
    };
    // The process locale must not matter.
    setlocale(LC_ALL, "C.UTF-8");
    for (const Case& c : cases) {
        // The failure text prints the key as narrow characters, so a char16_t key shows up cut
        // short or garbled.
        EXPECT_EQ(sign(c.compare(c.a, c.b, c.limit)), c.expected) << static_cast<const char*>(c.a);
    }
    setlocale(LC_ALL, "C");
}

TEST(Comparators, ScalarsAndReferences) {
    int32_t small = -5, big = 7;
    EXPECT_EQ(dbCompareInt4(&small, &big, 4), -1);
    EXPECT_EQ(dbCompareInt4(&big, &small, 4), 1);
    // Subtracting 1 from INT64_MIN would overflow, so this pair catches a comparator that returns
    // a difference.
    int64_t wideSmall = INT64_MIN, wideBig = 1;
    EXPECT_EQ(dbCompareInt8(&wideSmall, &wideBig, 8), -1);
    uint32_t low = 1, high = 0x80000000u;  // object ids compare unsigned
    // Read as signed, 0x80000000 would be negative and sort below 1.
    EXPECT_EQ(dbCompareReference(&high, &low, 4), 1);
    double nan = std::nan(""), one = 1;
    // NaN on either side gives -1, so swapping the operands does not flip the sign here.
    EXPECT_EQ(dbCompareReal8(&nan, &one, 8), -1);
    EXPECT_EQ(dbCompareReal8(&one, &nan, 8), -1);
    EXPECT_EQ(dbCompareReal8(&one, &one, 8), 0);
    // A value at an odd address inside a record.
    unsigned char record[9] = {0, 0x07, 0, 0, 0};
    EXPECT_EQ(dbCompareInt4(record + 1, &big, 4), 0);
}

TEST(Comparators, ByteArraysAsSignedBytesThenByLength) {
    const signed char a[] = {1, 2};
    const signed char b[] = {1, 2, 3};
    const signed char c[] = {1, -1};
    dbArray<signed char> x(a, 2), y(b, 3), z(c, 2);
    // The first two bytes are equal, so the shorter array sorts first; the lengths come from the
    // arrays, as the last argument is 0.
    EXPECT_EQ(compareByteArrays(&x, &y, 0), -1);
    EXPECT_EQ(compareByteArrays(&y, &x, 0), 1);
    EXPECT_EQ(compareByteArrays(&z, &x, 0), -1);  // FF is -1
    EXPECT_EQ(compareByteArrays(&x, &x, 0), 0);
}

TEST(CaseMapping, FixedTableIsSymmetric) {
    // The counter is wider than char16_t, which would wrap after 0xFFFF and never end the loop.
    for (unsigned u = 0; u < 0x10000; ++u) {
        char16_t c = char16_t(u);
        char16_t upper = dbWideToUpper(c);
        if (upper != c) {
            // Final sigma 0x3C2 and plain sigma 0x3C3 share one capital, which can map back to
            // only one of them.
            EXPECT_EQ(dbWideToLower(upper), c == 0x3C2 ? char16_t(0x3C3) : c) << u;
        }
    }
    EXPECT_EQ(dbWideToUpper(u'ÿ'), u'Ÿ');
    EXPECT_EQ(dbWideToUpper(u'中'), u'中');
    EXPECT_EQ(dbAsciiToUpper('\xE1'), '\xE1');
}

TEST(Arrays, OwnedCopiesAndViews) {
    const signed char bytes[] = {4, 5, 6};
    // Without a capacity the array points at the caller's bytes, which must outlive it, and
    // allocated stays 0.
    dbArray<signed char> view(bytes, 3);
    EXPECT_EQ(view.allocated, 0);
    EXPECT_EQ(view.get(), bytes);
    dbArray<signed char> owned(bytes, 3, 8);
    EXPECT_EQ(owned.allocated, 8);
    EXPECT_NE(owned.get(), bytes);
    EXPECT_EQ(owned[2], 6);
    dbArray<signed char> copy = owned;  // owns a copy of its own
    EXPECT_NE(copy.get(), owned.get());
    copy.assign(bytes, 0, true);
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(copy.allocated, 0);
    // Room for 2 cannot hold 3 elements; the death test runs this in a child process, so the abort
    // does not end the run.
    EXPECT_DEATH(dbArray<signed char>(bytes, 3, 2), "allocate >= size");
}

}  // namespace

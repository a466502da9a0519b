// Key comparators: the default comparator of every field type, used by the
// T-tree and hash indexes and by query comparisons of text fields.
//
// Arguments follow dbKeyComparator (field_types.h): scalars by address (maybe
// misaligned, read with memcpy), texts by their first character, arrays by
// their dbAnyArray. The result is negative, 0 or positive.
//
// Invariants
//  - Never depends on the process locale: 8-bit texts compare by unsigned
//    byte, wide texts by UTF-16 unit; without case they compare the upper-case
//    forms of case_mapping.h. Index order on disk depends on this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/field_types.h"

// The orders of the numeric comparators, for code that compares many keys of
// one type without a call each: integers as they are; reals -1 when a < b or
// the two are unordered (a NaN), so that every pair has a defined answer.
template <class T>
inline int dbCompareNumbers(T a, T b) {
    return a < b ? -1 : a == b ? 0 : 1;
}
template <class T>
inline int dbCompareReals(T a, T b) {
    if (a == b) return 0;
    return a > b ? 1 : -1;
}

int dbCompareBool(const void* a, const void* b, size_t limit);
int dbCompareInt1(const void* a, const void* b, size_t limit);
int dbCompareInt2(const void* a, const void* b, size_t limit);
int dbCompareInt4(const void* a, const void* b, size_t limit);
int dbCompareInt8(const void* a, const void* b, size_t limit);
int dbCompareReal4(const void* a, const void* b, size_t limit);
int dbCompareReal8(const void* a, const void* b, size_t limit);
int dbCompareReference(const void* a, const void* b, size_t limit);
int dbCompareString(const void* a, const void* b, size_t limit);
int dbCompareStringIgnoreCase(const void* a, const void* b, size_t limit);
int dbCompareWString(const void* a, const void* b, size_t limit);
int dbCompareWStringIgnoreCase(const void* a, const void* b, size_t limit);
int dbCompareRaw(const void* a, const void* b, size_t limit);
// Signed bytes up to the shorter count, then by count (-1, 0 or 1).
int compareByteArrays(const void* a, const void* b, size_t limit);

// The comparator a field of this type gets when its describe operation set
// none; null for structures, rectangles and arrays.
dbKeyComparator dbDefaultComparator(int32_t type, uint32_t indexFlags);

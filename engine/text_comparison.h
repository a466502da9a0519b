// The engine's own text orders, as inline templates: the text comparators
// (comparators.cpp) are built from them, and the T-tree's searches run them
// in place of an indirect call per item, so both always give the same value
// for every pair and an index is searched in the order it was built by.
//
// Invariants
//  - 8-bit texts compare by unsigned byte, wide texts by UTF-16 unit; without
//    case they compare the upper-case forms of case_mapping.h. Nothing
//    depends on the process locale. Index order on disk depends on this.
//  - Comparison stops at the first difference, at a terminator (0) or after
//    `limit` characters; the result is the difference of the two characters.
//  - Wide texts may lie at odd offsets inside a record: units are read by
//    memcpy.
#pragma once

#include <cstddef>

#include "engine/case_mapping.h"
#include "engine/unaligned.h"

template <bool ignoreCase>
inline int dbCompareTextBytes(const void* a, const void* b, size_t limit) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < limit; ++i) {
        int x = p[i], y = q[i];
        if (ignoreCase) {
            x = (unsigned char)dbAsciiToUpper(char(x));
            y = (unsigned char)dbAsciiToUpper(char(y));
        }
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

template <bool ignoreCase>
inline int dbCompareTextUnits(const void* a, const void* b, size_t limit) {
    const char* p = static_cast<const char*>(a);
    const char* q = static_cast<const char*>(b);
    for (size_t i = 0; i < limit; ++i) {
        char16_t x = loadUnaligned<char16_t>(p + 2 * i), y = loadUnaligned<char16_t>(q + 2 * i);
        if (ignoreCase) {
            x = dbWideToUpper(x);
            y = dbWideToUpper(y);
        }
        if (x != y) return int(x) - int(y);
        if (x == 0) return 0;
    }
    return 0;
}

/*
 * Orders two keys of one field type, given by untyped pointers, and picks the function that does
 * so for a type and its index flags. Scalar comparators load both values and ignore the size
 * argument; text and raw ones pass it on as their limit. Callers may rely only on the sign of a
 * result, since some return a plain difference.
 */
#include "engine/comparators.h"

#include <cstring>

#include "engine/array.h"
#include "engine/text_comparison.h"
#include "engine/unaligned.h"

namespace {

template <class T>
T load(const void* p) {
    return loadUnaligned<T>(p);
}

}  // namespace

int dbCompareBool(const void* a, const void* b, size_t) { return int(load<uint8_t>(a)) - int(load<uint8_t>(b)); }
int dbCompareInt1(const void* a, const void* b, size_t) { return int(load<int8_t>(a)) - int(load<int8_t>(b)); }
// Both operands are widened to int first, so the difference cannot overflow: the extreme is -32768
// - 32767 = -65535. Four-byte and wider keys have no such room and are compared instead.
int dbCompareInt2(const void* a, const void* b, size_t) { return int(load<int16_t>(a)) - int(load<int16_t>(b)); }
int dbCompareInt4(const void* a, const void* b, size_t) { return dbCompareNumbers(load<int32_t>(a), load<int32_t>(b)); }
int dbCompareInt8(const void* a, const void* b, size_t) { return dbCompareNumbers(load<int64_t>(a), load<int64_t>(b)); }
int dbCompareReal4(const void* a, const void* b, size_t) { return dbCompareReals(load<float>(a), load<float>(b)); }
int dbCompareReal8(const void* a, const void* b, size_t) { return dbCompareReals(load<double>(a), load<double>(b)); }
int dbCompareReference(const void* a, const void* b, size_t) {
    // Loaded unsigned, so 0x80000000 sorts after 1, not before it.
    return dbCompareNumbers(load<uint32_t>(a), load<uint32_t>(b));
}
int dbCompareString(const void* a, const void* b, size_t limit) { return dbCompareTextBytes<false>(a, b, limit); }
int dbCompareStringIgnoreCase(const void* a, const void* b, size_t limit) {
    return dbCompareTextBytes<true>(a, b, limit);
}
int dbCompareWString(const void* a, const void* b, size_t limit) { return dbCompareTextUnits<false>(a, b, limit); }
int dbCompareWStringIgnoreCase(const void* a, const void* b, size_t limit) {
    return dbCompareTextUnits<true>(a, b, limit);
}
// Reads exactly limit bytes on both sides, with no terminator or length check, so both keys must
// be at least that long.
int dbCompareRaw(const void* a, const void* b, size_t limit) { return memcmp(a, b, limit); }

int compareByteArrays(const void* a, const void* b, size_t) {
    const auto* x = static_cast<const dbAnyArray*>(a);
    const auto* y = static_cast<const dbAnyArray*>(b);
    size_t n = x->length() < y->length() ? x->length() : y->length();
    const auto* p = static_cast<const signed char*>(x->base());
    const auto* q = static_cast<const signed char*>(y->base());
    for (size_t i = 0; i < n; ++i) {
        // Bytes compare as signed: 0xFF is -1 here and sorts before 0x00, unlike in dbCompareRaw.
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    // With an equal common part the shorter array sorts first, so {1, 2} comes before {1, 2, 0}
    // and an empty array before a non-empty one.
    return dbCompareNumbers(x->length(), y->length());
}

dbKeyComparator dbDefaultComparator(int32_t type, uint32_t indexFlags) {
    // The flag matters only to the text types below; the others ignore it.
    bool noCase = (indexFlags & fieldCaseInsensitive) != 0;
    switch (type) {
        case dbField::tpBool: return &dbCompareBool;
        case dbField::tpInt1: return &dbCompareInt1;
        case dbField::tpInt2: return &dbCompareInt2;
        case dbField::tpInt4: return &dbCompareInt4;
        case dbField::tpInt8: return &dbCompareInt8;
        case dbField::tpReal4: return &dbCompareReal4;
        case dbField::tpReal8: return &dbCompareReal8;
        case dbField::tpReference: return &dbCompareReference;
        case dbField::tpString:
        case dbField::tpStlString: return noCase ? &dbCompareStringIgnoreCase : &dbCompareString;
        case dbField::tpWString:
        case dbField::tpStlWString: return noCase ? &dbCompareWStringIgnoreCase : &dbCompareWString;
        case dbField::tpRaw: return &dbCompareRaw;
        default: return nullptr;  // structures, rectangles, arrays, methods
    }
}

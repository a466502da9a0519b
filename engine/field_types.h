// Field type codes, index flags and field attribute bits.
//
// One code names both the stored type of a column and the type of the member
// in the application object; a method field has the code of its result plus
// tpMethodBool (its wide-text twin is tpMethodWString).
//
// On disk: the type code and the index flags of every column are written into
// the table's Metatable row as (indexFlags << 8) + type, so the numbers below
// are part of the file format and must never change.
//
// Stored fixed-part size / alignment by code:
//   bool, int1 1/1; int2 2/2; int4, real4, reference 4/4; int8, real8 8/8;
//   8-bit text, wide text, their standard-library twins and arrays 8/4 (a pair
//   of int4: size or count, then offset); rectangle 16/4; raw: declared, 1.
// dbField::storedSize and ::storedAlignment give them: the typing operations
// of field_descriptor.h take them from there, and a stored table description
// is checked against them (table_description_check.h).
// In the application object a member has sizeof/alignof of its C++ type in the
// 64-bit build (texts are pointers, an array member is a dbAnyArray).
#pragma once

#include <cstddef>
#include <cstdint>

// Object id: index into the object index; 0 is the null reference.
using oid_t = uint32_t;

struct dbField {
    enum FieldTypes : int32_t {
        tpBool = 0,
        tpInt1 = 1,
        tpInt2 = 2,
        tpInt4 = 3,
        tpInt8 = 4,
        tpReal4 = 5,
        tpReal8 = 6,
        tpString = 7,
        tpReference = 8,
        tpArray = 9,
        tpMethodBool = 10,
        tpMethodInt1 = 11,
        tpMethodInt2 = 12,
        tpMethodInt4 = 13,
        tpMethodInt8 = 14,
        tpMethodReal4 = 15,
        tpMethodReal8 = 16,
        tpMethodString = 17,
        tpMethodReference = 18,
        tpStruct = 19,
        tpRaw = 20,
        tpStlString = 21,
        tpRect = 22,
        tpWString = 23,
        tpStlWString = 24,
        tpMethodWString = 25,
        tpAbsent = 26,  // only as the old type of a column added by a schema change
    };

    // tpMethod + result type is the code of a method field.
    static constexpr int32_t tpMethod = tpMethodBool;

    static constexpr bool isMethod(int32_t type) {
        return (type >= tpMethodBool && type <= tpMethodReference) || type == tpMethodWString;
    }
    static constexpr bool isText(int32_t type) {
        return type == tpString || type == tpStlString || type == tpWString || type == tpStlWString;
    }
    static constexpr bool isWideText(int32_t type) { return type == tpWString || type == tpStlWString; }
    // Stored bytes of a value whose size its type fixes (numbers, references,
    // rectangles); 0 for every other type (texts, arrays, raw bytes, ...).
    static constexpr uint32_t fixedValueBytes(int32_t type) {
        switch (type) {
            case tpBool:
            case tpInt1: return 1;
            case tpInt2: return 2;
            case tpInt4:
            case tpReal4:
            case tpReference: return 4;
            case tpInt8:
            case tpReal8: return 8;
            case tpRect: return 16;
            default: return 0;
        }
    }
    // The codes a stored column may have: every one but the method fields'
    // and tpAbsent.
    static constexpr bool isStoredType(int32_t type) {
        return (type >= tpBool && type <= tpArray) ||
               (type >= tpStruct && type <= tpStlWString && type != tpMethodWString);
    }
    // A column's bytes in the fixed part as its type fixes them (the table
    // above): a value's, or the (size or count, offset) pair of a text or an
    // array. 0 for raw bytes (their declared size) and structures (their
    // components').
    static constexpr uint32_t storedSize(int32_t type) {
        return isText(type) || type == tpArray ? 8 : fixedValueBytes(type);
    }
    // A column's stored alignment by its type; a structure's is its
    // components' largest, so 0 here.
    static constexpr uint32_t storedAlignment(int32_t type) {
        switch (type) {
            case tpRaw: return 1;
            case tpRect: return 4;
            case tpStruct: return 0;
            default: return isText(type) || type == tpArray ? 4 : fixedValueBytes(type);
        }
    }
};

// Index flags of a field (dbFieldDescriptor::indexFlags).
enum dbIndexFlags : uint32_t {
    fieldHashed = 0x01,             // hash index
    fieldIndexed = 0x02,            // T-tree index (R-tree for a rectangle)
    fieldCaseInsensitive = 0x04,    // text keys compare and hash without case
    fieldCascadeDelete = 0x08,      // removing the last inverse reference removes the target
    fieldAutoIncrement = 0x10,      // int4 filled from the table's counter on insert
    fieldIndexBuild = 0x80000000u,  // transient: the field's index is being built
};
// The flags a column's description stores; the others never reach the file.
inline constexpr uint32_t dbStoredIndexFlags =
    fieldHashed | fieldIndexed | fieldCaseInsensitive | fieldCascadeDelete | fieldAutoIncrement;

// Attribute bits of a field (dbFieldDescriptor::attributes), set by the layout.
enum dbFieldAttributes : uint32_t {
    attrArrayComponent = 0x01,    // lies in an array element (an array field: its elements)
    attrHasVariableParts = 0x02,  // it or a component has parts outside the fixed part
    attrSameLayout = 0x04,        // stored layout equals application layout: copy wholesale
    fieldKeyChanged = 0x08,       // set by change detection on an indexed key that differs
};

// The largest length limit: comparators compare whole keys with it.
inline constexpr size_t dbWholeKey = 0x7fffffff;

// Key comparison: negative, 0 or positive. a and b point at the keys: a scalar
// value (it may be misaligned), the first character of a zero-terminated 8-bit
// or wide text, or a dbAnyArray for an array key. limit counts characters for
// texts and bytes for raw keys; dbWholeKey compares whole keys.
using dbKeyComparator = int (*)(const void* a, const void* b, size_t limit);

// Key hashing for hash indexes: the key and its length in its own units
// (bytes, or 16-bit units for wide text).
using dbKeyHashFunction = uint32_t (*)(const void* key, size_t length);

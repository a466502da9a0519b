// Whether a record's index key lies inside the record: the test every read of
// a key by an index makes before it compares (dbDatabase::getKeyRecord), kept
// inline here so that a search's many reads can make it without a call.
//
// A text key is its (count, offset) pair inside the fixed part and its
// characters, terminator last, inside the record; an array key its pair and
// elements; a fixed key its bytes. recordSize is the record's own size field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/field_types.h"
#include "engine/unaligned.h"

inline bool dbKeyInside(const char* record, uint64_t recordSize, int32_t type, int32_t offset, size_t size,
                        size_t elementSize) {
    if (!dbField::isText(type) && type != dbField::tpArray) return uint64_t(offset) + size <= recordSize;
    if (uint64_t(offset) + 8 > recordSize) return false;
    const uint64_t count = loadUnaligned<uint32_t>(record + offset);
    const uint64_t at = loadUnaligned<uint32_t>(record + offset + 4);
    const uint64_t unit = type == dbField::tpArray ? elementSize : dbField::isWideText(type) ? 2 : 1;
    if (at > recordSize || count * unit > recordSize - at) return false;
    if (type == dbField::tpArray) return true;
    // A text ends with its terminator, which the comparisons look for.
    return count != 0 &&
           (unit == 1 ? record[at + count - 1] == 0 : loadUnaligned<char16_t>(record + at + 2 * (count - 1)) == 0);
}

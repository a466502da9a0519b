// The key of a field in a stored record, as the hash and T-tree indexes read
// it: what the field's comparator compares and what its hash function hashes.
//
//  - 8-bit text: the text (pair: size with terminator, offset); compared
//    whole, hashed over its bytes without the terminator.
//  - wide text: the same in 16-bit units (it may lie at an odd address).
//  - array: a view (count, elements) on the stored elements; compared as a
//    dbAnyArray, hashed over count x elementSize bytes.
//  - any other type: the value at the stored offset, its stored size.
//
// The pointers point into the mapped record: valid while the record is not
// changed or freed. Callers: the hash and T-tree code, under the transaction
// lock of their operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/field_types.h"
#include "engine/unaligned.h"

struct dbStoredKey {
    const void* compared = nullptr;  // first argument of the comparator
    size_t limit = 0;                // comparator's limit
    const void* hashed = nullptr;
    size_t hashedLength = 0;  // bytes, or units for wide text
    dbAnyArray view;          // an array key's elements (a view: nothing owned)

    dbStoredKey() = default;
    dbStoredKey(const dbStoredKey&) = delete;
    dbStoredKey& operator=(const dbStoredKey&) = delete;

    // record points at the record header.
    void read(const char* record, int32_t type, int32_t offset, size_t size, int32_t elementSize) {
        if (dbField::isText(type) || type == dbField::tpArray) {
            const uint32_t count = loadUnaligned<uint32_t>(record + offset);
            const char* data = record + loadUnaligned<uint32_t>(record + offset + 4);
            if (type == dbField::tpArray) {
                view.nElems = int32_t(count);
                view.data = const_cast<char*>(data);
                compared = &view;
                limit = 0;
                hashed = data;
                hashedLength = size_t(count) * size_t(elementSize);
            } else {
                compared = data;
                limit = dbWholeKey;
                hashed = data;
                hashedLength = count == 0 ? 0 : count - 1;
            }
        } else {
            compared = hashed = record + offset;
            limit = hashedLength = size;
        }
    }
};

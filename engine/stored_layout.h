// Where a column lies in a stored record's fixed part: the arithmetic of the
// stored layout, shared by the layout of a declaration
// (dbTableDescriptor::layoutFields) and the check of a stored table
// description against the layout the engine writes (table_description_check.h),
// so that the two cannot part.
//
// Rules (sizes and alignments by type: dbField::storedSize, ::storedAlignment)
//  - A scope's fields follow each other in declared order, each at the next
//    multiple of its stored alignment after the end of the one before; the
//    record's fixed part starts after its 12-byte header, an array's element
//    at 0. No padding follows the last field.
//  - A structure's components lie in place in the scope around it; the
//    structure lies where its first component does, and its stored size is
//    the bytes they added to the scope, counted from the end of the field
//    before it, raised to their largest alignment (which the scope's fields
//    after it need not follow: they go on from the last component's end).
//  - An array occupies its (count, offset) pair; its element is laid out as
//    a scope of its own.
#pragma once

#include <cstddef>

// n raised to a multiple of alignment (0 and 1 leave it).
constexpr size_t dbAlignStored(size_t n, size_t alignment) {
    return alignment <= 1 ? n : (n + alignment - 1) / alignment * alignment;
}

// Places a field of size bytes after the scope's end: returns its offset and
// moves the end past it.
constexpr size_t dbPlaceStoredField(size_t& end, size_t size, size_t alignment) {
    end = dbAlignStored(end, alignment);
    const size_t offset = end;
    end += size;
    return offset;
}

// The stored size of a structure whose components moved the scope's end from
// start to end, alignment being their largest.
constexpr size_t dbStructureStoredSize(size_t start, size_t end, size_t alignment) {
    return dbAlignStored(end - start, alignment);
}

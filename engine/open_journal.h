// Open journal: the bytes the first opener's open changes in an existing
// file, kept so that an open that fails after it began writing puts the file
// back as it was, byte for byte and at its size. A file refused as damaged is
// then left exactly as it was found, for a backup of it, a copy to examine or
// a restore.
//
// The open writes (recovery of a dirty file, the schema load's transaction
// and its rollback) in four places, each kept before its first store:
//  - the header and the commit stamp (the schema load commits), kept whole
//    at the start;
//  - the working object index, which recovery and rollback rewrite in the
//    area the committed root names as its shadow, kept whole at the start;
//  - space the allocator hands out or prepares (allocator.h), kept at each
//    allocation; bytes beyond the size at the start are not kept, the file
//    is cut back to that size instead;
//  - the `next` link of a table's last record, which recovery and rollback
//    clear in place (recovery.cpp).
//
// Memory: the header, the index area (4 bytes an entry) and every byte
// allocated during the open below the old end of the file.
//
// Callers: the first opener only, between its checks of the file and the end
// of open, while the start-up gate keeps every other process out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/file_header.h"

class dbOpenJournal {
public:
    // Keeps the header and the committed root's shadow index area of the
    // mapped image of `size` bytes at base (whose address never moves).
    dbOpenJournal(char* base, uint64_t size);

    // Keeps [offset, offset + size), the part below the size at the start.
    void keep(uint64_t offset, uint64_t size);
    // Stores every kept range back, newest first, so that each byte gets the
    // value it had when it was first kept.
    void restore() const;
    uint64_t sizeAtStart() const { return size; }

private:
    struct Kept {
        uint64_t offset;
        std::string bytes;
    };
    char* base;
    uint64_t size;
    std::vector<Kept> kept;
};

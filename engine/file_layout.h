// Layout of a new database file: the header, both object indexes and the
// allocation bitmap, written into an image that is already mapped.
//
// Invariants of a laid-out file
//  - Index capacity N = max(initial index size, 8194) rounded up to 1024;
//    index 0 at 4096, index 1 at 4096 + 4N; T = 4096 + 8N is `used`.
//  - U = ceil(T / 520,192) bitmap pages (each must also cover itself) at
//    T, T + 4096, ..., with ids 2 .. U + 1; ids U + 2 .. 8193 hold
//    dbFreeHandleMarker and are not on the free chain; 8194 ids are in use.
//  - Every quantum below T + 4096 U is marked in the bitmap; that run is
//    (T + 4096 U) / 128 bytes of 0xFF from the first bitmap page on, and
//    spans as many of the (adjacent) bitmap pages as it needs.
//  - `initialized` becomes 1 only after everything else is on disk, so a
//    crash during layout makes the next writable open lay the file out again.
//
// All sizes are computed in 64 bits; a geometry whose end passes 4 GB is
// refused. Callers run this on the first opener's image, before any other
// process can map it (the start-up gate is held).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/file_header.h"

class dbFile;

struct dbFileGeometry {
    uint32_t indexCapacity;  // N: entries of each index
    uint64_t fileSize;       // S: size to give an empty file
    uint64_t used;           // T: end of the two indexes
    uint32_t bitmapPages;    // U
};

// The geometry of a new file for the database's settings (an initial file
// size of 0 means 1,048,576).
dbFileGeometry dbNewFileGeometry(uint64_t initialFileSize, uint64_t initialIndexSize);

// Writes the header with a new identity, both indexes' reserved entries and
// the bitmap (clearing whatever a half laid-out file held there) into the
// mapped image. Entry 1 (the table of tables) is left for its creator, which
// writes it before dbFinishLayout. Returns false when the image is too small
// for the geometry.
bool dbBeginLayout(char* base, uint64_t mappedSize, uint32_t indexCapacity);

// True when the image holds nothing but what a layout of this geometry writes
// before it marks the file initialized: the header and the identity, the
// reserved entries of both indexes (ids below dbFirstUserId), the bitmap
// pages, and the first object after them (the table of tables' own row,
// firstObjectSize bytes). Every other byte up to mappedSize is zero. Such a
// file is one a crash left half laid out; anything more is somebody's data,
// whatever its header says.
bool dbHoldsOnlyLayout(const char* base, uint64_t mappedSize, const dbFileGeometry& geometry, uint64_t firstObjectSize);

// Marks the file dirty, copies the first 8194 entries of index 0 to index 1,
// flushes, sets `initialized` and flushes again. Returns 0 or the flush's
// error number.
int dbFinishLayout(dbFile& file);

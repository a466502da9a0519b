// dbSmallBuffer: scratch bytes for one operation, inside the object up to
// inlineSize bytes and from the engine heap above that.
//
// Invariants: the bytes are not initialised; a heap block is freed with the
// buffer. Not copyable.
#pragma once

#include <cstddef>

#include "engine/error.h"

template <size_t inlineSize = 512>
class dbSmallBuffer {
public:
    explicit dbSmallBuffer(size_t size)
        : bytes(size > inlineSize ? static_cast<char*>(dbHeapAlloc(size)) : inlineBytes) {}
    ~dbSmallBuffer() {
        if (bytes != inlineBytes) dbHeapFree(bytes);
    }
    dbSmallBuffer(const dbSmallBuffer&) = delete;
    dbSmallBuffer& operator=(const dbSmallBuffer&) = delete;

    char* base() { return bytes; }

private:
    alignas(16) char inlineBytes[inlineSize];
    char* bytes;
};

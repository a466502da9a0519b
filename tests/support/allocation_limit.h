// Lowers the end of the space the database engine hands out (dbAllocationLimit,
// engine/allocator.h) while the object lives, so that a test fills a file up
// with a few megabytes; the limit is put back when it goes. The bytes are a
// multiple of 524,288 (one bitmap page's reach).
#pragma once

#include <cstdint>

#include "engine/allocator.h"

class AllocationLimit {
public:
    explicit AllocationLimit(uint64_t bytes) : saved(dbAllocationLimit) { dbAllocationLimit = bytes; }
    ~AllocationLimit() { dbAllocationLimit = saved; }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    uint64_t saved;
};

// Hints that start loading the object index entries and records a walk will
// read next, so that each read does not wait for its own cache and TLB miss.
//
// Only hints: nothing is read through a free or internal entry, no entry past
// idsUsed is read, and a prefetch of an address that is not mapped does not
// fault, so a wrong guess costs a wasted load and never a wrong answer.
// Always inlined on purpose: the compiler takes a separate function that only
// prefetches for one without effect and drops the call.
#pragma once

#include <cstdint>

#include "engine/file_header.h"

// A table's records added one after another take consecutive ids, so its
// chain mostly goes on with the next id: a chain walk asks for the record
// this many ids on, and for the index entry twice as far. (The processor's
// own prefetcher does not keep up with the walk's dependent loads: on this
// kind of machine a walk of a million records took three times as long
// without the hints.)
constexpr oid_t dbChainRecordAhead = 16;
constexpr oid_t dbChainEntryAhead = 2 * dbChainRecordAhead;

[[gnu::always_inline]] inline void dbPrefetchRecord(const char* base, const uint32_t* index, uint32_t idsUsed,
                                                    oid_t id) {
    if (id == 0 || id >= idsUsed) return;
    const uint32_t entry = index[id];
    if (entry & (dbFreeHandleMarker | dbInternalObjectMarker)) return;
    __builtin_prefetch(base + entry);
    __builtin_prefetch(base + entry + 64);
}

[[gnu::always_inline]] inline void dbPrefetchEntry(const uint32_t* index, uint32_t idsUsed, oid_t id) {
    if (id != 0 && id < idsUsed) __builtin_prefetch(&index[id]);
}

// Before reading the record of `id` on a chain: its likely successors.
[[gnu::always_inline]] inline void dbPrefetchChainAfter(const char* base, const uint32_t* index, uint32_t idsUsed,
                                                        oid_t id) {
    if (id > UINT32_MAX - dbChainEntryAhead) return;
    dbPrefetchEntry(index, idsUsed, id + dbChainEntryAhead);
    dbPrefetchRecord(base, index, idsUsed, id + dbChainRecordAhead);
}

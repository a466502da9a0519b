/*
 * Copies byte ranges of the mapped file image into memory and, on restore, writes them back at the
 * same offsets.
 */
#include "engine/open_journal.h"

#include <cstring>

dbOpenJournal::dbOpenJournal(char* base, uint64_t size) : base(base), size(size) {
    keep(0, dbHeaderAreaSize);
    const auto* header = reinterpret_cast<const dbFileHeader*>(base);
    const dbIndexRoot& committed = header->roots[header->currentRoot];
    keep(committed.shadowIndexOffset, uint64_t(committed.shadowIndexCapacity) * sizeof(uint32_t));
}

void dbOpenJournal::keep(uint64_t offset, uint64_t length) {
    if (offset >= size || length == 0) return;
    // Comparing with size - offset cannot wrap: with size 100, offset 90 and length 20, 10 bytes
    // are kept.
    if (length > size - offset) length = size - offset;
    kept.push_back({offset, std::string(base + offset, size_t(length))});
}

void dbOpenJournal::restore() const {
    for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
        memcpy(base + k->offset, k->bytes.data(), k->bytes.size());
    }
}

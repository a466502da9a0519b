/*
 * Grows a chain of id segments at its end, either one id at a time or in blocks that a caller
 * writes straight into the memory from room and then commits with addWritten. Both paths link
 * segments through linkNewLast, which uses up the spare before it allocates; clear refills the
 * spare. Reversing, truncating and removing work in place and keep first, last and the cursor's
 * current row in step with the chain.
 */
#include "engine/selection.h"

#include <algorithm>
#include <cstring>
#include <utility>

void dbSelection::linkNewLast() {
    // Only the links and the count are reset: the spare's ids may already hold what a caller wrote
    // through room.
    segment* s = spare != nullptr ? std::exchange(spare, nullptr) : new segment;
    s->prev = last;
    s->next = nullptr;
    s->rowCount = 0;
    if (last == nullptr) {
        first = s;
    } else {
        last->next = s;
    }
    last = s;
}

void dbSelection::add(oid_t id) {
    if (last == nullptr || last->rowCount == segmentSize) linkNewLast();
    last->ids[last->rowCount++] = id;
    ++rowCount;
}

oid_t* dbSelection::room(uint32_t& count) {
    if (last != nullptr && last->rowCount < segmentSize) {
        count = segmentSize - last->rowCount;
        return last->ids + last->rowCount;
    }
    // The spare stays out of the chain until addWritten, so a caller that writes nothing leaves no
    // empty segment behind.
    if (spare == nullptr) spare = new segment;
    count = segmentSize;
    return spare->ids;
}

void dbSelection::addWritten(uint32_t n) {
    if (n == 0) return;
    // The same test as room's: the ids were written into the spare when the
    // last segment had no room.
    if (last == nullptr || last->rowCount == segmentSize) linkNewLast();
    last->rowCount += n;
    rowCount += n;
}

void dbSelection::clear() {
    segment* s = first;
    if (s != nullptr && spare == nullptr) {
        spare = s;
        s = s->next;
    }
    while (s != nullptr) {
        segment* next = s->next;
        delete s;
        s = next;
    }
    first = last = current = nullptr;
    rowCount = 0;
    position = 0;
}

void dbSelection::reverse() {
    // After the swap prev holds the old next, so following prev still walks forwards.
    for (segment* s = first; s != nullptr; s = s->prev) {
        std::swap(s->prev, s->next);
        std::reverse(s->ids, s->ids + s->rowCount);
    }
    std::swap(first, last);
    // With 10 ids in the segment, position 2 becomes 7.
    if (current != nullptr) position = current->rowCount - 1 - position;
}

void dbSelection::truncate(uint32_t start, uint32_t count) {
    if (start == 0 && count >= rowCount) return;
    current = nullptr;
    position = 0;

    segment* src = first;
    uint32_t from = start;
    while (src != nullptr && from >= src->rowCount) {
        from -= src->rowCount;
        src = src->next;
    }
    if (src == nullptr || count == 0) {
        clear();
        return;
    }

    // The destination never overtakes the source: both walk forwards and the
    // destination starts at the very first id.
    segment* dst = first;
    uint32_t to = 0;
    uint32_t copied = 0;
    // With two full segments, start 1000 and count 100, the first gives its last 24 ids and the
    // second 76; all land at the front of the first, and the second is freed below.
    while (copied < count && src != nullptr) {
        if (from == src->rowCount) {
            src = src->next;
            from = 0;
            continue;
        }
        if (to == dst->rowCount) {
            dst = dst->next;
            to = 0;
            continue;
        }
        dst->ids[to++] = src->ids[from++];
        ++copied;
    }

    // Set only now, since the loop needs the old count while source and destination share a
    // segment.
    dst->rowCount = to;
    for (segment* s = dst->next; s != nullptr;) {
        segment* next = s->next;
        delete s;
        s = next;
    }
    dst->next = nullptr;
    last = dst;
    rowCount = copied;
}

void dbSelection::unlinkSegment(segment* s) {
    if (s->prev != nullptr) {
        s->prev->next = s->next;
    } else {
        first = s->next;
    }
    if (s->next != nullptr) {
        s->next->prev = s->prev;
    } else {
        last = s->prev;
    }
    if (current == s) {
        current = nullptr;
        position = 0;
    }
    delete s;
}

bool dbSelection::removeId(oid_t id) {
    bool found = false;
    for (segment* s = first; s != nullptr;) {
        // Taken first, because unlinkSegment may free s.
        segment* next = s->next;
        bool holdsCurrent = s == current;
        // Indexes are compared with the position before the pass, as position itself moves: from
        // 5, removing indexes 2 and 4 leaves 3.
        uint32_t currentAt = position;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < s->rowCount; ++i) {
            if (s->ids[i] != id) {
                s->ids[kept++] = s->ids[i];
                continue;
            }
            found = true;
            if (!holdsCurrent) continue;
            if (i == currentAt) {
                current = nullptr;
                position = 0;
                holdsCurrent = false;
            } else if (i < currentAt) {
                --position;
            }
        }
        s->rowCount = kept;
        if (kept == 0) unlinkSegment(s);
        s = next;
    }
    return found;
}

uint32_t dbSelection::countIds() const {
    uint32_t n = 0;
    for (const segment* s = first; s != nullptr; s = s->next) n += s->rowCount;
    return n;
}

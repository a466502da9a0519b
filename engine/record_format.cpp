// The stored record format: moving a record between an application object
// and its bytes (size, store, fetch), the check and fetch of a whole record
// through a table's fetch plan, change detection of index keys, pointer
// rebasing after a remap, and re-packing a record around one excluded field.
// The format itself is described in field_descriptor.h.
#include "engine/record_format.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/array.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/table_descriptor.h"
#include "engine/unaligned.h"

// Counts, offsets and numbers pass between object and record by plain memcpy, with no byte
// swapping anywhere below. On a big-endian host the same bytes would read as other values, so the
// build stops there instead.
static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and are copied as host values");

namespace {

using byte = unsigned char;

// Record values are read through this and not through a cast pointer, since text lengths are free
// and a pair or a wide character may begin at an address its type is not aligned to.
template <class T>
T load(const void* p) {
    return loadUnaligned<T>(p);
}

template <class T>
void put(void* p, T value) {
    storeUnaligned(p, value);
}

// Bytes of a value of the fixed part (scalars, references, raw bytes and
// rectangles), copied as they are between the record and the object; 0 for
// other types.
uint32_t fixedValueSize(const dbFieldDescriptor* fd) {
    // Raw members have no size of their own type, so theirs comes from the descriptor. A result of
    // 0 is what sends callers on to the text, array and structure cases.
    return fd->appType == dbField::tpRaw ? uint32_t(fd->storedSize) : dbField::fixedValueBytes(fd->appType);
}

// Copies a value of the fixed part between the record and the object; false
// for other types.
bool copyFixedValue(const dbFieldDescriptor* fd, byte* to, const byte* from) {
    // The listed sizes give memcpy a constant length, which compilers turn into a plain move.
    // Other sizes, such as a 12-byte raw member, take the default with the length known at run
    // time.
    switch (const uint32_t size = fixedValueSize(fd)) {
        case 0: return false;
        case 1: *to = *from; return true;
        case 2: memcpy(to, from, 2); return true;
        case 4: memcpy(to, from, 4); return true;
        case 8: memcpy(to, from, 8); return true;
        case 16: memcpy(to, from, 16); return true;
        default: memcpy(to, from, size); return true;
    }
}

// Rounds by division, so the alignment need not be a power of two: 13 at alignment 4 gives (13 +
// 3) / 4 * 4 = 16, and 16 stays 16. An alignment of 0 or 1 leaves n alone, which also keeps the
// division from meeting 0.
size_t alignUp(size_t n, size_t alignment) { return alignment <= 1 ? n : (n + alignment - 1) / alignment * alignment; }

// The (size or count, offset) pair of a text or array column.
struct Pair {
    // Counted in units, not bytes. A text includes its terminator, so an empty text stores 1 here;
    // an array stores its number of elements, which may be 0.
    uint32_t size;
    // Counted from the start of the scope that holds the pair: the record for its own columns and
    // their structures, the element for a field inside an array element.
    uint32_t offset;
};

Pair loadPair(const byte* record, const dbFieldDescriptor* fd) {
    return Pair{load<uint32_t>(record + fd->storedOffset), load<uint32_t>(record + fd->storedOffset + 4)};
}

// Both values are narrowed to 32 bits, so the caller's count and position must fit them.
void putPair(byte* record, const dbFieldDescriptor* fd, size_t size, size_t offset) {
    put(record + fd->storedOffset, uint32_t(size));
    put(record + fd->storedOffset + 4, uint32_t(offset));
}

// Counts units up to the terminator, not bytes; a null pointer counts as an empty text, which lets
// the store and the size calculation treat both alike.
size_t wideLength(const char16_t* text) {
    if (text == nullptr) return 0;
    // The text may lie at an odd address inside a fetched record.
    const char* p = reinterpret_cast<const char*>(text);
    size_t n = 0;
    while (load<char16_t>(p + 2 * n) != 0) ++n;
    return n;
}

// Bytes of one stored character of a text column.
size_t unitSize(int32_t type) { return dbField::isWideText(type) ? 2 : 1; }

[[noreturn]] void fatalAssertion(const char* condition) {
    fprintf(stderr, "Assertion failed: %s, file %s\n", condition, __FILE__);
    abort();
}

// Writes len bytes of text and a terminator of unit bytes at position.
size_t storeText(byte* record, const dbFieldDescriptor* fd, const void* text, size_t units, size_t unit,
                 size_t position) {
    // With the wide text "ab" at position 20 the pair becomes (3, 20), 4 bytes go to 20, the
    // 2-byte terminator to 24, and 26 is returned as the next position. A null text arrives with
    // units 0, so memcpy is not reached with it.
    putPair(record, fd, units + 1, position);
    if (units != 0) memcpy(record + position, text, units * unit);
    memset(record + position + units * unit, 0, unit);
    return position + (units + 1) * unit;
}

}  // namespace

// Adds the bytes of the variable parts to the size passed in, which is where they begin, normally
// the end of the fixed part. It visits the fields in the order storeRecordFields does, and a
// change to the packing has to be made in both, or the record gets too little room. From 12, the
// text "abc" gives 16, and an array of two 4-byte elements aligned to 4 then gives 24.
size_t dbFieldDescriptor::calculateRecordSize(dbFieldDescriptor* fields, const void* appObject, size_t size) {
    const byte* app = static_cast<const byte*>(appObject);
    dbFieldDescriptor* fd = fields;
    do {
        // The fields form a ring through next, and the walk ends either back at its start or at
        // the first method, which has no stored bytes to handle. The other field walks below stop
        // the same way.
        if (fd->isMethod()) break;
        const byte* src = app + fd->appOffset;
        switch (fd->appType) {
            case dbField::tpString: {
                const char* text = load<const char*>(src);
                size += (text != nullptr ? strlen(text) : 0) + 1;
                break;
            }
            case dbField::tpStlString: size += reinterpret_cast<const std::string*>(src)->size() + 1; break;
            case dbField::tpWString: size += 2 * (wideLength(load<const char16_t*>(src)) + 1); break;
            case dbField::tpStlWString: size += 2 * reinterpret_cast<const std::u16string*>(src)->size() + 2; break;
            case dbField::tpArray: {
                const auto* array = reinterpret_cast<const dbAnyArray*>(src);
                dbFieldDescriptor* element = fd->components;
                size_t n = array->length();
                // The elements' fixed parts lie together as one block. Whatever texts and arrays
                // the elements hold follow behind that block, and the loop below adds them element
                // by element.
                size = alignUp(size, element->alignment) + n * element->storedSize;
                if (fd->attributes & attrHasVariableParts) {
                    const byte* elementApp = static_cast<const byte*>(array->base());
                    for (size_t i = 0; i < n; ++i) {
                        size = calculateRecordSize(element, elementApp + i * element->appSize, size);
                    }
                }
                break;
            }
            case dbField::tpStruct:
                // A structure's fixed bytes are already counted within the fixed part of the scope
                // around it, so it can add only the variable parts of its components.
                if (fd->attributes & attrHasVariableParts) {
                    size = calculateRecordSize(fd->components, src, size);
                }
                break;
            default: break;
        }
    } while ((fd = fd->next) != fields);
    return size;
}

// Writes fixed values and pairs at their stored offsets and appends the variable parts from
// position on, returning the first free position after them. Positions and pair offsets count from
// recordBytes, which is an array element in the recursive calls. The buffer must already have the
// room calculateRecordSize counted, as nothing here checks bounds. The object is written to in one
// case, the auto-increment member on insert.
size_t dbFieldDescriptor::storeRecordFields(dbFieldDescriptor* fields, void* recordBytes, void* appObject,
                                            size_t position, StoreMode mode) {
    byte* record = static_cast<byte*>(recordBytes);
    byte* app = static_cast<byte*>(appObject);
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        byte* dst = record + fd->storedOffset;
        byte* src = app + fd->appOffset;
        // On insert the table's counter replaces whatever the object holds, and is written back so
        // that the application sees the number its record got. In another mode the member is
        // copied like an ordinary integer. The counter is read here but not advanced.
        if (fd->indexFlags & fieldAutoIncrement) {
            if (fd->appType != dbField::tpInt4) fatalAssertion("fd->appType == dbField::tpInt4");
            if (mode == Insert) {
                int32_t counter = fd->ownerTable->autoIncrementCount;
                put(dst, counter);
                put(src, counter);
                // In a do-while loop continue jumps to the condition, which is where fd moves on,
                // so the walk proceeds to the next field. The loops below rely on this too.
                continue;
            }
        }
        if (copyFixedValue(fd, dst, src)) continue;
        switch (fd->appType) {
            case dbField::tpString: {
                const char* text = load<const char*>(src);
                position = storeText(record, fd, text, text ? strlen(text) : 0, 1, position);
                break;
            }
            case dbField::tpStlString: {
                const auto* text = reinterpret_cast<const std::string*>(src);
                position = storeText(record, fd, text->data(), text->size(), 1, position);
                break;
            }
            case dbField::tpWString: {
                const char16_t* text = load<const char16_t*>(src);
                position = storeText(record, fd, text, wideLength(text), 2, position);
                break;
            }
            case dbField::tpStlWString: {
                const auto* text = reinterpret_cast<const std::u16string*>(src);
                position = storeText(record, fd, text->data(), text->size(), 2, position);
                break;
            }
            case dbField::tpArray: {
                auto* array = reinterpret_cast<dbAnyArray*>(src);
                dbFieldDescriptor* element = fd->components;
                size_t n = array->length();
                size_t stride = element->storedSize;
                // Raised before the pair is written, since the pair must name the aligned place;
                // the bytes skipped over are not written here.
                position = alignUp(position, element->alignment);
                putPair(record, fd, n, position);
                size_t first = position;
                // Reserves the whole block of elements before any of them is stored, so their
                // texts land behind it. Three 8-byte elements at 40 fill 40 to 63, and the first
                // text of element 0 goes to 64, with 64 - 40 = 24 as the offset in its pair.
                position += n * stride;
                // When an element has the same bytes in memory as in the record, the block is
                // copied at once. Otherwise each element is converted field by field.
                if (fd->attributes & attrSameLayout) {
                    if (n != 0) memcpy(record + first, array->base(), n * stride);
                } else {
                    byte* elementApp = static_cast<byte*>(array->data);
                    for (size_t i = 0; i < n; ++i) {
                        size_t at = first + i * stride;
                        // The element is a scope of its own, so the position is turned into one
                        // relative to it and back. With at = 48 and position = 70 the call gets
                        // 22; a 5-byte text makes it return 27, and position becomes 48 + 27 = 75.
                        position = at + storeRecordFields(element, record + at, elementApp + i * element->appSize,
                                                          position - at, mode);
                    }
                }
                break;
            }
            // The components' stored offsets already count from the scope, so record is passed
            // unchanged, while their offsets in the object count from the structure, hence src.
            case dbField::tpStruct: position = storeRecordFields(fd->components, record, src, position, mode); break;
            default: break;
        }
    } while ((fd = fd->next) != fields);
    return position;
}

namespace {

bool isOdd(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) != 0; }

void fetchFields(const dbFieldDescriptor* fields, byte* app, const byte* record, char16_t** wideCopy);

// Fills the member dst of a text or array fd from the record (pair offsets
// counted from record); false for other types. Texts kept as pointers point
// into the record; with wideCopy, a wide one stored at an odd address is
// copied to *wideCopy (room made by the caller, see wideUnitsToCopy), which
// advances past the copy.
bool fetchVariableValue(const dbFieldDescriptor* fd, byte* dst, const byte* record, char16_t** wideCopy) {
    switch (fd->appType) {
        case dbField::tpString: {
            Pair pair = loadPair(record, fd);
            // The object gets a pointer and no copy, so the text is good only while the record's
            // bytes stay where they are. After a move of the image, rebaseFetchedPointers corrects
            // it.
            put(dst, reinterpret_cast<const char*>(record + pair.offset));
            return true;
        }
        case dbField::tpWString: {
            Pair pair = loadPair(record, fd);
            const byte* text = record + pair.offset;
            // This test has to match the one in wideUnitsOfField, which decided how much room the
            // copies have. The count includes the terminator, so the copy is a complete text.
            if (wideCopy != nullptr && isOdd(text)) {
                memcpy(*wideCopy, text, 2 * size_t(pair.size));
                put(dst, static_cast<const char16_t*>(*wideCopy));
                *wideCopy += pair.size;
                return true;
            }
            // Points at the stored units, possibly at an odd address.
            put(dst, reinterpret_cast<const char16_t*>(text));
            return true;
        }
        case dbField::tpStlString: {
            Pair pair = loadPair(record, fd);
            // The stored count includes the terminator and the string's length does not: a count
            // of 6 gives 5 characters. A count of 0 is taken as an empty text, so the subtraction
            // cannot wrap.
            reinterpret_cast<std::string*>(dst)->assign(reinterpret_cast<const char*>(record + pair.offset),
                                                        pair.size != 0 ? pair.size - 1 : 0);
            return true;
        }
        case dbField::tpStlWString: {
            Pair pair = loadPair(record, fd);
            auto* text = reinterpret_cast<std::u16string*>(dst);
            size_t units = pair.size != 0 ? pair.size - 1 : 0;
            text->resize(units);
            // Copied as bytes because the stored units may lie at an odd address.
            if (units != 0) memcpy(text->data(), record + pair.offset, 2 * units);
            return true;
        }
        case dbField::tpArray: {
            auto* array = reinterpret_cast<dbAnyArray*>(dst);
            dbFieldDescriptor* element = fd->components;
            Pair pair = loadPair(record, fd);
            byte* elements = const_cast<byte*>(record + pair.offset);
            // Elements of the same layout are handed over where they lie in the record. For the
            // others arrayAssign gets no data, just the count; array->data must then hold that
            // many application elements, which the loop fills one at a time.
            if (fd->attributes & attrSameLayout) {
                fd->arrayAssign(array, elements, pair.size);
            } else {
                fd->arrayAssign(array, nullptr, pair.size);
                byte* elementApp = static_cast<byte*>(array->data);
                for (size_t i = 0; i < pair.size; ++i) {
                    // The element's address is passed as the record, because the pair offsets
                    // inside an element count from its own start.
                    fetchFields(element, elementApp + i * element->appSize, elements + i * element->storedSize,
                                wideCopy);
                }
            }
            return true;
        }
        default: return false;
    }
}

// Fills the object's members from one scope: fixed values first, then texts and arrays, then
// structures by recursion. It checks no offset or count, so the bytes must have been found sound
// before, as dbFetchPlan::fetch does with holds.
void fetchFields(const dbFieldDescriptor* fields, byte* app, const byte* record, char16_t** wideCopy) {
    const dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        const byte* src = record + fd->storedOffset;
        byte* dst = app + fd->appOffset;
        if (copyFixedValue(fd, dst, src)) continue;
        if (fetchVariableValue(fd, dst, record, wideCopy)) continue;
        // As in the store, a structure shares the scope of its parent on the record side, so
        // record and not src goes down.
        if (fd->appType == dbField::tpStruct) fetchFields(fd->components, dst, record, wideCopy);
    } while ((fd = fd->next) != fields);
}

// True when a scope holds, also inside its structures and arrays, a wide
// text kept as a pointer.
bool holdsWidePointers(const dbFieldDescriptor* fields) {
    const dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd->appType == dbField::tpWString) return true;
        if ((fd->appType == dbField::tpStruct || fd->appType == dbField::tpArray) && fd->components != nullptr &&
            holdsWidePointers(fd->components)) {
            return true;
        }
    } while ((fd = fd->next) != fields);
    return false;
}

size_t wideUnitsToCopy(const dbFieldDescriptor* fields, const byte* base);

// The units (terminators included) of the wide texts kept as pointers that
// the fetch of field fd of a scope at base (its parts checked) finds at odd
// addresses: the room their copies take.
size_t wideUnitsOfField(const dbFieldDescriptor* fd, const byte* base) {
    if (fd->appType == dbField::tpWString) {
        const Pair pair = loadPair(base, fd);
        // Parity is judged on the real address, not on the offset: a text at offset 21 of an
        // element that starts at an odd address is itself at an even one and needs no copy.
        return isOdd(base + pair.offset) ? pair.size : 0;
    }
    if (fd->appType == dbField::tpStruct) return wideUnitsToCopy(fd->components, base);
    // An array taken as a block is not converted by fetch, and one without wide pointers has
    // nothing to copy. Leaving early saves a walk over the elements.
    if (fd->appType != dbField::tpArray || (fd->attributes & attrSameLayout) || !holdsWidePointers(fd->components)) {
        return 0;
    }
    const Pair pair = loadPair(base, fd);
    const dbFieldDescriptor* element = fd->components;
    size_t units = 0;
    for (size_t i = 0; i < pair.size; ++i) {
        units += wideUnitsToCopy(element, base + pair.offset + i * element->storedSize);
    }
    return units;
}

// The same over every field of a scope.
size_t wideUnitsToCopy(const dbFieldDescriptor* fields, const byte* base) {
    size_t units = 0;
    const dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        units += wideUnitsOfField(fd, base);
    } while ((fd = fd->next) != fields);
    return units;
}

}  // namespace

void dbFieldDescriptor::fetchRecordFields(dbFieldDescriptor* fields, void* appObject, const void* recordBytes) {
    // With no copy buffer, wide texts at odd addresses are given to the object as they lie, and
    // readers have to load their units unaligned.
    fetchFields(fields, static_cast<byte*>(appObject), static_cast<const byte*>(recordBytes), nullptr);
}

// ---- whole-record fetch through the table's plan ----

namespace {

// Checks the texts and arrays of one scope, also inside its structures. base is where the scope's
// offsets count from, while record and recordSize remain the limits of the whole record at
// whatever depth. The fields are judged by their stored type, since the bytes and not the object
// are in question.
bool variablePartsInside(const dbFieldDescriptor* fields, const char* base, const char* record, size_t recordSize) {
    const dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd->type == dbField::tpStruct) {
            if (!variablePartsInside(fd->components, base, record, recordSize)) return false;
            continue;
        }
        if (!dbField::isText(fd->type) && fd->type != dbField::tpArray) continue;
        if (!dbVariablePartInside(fd, base, record, recordSize)) return false;
    } while ((fd = fd->next) != fields);
    return true;
}

// A text of the top level: count units of unit bytes at offset, the last one
// a terminator, all inside the record. Counts and offsets are 32-bit, so their
// sum in 64 bits cannot wrap.
bool textInside(const byte* record, uint64_t count, uint64_t offset, uint32_t unit, size_t recordSize) {
    // Three 2-byte units at offset 20 end at 26, and the terminator is read at 24. The end is
    // compared before that read, so the read stays inside the record. A count of 0 is refused
    // because even an empty text stores its terminator.
    const uint64_t end = offset + count * unit;
    if (count == 0 || end > recordSize) return false;
    const byte* last = record + end - unit;
    return unit == 1 ? last[0] == 0 : load<uint16_t>(last) == 0;
}

// Copies size bytes of a run in moves of 16 bytes and less (runs are a few
// bytes to a few dozen, where a call to memcpy costs more than the copy).
inline void copyRun(byte* to, const byte* from, uint32_t size) {
    // The loop leaves fewer than 16 bytes, whose count in binary names the moves still due: 27
    // bytes go as 16, 8, 2 and 1.
    for (; size >= 16; size -= 16, to += 16, from += 16) memcpy(to, from, 16);
    if (size & 8) {
        memcpy(to, from, 8);
        to += 8;
        from += 8;
    }
    if (size & 4) {
        memcpy(to, from, 4);
        to += 4;
        from += 4;
    }
    if (size & 2) {
        memcpy(to, from, 2);
        to += 2;
        from += 2;
    }
    if (size & 1) *to = *from;
}

}  // namespace

// Checks the pair itself, then the bytes it names, then, for elements with variable parts, those
// parts by recursion through variablePartsInside. The pair is checked here because an element's
// pair may lie elsewhere than in the fixed part. An empty array passes when its offset does not go
// beyond the record's end.
bool dbVariablePartInside(const dbFieldDescriptor* fd, const char* base, const char* record, size_t recordSize) {
    const char* end = record + recordSize;
    const char* pair = base + fd->storedOffset;
    if (pair < record || pair + 8 > end) return false;
    const uint64_t count = loadUnaligned<uint32_t>(pair);
    const uint64_t offset = loadUnaligned<uint32_t>(pair + 4);
    // The room is measured from base, as the offset is. Testing offset > room first keeps room -
    // offset from wrapping below: with room 100 and offset 90, a text of 11 bytes is refused and
    // one of 10 is accepted.
    const uint64_t room = uint64_t(end - base);
    if (dbField::isText(fd->type)) {
        const uint64_t unit = dbField::isWideText(fd->type) ? 2 : 1;
        if (count == 0 || offset > room || count * unit > room - offset) return false;
        const char* last = base + offset + (count - 1) * unit;
        return last[0] == 0 && (unit == 1 || last[1] == 0);
    }
    const dbFieldDescriptor* element = fd->components;
    const uint64_t elementSize = element->storedSize;
    if (offset > room || count * elementSize > room - offset) return false;
    // An element's own block being inside the record says nothing about the texts and arrays it
    // points to, so each element is checked as a scope of its own.
    if (element->attributes & attrHasVariableParts) {
        for (uint64_t i = 0; i < count; ++i) {
            const char* elementBase = base + offset + i * elementSize;
            if (!variablePartsInside(element, elementBase, record, recordSize)) return false;
        }
    }
    return true;
}

// Turns the column tree into flat lists, so that the checks and the fetch need no walk over the
// descriptors for the common members. parts is ordered as texts kept as pointers, then texts
// copied into strings, then arrays; pointerCount and textCount mark the borders, and holds and
// fetch depend on that order. declared keeps the columns' own order, in which packedEnd follows
// the packing. Building again replaces the former lists.
void dbFetchPlan::build(dbFieldDescriptor* columns, size_t fixedPartSize) {
    runs.clear();
    parts.clear();
    declared.clear();
    inverseArrays = false;
    fixedSize = fixedPartSize;
    std::vector<Part> pointers, texts, arrays;
    if (columns != nullptr) addFields(columns, 0, pointers, texts, arrays);
    // Both counts are taken before pointers is moved from, after which its size could not be
    // relied on.
    pointerCount = pointers.size();
    textCount = pointers.size() + texts.size();
    parts = std::move(pointers);
    parts.insert(parts.end(), texts.begin(), texts.end());
    parts.insert(parts.end(), arrays.begin(), arrays.end());
}

// Collects one scope, going into structures in place. appBase is the structure's place in the
// object and is added to the members' offsets; stored offsets already count from the record and
// are used as they are.
void dbFetchPlan::addFields(dbFieldDescriptor* fields, size_t appBase, std::vector<Part>& pointers,
                            std::vector<Part>& texts, std::vector<Part>& arrays) {
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        const uint32_t stored = uint32_t(fd->storedOffset);
        const uint32_t app = uint32_t(appBase + size_t(fd->appOffset));
        if (const uint32_t size = fixedValueSize(fd); size != 0) {
            // A value joins the last run only when it follows it directly on both sides. 4-byte
            // values at 0 and 4 in record and object make one run of 8 bytes; a next one at 8 in
            // the record but 16 in the object starts a new run, as the gap would shift the copy.
            if (!runs.empty() && runs.back().storedOffset + runs.back().size == stored &&
                runs.back().appOffset + runs.back().size == app) {
                runs.back().size += size;
            } else {
                runs.push_back(Run{stored, app, size});
            }
        } else if (dbField::isText(fd->type) || fd->type == dbField::tpArray) {
            // fetch reads the pair without a bound check of its own.
            dbCheck(size_t(stored) + 8 <= fixedSize);
            // A unit of 0 marks an array, which is how packedEnd tells it from a text.
            declared.push_back(Part{stored, app, fd->type == dbField::tpArray ? 0u : uint32_t(unitSize(fd->type)),
                                    fd->appType, fd, false});
            // One such column switches packedEnd from the exact packing test to the containment
            // test for the whole table.
            if (fd->type == dbField::tpArray && fd->inverseName != nullptr) inverseArrays = true;
            if (fd->type == dbField::tpArray) {
                // Tells fetch that the array's elements may need room in the copy buffer, so that
                // arrays without wide pointers are not looked into.
                const bool widePointers = fd->components != nullptr && holdsWidePointers(fd->components);
                arrays.push_back(Part{stored, app, 0, fd->appType, fd, widePointers});
            } else {
                const Part text{stored, app, dbField::isWideText(fd->type) ? 2u : 1u, fd->appType, fd, false};
                // The member's type in the object decides, not the stored one: the same stored
                // text may be kept as a pointer or copied into a string.
                const bool pointer = fd->appType == dbField::tpString || fd->appType == dbField::tpWString;
                (pointer ? pointers : texts).push_back(text);
            }
        } else if (fd->appType == dbField::tpStruct) {
            addFields(fd->components, app, pointers, texts, arrays);
        }
    } while ((fd = fd->next) != fields);
}

bool dbFetchPlan::holds(const void* recordBytes, size_t recordSize) const {
    const byte* record = static_cast<const byte*>(recordBytes);
    // Must come first: the loops below read the pairs without a test of their own, which is
    // covered once the record is at least as long as the fixed part.
    if (recordSize < fixedSize) return false;
    // A part's pair lies in the fixed part (see build), inside the record.
    const Part* part = parts.data();
    const Part* textsEnd = part + textCount;
    const Part* partsEnd = part + parts.size();
    for (; part != textsEnd; ++part) {
        const byte* pair = record + part->storedOffset;
        if (!textInside(record, load<uint32_t>(pair), load<uint32_t>(pair + 4), part->unit, recordSize)) {
            return false;
        }
    }
    for (; part != partsEnd; ++part) {
        // For a top-level column the scope is the record, so the same address serves as base and
        // as limit.
        if (!dbVariablePartInside(part->field, reinterpret_cast<const char*>(record),
                                  reinterpret_cast<const char*>(record), recordSize)) {
            return false;
        }
    }
    return true;
}

namespace {

bool scopePacked(const dbFieldDescriptor* fields, const byte* scope, const byte* record, size_t end, size_t& position);

// Whether a text of `count` units of `unit` bytes, at `offset` from the
// record's start, lies at `position` and ends with its terminator inside
// the record's `end` bytes; position then moves past it.
inline bool textPacked(const byte* record, size_t end, size_t offset, uint32_t count, size_t unit, size_t& position) {
    if (offset != position || count == 0) return false;
    position += size_t(count) * unit;
    if (position > end) return false;
    const byte* last = record + position - unit;
    return last[0] == 0 && (unit == 1 || last[1] == 0);
}

// Whether the text or array fd of the scope starting at `scope` (the record,
// or an array element) lies at `position` (from the record's start), as
// storeRecordFields places it, a text ending with its terminator; position
// then moves past it, and no further than the record's end (an element's
// own pair, and a text's terminator, are read only inside it).
bool partPacked(const dbFieldDescriptor* fd, const byte* scope, const byte* record, size_t end, size_t& position) {
    const Pair pair = loadPair(scope, fd);
    const size_t scopeStart = size_t(scope - record);
    if (dbField::isText(fd->type))
        return textPacked(record, end, scopeStart + pair.offset, pair.size, unitSize(fd->type), position);
    const dbFieldDescriptor* element = fd->components;
    // Raised inside the scope, as the store counts the position from it.
    position = scopeStart + alignUp(position - scopeStart, element->alignment);
    // An array's offset must be the raised position even when it has no elements. In a scope
    // starting at 20, position 33 at alignment 8 becomes 20 + 16 = 36; rounding 33 itself would
    // give 40 and refuse a well-packed record.
    if (scopeStart + pair.offset != position) return false;
    const size_t first = position;
    const size_t stride = element->storedSize;
    // Passes the block of elements first, because the store puts their variable parts behind the
    // whole block.
    position += size_t(pair.size) * stride;
    if (position > end) return false;
    if (fd->attributes & attrSameLayout) return true;
    for (size_t i = 0; i < pair.size; ++i) {
        // The one position runs on through the elements, so the parts of element 1 must begin
        // where those of element 0 ended, apart from alignment.
        if (!scopePacked(element, record + first + i * stride, record, end, position)) return false;
    }
    return true;
}

bool scopePacked(const dbFieldDescriptor* fields, const byte* scope, const byte* record, size_t end, size_t& position) {
    const dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd->type == dbField::tpStruct) {
            if (!scopePacked(fd->components, scope, record, end, position)) return false;
        } else if (dbField::isText(fd->type) || fd->type == dbField::tpArray) {
            if (!partPacked(fd, scope, record, end, position)) return false;
        }
    } while ((fd = fd->next) != fields);
    return true;
}

}  // namespace

// Follows the parts in the order the store appended them and returns where the last one ends, or
// npos when one lies elsewhere or runs out of the record. The result may be below recordSize, so
// the caller has to compare: with a fixed part of 24, a 4-byte text and two 4-byte elements it is
// 36, which shows a record of 40 to be too long. With inverse arrays, containment alone gives
// recordSize.
size_t dbFetchPlan::packedEnd(const void* recordBytes, size_t recordSize) const {
    if (inverseArrays) return holds(recordBytes, recordSize) ? recordSize : npos;
    // Every part's pair lies in the fixed part (see build).
    if (recordSize < fixedSize) return npos;
    const byte* record = static_cast<const byte*>(recordBytes);
    size_t position = fixedSize;
    for (const Part& part : declared) {
        if (part.unit == 0) {
            if (!partPacked(part.field, record, record, recordSize, position)) return npos;
            continue;
        }
        const byte* pair = record + part.storedOffset;
        if (!textPacked(record, recordSize, load<uint32_t>(pair + 4), load<uint32_t>(pair), part.unit, position))
            return npos;
    }
    return position;
}

// Checks the record, copies the runs, makes room for misaligned wide texts, then fills the
// pointers and last the strings and arrays. The object may afterwards point into the record and
// into wideCopies, so neither may change while its texts are in use; a second fetch with the same
// vector overwrites the copies of the first.
bool dbFetchPlan::fetch(void* appObject, const void* recordBytes, size_t recordSize,
                        std::vector<char16_t>* wideCopies) const {
    const byte* record = static_cast<const byte*>(recordBytes);
    // Every check before the first store: a refused record leaves the object
    // as it was.
    if (!holds(record, recordSize)) return false;
    byte* app = static_cast<byte*>(appObject);
    for (const Run& run : runs) copyRun(app + run.appOffset, record + run.storedOffset, run.size);
    // The common members, 8-bit and wide texts kept as pointers into the
    // record, without a call.
    const Part* part = parts.data();
    const Part* partsEnd = part + parts.size();
    const Part* pointersEnd = part + pointerCount;
    char16_t* copy = nullptr;
    if (wideCopies != nullptr) {
        // Room for every misaligned wide text first, so that no copy moves.
        size_t units = 0;
        for (const Part* p = part; p != pointersEnd; ++p) {
            const uint32_t at = load<uint32_t>(record + p->storedOffset + 4);
            if (p->unit == 2 && isOdd(record + at)) units += load<uint32_t>(record + p->storedOffset);
        }
        // Starts at the arrays. The texts between pointerCount and textCount are skipped, since
        // their strings hold the characters themselves.
        for (const Part* p = parts.data() + textCount; p != partsEnd; ++p) {
            if (p->widePointers) units += wideUnitsOfField(p->field, record);
        }
        if (units != 0) {
            // The vector grows but does not shrink, so it can be used for record after record
            // without a new allocation each time. Without misaligned texts copy stays null and the
            // copying branches below are not taken.
            if (wideCopies->size() < units) wideCopies->resize(units);
            copy = wideCopies->data();
        }
    }
    for (; part != pointersEnd; ++part) {
        const byte* text = record + load<uint32_t>(record + part->storedOffset + 4);
        if (copy != nullptr && part->unit == 2 && isOdd(text)) {
            const uint32_t units = load<uint32_t>(record + part->storedOffset);
            memcpy(copy, text, 2 * size_t(units));
            put(app + part->appOffset, static_cast<const char16_t*>(copy));
            copy += units;
            continue;
        }
        put(app + part->appOffset, text);
    }
    // Arrays: their elements' wide texts kept as pointers are copied the same way.
    char16_t** wideCopy = copy != nullptr ? &copy : nullptr;
    // part stands at pointersEnd here, so this loop also fills the string members, which come
    // before the arrays in parts.
    for (; part != partsEnd; ++part) {
        fetchVariableValue(part->field, app + part->appOffset, record, wideCopy);
    }
    return true;
}

namespace {

bool sameUnits(const byte* stored, const char16_t* text) {
    const char* p = reinterpret_cast<const char*>(text);
    for (size_t i = 0;; ++i) {
        char16_t a = load<char16_t>(stored + 2 * i);
        // A null text reads as an immediate terminator and so equals a stored empty one. No length
        // is compared; the loop ends at the first difference or at a terminator common to both,
        // which the stored text must therefore have.
        char16_t b = text != nullptr ? load<char16_t>(p + 2 * i) : u'\0';
        if (a != b) return false;
        if (a == 0) return true;
    }
}

// True when the stored value of fd (pair offsets counted from record) differs
// from the application's (app is the object holding fd's member).
bool valueDiffers(const dbFieldDescriptor* fd, const byte* record, const byte* app) {
    const byte* stored = record + fd->storedOffset;
    const byte* src = app + fd->appOffset;
    switch (fd->appType) {
        case dbField::tpBool:
        case dbField::tpInt1: return *stored != *src;
        case dbField::tpInt2: return memcmp(stored, src, 2) != 0;
        case dbField::tpInt4:
        case dbField::tpReference: return memcmp(stored, src, 4) != 0;
        case dbField::tpInt8: return memcmp(stored, src, 8) != 0;
        // Reals are compared as numbers, not as bytes: 0.0 and -0.0 count as equal, and a NaN
        // differs even from itself, so such a key is reported as changed.
        case dbField::tpReal4: return load<float>(stored) != load<float>(src);
        case dbField::tpReal8: return load<double>(stored) != load<double>(src);
        case dbField::tpString: {
            const char* text = load<const char*>(src);
            return strcmp(reinterpret_cast<const char*>(record + loadPair(record, fd).offset),
                          text != nullptr ? text : "") != 0;
        }
        case dbField::tpStlString: {
            Pair pair = loadPair(record, fd);
            // Compared with its length, so characters after an embedded zero count too, unlike in
            // the strcmp above.
            return *reinterpret_cast<const std::string*>(src) !=
                   std::string_view(reinterpret_cast<const char*>(record + pair.offset),
                                    pair.size != 0 ? pair.size - 1 : 0);
        }
        case dbField::tpWString: return !sameUnits(record + loadPair(record, fd).offset, load<const char16_t*>(src));
        case dbField::tpStlWString: {
            Pair pair = loadPair(record, fd);
            const auto* text = reinterpret_cast<const std::u16string*>(src);
            size_t units = pair.size != 0 ? pair.size - 1 : 0;
            return text->size() != units || (units != 0 && memcmp(text->data(), record + pair.offset, 2 * units) != 0);
        }
        case dbField::tpArray: {
            const auto* array = reinterpret_cast<const dbAnyArray*>(src);
            const dbFieldDescriptor* element = fd->components;
            Pair pair = loadPair(record, fd);
            // Different lengths settle the matter, and equal ones make sure that the loop below
            // stays within the application's elements.
            if (pair.size != array->length()) return true;
            const byte* elementApp = static_cast<const byte*>(array->base());
            for (size_t i = 0; i < pair.size; ++i) {
                // The element's address takes the place of the record, so the stored offsets and
                // pairs of its fields are counted from the right start.
                if (valueDiffers(element, record + pair.offset + i * element->storedSize,
                                 elementApp + i * element->appSize)) {
                    return true;
                }
            }
            return false;
        }
        case dbField::tpStruct: {
            const dbFieldDescriptor* first = fd->components;
            const dbFieldDescriptor* component = first;
            do {
                if (component->isMethod()) break;
                if (valueDiffers(component, record, src)) return true;
            } while ((component = component->next) != first);
            return false;
        }
        case dbField::tpRaw: return memcmp(stored, src, fd->storedSize) != 0;
        case dbField::tpRect: return memcmp(stored, src, 16) != 0;
        default: return false;
    }
}

bool withinImage(const void* pointer, const char* oldBase, size_t imageSize) {
    // One unsigned comparison covers both ends, as a pointer below the base wraps to a huge
    // difference. With base 1000 and size 500, 1000 to 1500 are accepted and 999 is not. The end
    // itself is included, so a pointer just past the last byte moves with the image.
    return uintptr_t(pointer) - uintptr_t(oldBase) <= imageSize;
}

template <class T>
void rebasePointer(byte* member, const char* oldBase, size_t imageSize, ptrdiff_t delta) {
    T pointer = load<T>(member);
    if (pointer != nullptr && withinImage(pointer, oldBase, imageSize)) {
        // The sum is made in unsigned integers, so a negative delta wraps to the lower address it
        // means. Null and pointers outside the old image, such as the application's own texts, are
        // left alone.
        put(member, reinterpret_cast<T>(uintptr_t(pointer) + uintptr_t(delta)));
    }
}

}  // namespace

// Compares the stored record with the object and marks the indexed fields whose value differs. The
// record must still hold the old values when this runs. The mark goes on the shared descriptor and
// is only set here, not cleared, so marks left from an earlier record would still stand.
void dbFieldDescriptor::markUpdatedFields(dbFieldDescriptor* fields, const void* recordBytes, const void* appObject) {
    const byte* record = static_cast<const byte*>(recordBytes);
    const byte* app = static_cast<const byte*>(appObject);
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd->indexFlags & (fieldHashed | fieldIndexed)) {
            if (fd->appType == dbField::tpStruct) {
                // The components carry the index; they are marked themselves.
                markUpdatedFields(fd->components, record, app + fd->appOffset);
            } else if (valueDiffers(fd, record, app)) {
                fd->attributes |= fieldKeyChanged;
            }
        }
    } while ((fd = fd->next) != fields);
}

// Corrects an object fetched from an image that has since moved by delta bytes. oldBase and
// imageSize describe the image before the move, since that is where the object's pointers still
// lead. String members hold their own characters and fall to the default case.
void dbFieldDescriptor::rebaseFetchedPointers(dbFieldDescriptor* fields, void* appObject, const char* oldBase,
                                              size_t imageSize, ptrdiff_t delta) {
    byte* app = static_cast<byte*>(appObject);
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        byte* member = app + fd->appOffset;
        switch (fd->appType) {
            case dbField::tpString: rebasePointer<const char*>(member, oldBase, imageSize, delta); break;
            case dbField::tpWString: rebasePointer<const char16_t*>(member, oldBase, imageSize, delta); break;
            case dbField::tpArray: {
                auto* array = reinterpret_cast<dbAnyArray*>(member);
                // An array that lies in the image moves by its data pointer alone. One outside it
                // has elements in the object's own memory, and these may hold pointers into the
                // image, so they are visited one by one.
                if (array->data != nullptr && withinImage(array->data, oldBase, imageSize)) {
                    array->data = reinterpret_cast<void*>(uintptr_t(array->data) + uintptr_t(delta));
                } else if (fd->attributes & attrHasVariableParts) {
                    dbFieldDescriptor* element = fd->components;
                    byte* elementApp = static_cast<byte*>(array->data);
                    for (size_t i = 0; i < array->length(); ++i) {
                        rebaseFetchedPointers(element, elementApp + i * element->appSize, oldBase, imageSize, delta);
                    }
                }
                break;
            }
            case dbField::tpStruct:
                if (fd->attributes & attrHasVariableParts) {
                    rebaseFetchedPointers(fd->components, member, oldBase, imageSize, delta);
                }
                break;
            default: break;
        }
    } while ((fd = fd->next) != fields);
}

// Adds the bytes of the remaining variable parts to size and returns the largest offset at which a
// part that is not empty begins, counted from recordBytes, or 0 when there is none. It reads
// stored types alone, so no application object is needed.
size_t dbFieldDescriptor::sizeWithoutField(dbFieldDescriptor* fields, dbFieldDescriptor* excluded,
                                           const void* recordBytes, size_t& size) {
    const byte* record = static_cast<const byte*>(recordBytes);
    size_t largestOffset = 0;
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd == excluded) continue;
        if (dbField::isText(fd->type)) {
            Pair pair = loadPair(record, fd);
            size += size_t(pair.size) * unitSize(fd->type);
            if (pair.size != 0 && pair.offset > largestOffset) largestOffset = pair.offset;
        } else if (fd->type == dbField::tpArray) {
            Pair pair = loadPair(record, fd);
            dbFieldDescriptor* element = fd->components;
            if (pair.size == 0) continue;
            size = alignUp(size, element->alignment) + size_t(pair.size) * element->storedSize;
            if (pair.offset > largestOffset) largestOffset = pair.offset;
            if (fd->attributes & attrHasVariableParts) {
                for (size_t i = 0; i < pair.size; ++i) {
                    size_t at = pair.offset + i * element->storedSize;
                    size_t inner = sizeWithoutField(element, excluded, record + at, size);
                    // An element's answer counts from the element, so its place is added: an inner
                    // 24 in an element at 48 means 72 here. An inner 0 says that the element holds
                    // no such part and must not be taken as a place.
                    if (inner != 0 && at + inner > largestOffset) largestOffset = at + inner;
                }
            }
        } else if (fd->type == dbField::tpStruct && (fd->attributes & attrHasVariableParts)) {
            // The components' pairs count from the same record, so their answer is used without
            // adding an offset.
            size_t inner = sizeWithoutField(fd->components, excluded, record, size);
            if (inner > largestOffset) largestOffset = inner;
        }
    } while ((fd = fd->next) != fields);
    return largestOffset;
}

// Builds a new record from stored bytes, appending the variable parts from position on and writing
// new offsets into their pairs. Nothing is written for the excluded field, neither its value nor
// its pair, so the caller has to fill in those bytes. The two buffers must not overlap, since the
// parts are moved with memcpy.
size_t dbFieldDescriptor::copyRecordExceptField(dbFieldDescriptor* fields, dbFieldDescriptor* excluded, void* newBytes,
                                                const void* oldBytes, size_t position) {
    byte* dst = static_cast<byte*>(newBytes);
    const byte* src = static_cast<const byte*>(oldBytes);
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (fd == excluded) continue;
        if (dbField::isText(fd->type)) {
            Pair pair = loadPair(src, fd);
            size_t bytes = size_t(pair.size) * unitSize(fd->type);
            putPair(dst, fd, pair.size, position);
            if (bytes != 0) memcpy(dst + position, src + pair.offset, bytes);
            position += bytes;
        } else if (fd->type == dbField::tpArray) {
            Pair pair = loadPair(src, fd);
            dbFieldDescriptor* element = fd->components;
            size_t stride = element->storedSize;
            position = alignUp(position, element->alignment);
            putPair(dst, fd, pair.size, position);
            size_t first = position;
            position += size_t(pair.size) * stride;
            // Both sides are in the stored format here, so whether the object has the same layout
            // does not matter. Elements without variable parts hold no offsets to correct and are
            // copied as a block.
            if (!(fd->attributes & attrHasVariableParts)) {
                if (pair.size != 0) memcpy(dst + first, src + pair.offset, pair.size * stride);
            } else {
                for (size_t i = 0; i < pair.size; ++i) {
                    size_t at = first + i * stride;
                    // As in the store, the position goes in relative to the new element and comes
                    // back the same way, while the source offsets count from the old element.
                    position = at + copyRecordExceptField(element, excluded, dst + at, src + pair.offset + i * stride,
                                                          position - at);
                }
            }
        } else if (fd->type == dbField::tpStruct && (fd->attributes & attrHasVariableParts)) {
            position = copyRecordExceptField(fd->components, excluded, dst, src, position);
        } else {
            // Covers the fixed values and also structures without variable parts, whose components
            // are copied together as one stretch of bytes.
            memcpy(dst + fd->storedOffset, src + fd->storedOffset, fd->storedSize);
        }
    } while ((fd = fd->next) != fields);
    return position;
}

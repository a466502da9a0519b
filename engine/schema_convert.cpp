// Converting one stored record to a changed table layout (rules in
// schema_convert.h).
#include "engine/schema_convert.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/ansi_codec.h"
#include "engine/unaligned.h"

namespace {

using byte = unsigned char;

// An alignment of 0 or 1 returns n as it is, which also keeps 0 out of the division. alignUp(13,
// 4) gives 16.
size_t alignUp(size_t n, size_t alignment) { return alignment <= 1 ? n : (n + alignment - 1) / alignment * alignment; }

// A range test, so it depends on the numeric type codes lying together from tpBool to tpReal8.
bool isNumber(int32_t type) { return type >= dbField::tpBool && type <= dbField::tpReal8; }

// An old numeric value: integers (bool read unsigned) or reals.
struct OldNumber {
    // Selects the member that counts: value when true, integer when false. The other one is just
    // 0.
    bool real;
    int64_t integer;
    double value;
};

// The caller checks isNumber first, since any type without a case here is read as an 8-byte real.
// The byte 0xFF gives 255 as a bool but -1 as tpInt1.
OldNumber readNumber(const byte* at, int32_t type) {
    switch (type) {
        case dbField::tpBool: return {false, *at, 0};
        case dbField::tpInt1: return {false, int8_t(*at), 0};
        case dbField::tpInt2: return {false, loadUnaligned<int16_t>(at), 0};
        case dbField::tpInt4: return {false, loadUnaligned<int32_t>(at), 0};
        case dbField::tpInt8: return {false, loadUnaligned<int64_t>(at), 0};
        case dbField::tpReal4: return {true, 0, loadUnaligned<float>(at)};
        default: return {true, 0, loadUnaligned<double>(at)};
    }
}

// Truncation toward zero with a defined result for every real.
int64_t toInteger(const OldNumber& n) {
    if (!n.real) return n.integer;
    if (std::isnan(n.value)) return 0;
    // The bound is 2^63, because INT64_MAX itself has no exact double. Casting a real outside the
    // int64 range is undefined, so such values are clamped before the cast; -2^63 is exact and
    // passes through.
    if (n.value >= 9223372036854775808.0) return INT64_MAX;
    if (n.value < -9223372036854775808.0) return INT64_MIN;
    return int64_t(n.value);
}

// Narrower integers keep the low bytes and do not saturate: 300 written as tpInt1 becomes 44. A
// bool tests the original value instead of the truncated one, so 0.5 becomes 1, not 0.
void writeNumber(byte* to, int32_t type, const OldNumber& n) {
    switch (type) {
        case dbField::tpBool: *to = (n.real ? n.value != 0.0 : n.integer != 0) ? 1 : 0; break;
        case dbField::tpInt1: *to = byte(uint64_t(toInteger(n))); break;
        case dbField::tpInt2: storeUnaligned(to, uint16_t(uint64_t(toInteger(n)))); break;
        case dbField::tpInt4: storeUnaligned(to, uint32_t(uint64_t(toInteger(n)))); break;
        case dbField::tpInt8: storeUnaligned(to, toInteger(n)); break;
        case dbField::tpReal4: storeUnaligned(to, n.real ? float(n.value) : float(n.integer)); break;
        case dbField::tpReal8: storeUnaligned(to, n.real ? n.value : double(n.integer)); break;
        default: break;
    }
}

// The stored form of a text or array: size counts elements, or text units with the terminator, and
// offset runs from the start of the enclosing record or array element.
struct Pair {
    uint32_t size;
    uint32_t offset;
};

Pair oldPair(const byte* oldRecord, const dbFieldDescriptor* fd) {
    return {loadUnaligned<uint32_t>(oldRecord + fd->oldOffset), loadUnaligned<uint32_t>(oldRecord + fd->oldOffset + 4)};
}

void putPair(byte* record, const dbFieldDescriptor* fd, size_t size, size_t offset) {
    storeUnaligned(record + fd->storedOffset, uint32_t(size));
    storeUnaligned(record + fd->storedOffset + 4, uint32_t(offset));
}

// The old text of a field in the new field's kind: bytes for an 8-bit text,
// units for a wide one, without the terminator; empty for a new column.
std::string oldAnsiText(const byte* oldRecord, const dbFieldDescriptor* fd) {
    if (!dbField::isText(fd->oldType)) return {};
    Pair pair = oldPair(oldRecord, fd);
    // A stored size of 6 means five units and a terminator. Size 0 is taken as an empty text too,
    // so the subtraction cannot wrap.
    size_t units = pair.size != 0 ? pair.size - 1 : 0;
    if (!dbField::isWideText(fd->oldType)) {
        return std::string(reinterpret_cast<const char*>(oldRecord + pair.offset), units);
    }
    std::u16string wide(units, u'\0');
    // Copied bytewise because a text's offset carries no alignment: convertRecord puts a wide text
    // directly behind whatever precedes it, even at an odd position.
    if (units != 0) memcpy(wide.data(), oldRecord + pair.offset, 2 * units);
    return AnsiCodec::fromWide(wide);
}

std::u16string oldWideText(const byte* oldRecord, const dbFieldDescriptor* fd) {
    if (!dbField::isText(fd->oldType)) return {};
    Pair pair = oldPair(oldRecord, fd);
    size_t units = pair.size != 0 ? pair.size - 1 : 0;
    if (!dbField::isWideText(fd->oldType)) {
        return AnsiCodec::toWide(std::string_view(reinterpret_cast<const char*>(oldRecord + pair.offset), units));
    }
    std::u16string wide(units, u'\0');
    if (units != 0) memcpy(wide.data(), oldRecord + pair.offset, 2 * units);
    return wide;
}

// Stride of the old array's elements: their stored size in the old layout.
size_t oldStride(const dbFieldDescriptor* element) {
    return element->oldType != dbField::tpAbsent ? size_t(element->oldSize) : size_t(element->storedSize);
}

// Bytes of an old column's own place in its record (a pair for texts and
// arrays); 0 for a structure, whose components have their own places.
size_t oldFixedBytes(const dbFieldDescriptor* fd) {
    // Through uint32_t a negative size turns into a huge one, which then fails the bounds check in
    // oldPartsDamage.
    if (fd->oldType == dbField::tpRaw) return size_t(uint32_t(fd->oldSize));
    if (dbField::isText(fd->oldType) || fd->oldType == dbField::tpArray) return 8;
    return dbField::fixedValueBytes(fd->oldType);
}

// The old columns of fields at `base` bytes into a record of `size` bytes;
// offsets of variable parts count from base, as stored.
const char* oldPartsDamage(const dbFieldDescriptor* fields, const byte* record, uint64_t base, uint64_t size) {
    const dbFieldDescriptor* fd = fields;
    do {
        // The fields form a ring, and the walk stops at the first method or back at the start. A
        // continue in this loop still goes through the condition, so it moves on to the next
        // field.
        if (fd->isMethod()) break;
        if (fd->oldType == dbField::tpAbsent) continue;
        if (fd->oldOffset < 0 || base + uint64_t(fd->oldOffset) + oldFixedBytes(fd) > size) {
            return "column outside its record";
        }
        if (fd->oldType == dbField::tpStruct) {
            // The base stays the same, as a component's offset counts from the enclosing record
            // and not from the structure.
            if (const char* damage = oldPartsDamage(fd->components, record, base, size)) return damage;
            continue;
        }
        const bool text = dbField::isText(fd->oldType);
        if (!text && fd->oldType != dbField::tpArray) continue;
        const Pair pair = oldPair(record + base, fd);
        const uint64_t stride = text ? (dbField::isWideText(fd->oldType) ? 2 : 1) : oldStride(fd->components);
        const uint64_t first = base + pair.offset;
        // Computed in 64 bits: offset 4294967295 with size 2 would wrap to a small number in 32
        // bits and pass.
        if (first + uint64_t(pair.size) * stride > size) return "text or array outside its record";
        if (text || !(fd->attributes & attrHasVariableParts)) continue;
        for (uint64_t i = 0; i < pair.size; ++i) {
            if (const char* damage = oldPartsDamage(fd->components, record, first + i * stride, size)) {
                return damage;
            }
        }
    } while ((fd = fd->next) != fields);
    return nullptr;
}

}  // namespace

// Returns null when every old column lies inside the record, else a message. The two conversion
// functions follow stored offsets without checking them, so this has to come first.
const char* dbFieldDescriptor::oldRecordDamage(dbFieldDescriptor* fields, const void* oldRecord, size_t recordSize) {
    return oldPartsDamage(fields, static_cast<const byte*>(oldRecord), 0, recordSize);
}

// The size passed in is a running total to which the variable parts are added. The walk has to
// match convertRecord in order, alignment and terminators, or the buffer sized here will not fit
// what is written there.
size_t dbFieldDescriptor::convertedRecordSize(dbFieldDescriptor* fields, const void* oldBytes, size_t size) {
    const byte* oldRecord = static_cast<const byte*>(oldBytes);
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        if (dbField::isText(fd->type)) {
            if (dbField::isWideText(fd->type)) {
                size += 2 * (oldWideText(oldRecord, fd).size() + 1);
            } else {
                size += oldAnsiText(oldRecord, fd).size() + 1;
            }
        } else if (fd->type == dbField::tpArray) {
            if (fd->oldType != dbField::tpArray) continue;
            dbFieldDescriptor* element = fd->components;
            Pair pair = oldPair(oldRecord, fd);
            // With size 45, alignment 4 and three elements of 8 bytes, the array starts at 48 and
            // the total becomes 72. Texts and arrays inside the elements are added after that.
            size = alignUp(size, element->alignment) + size_t(pair.size) * element->storedSize;
            if (fd->attributes & attrHasVariableParts) {
                for (size_t i = 0; i < pair.size; ++i) {
                    size = convertedRecordSize(element, oldRecord + pair.offset + i * oldStride(element), size);
                }
            }
        } else if (fd->type == dbField::tpStruct && (fd->attributes & attrHasVariableParts)) {
            size = convertedRecordSize(fd->components, oldRecord, size);
        }
    } while ((fd = fd->next) != fields);
    return size;
}

// Writes fixed parts at their stored offsets and variable parts from position onward, returning
// the position behind the last one. Both count from newBytes.
size_t dbFieldDescriptor::convertRecord(dbFieldDescriptor* fields, void* newBytes, const void* oldBytes,
                                        size_t position) {
    byte* record = static_cast<byte*>(newBytes);
    const byte* oldRecord = static_cast<const byte*>(oldBytes);
    dbFieldDescriptor* fd = fields;
    do {
        if (fd->isMethod()) break;
        byte* dst = record + fd->storedOffset;
        const byte* src = oldRecord + fd->oldOffset;
        if (isNumber(fd->type)) {
            // A new column, or one that was not numeric before, becomes 0; texts are not parsed.
            OldNumber n = isNumber(fd->oldType) ? readNumber(src, fd->oldType) : OldNumber{false, 0, 0};
            writeNumber(dst, fd->type, n);
            continue;
        }
        switch (fd->type) {
            case dbField::tpString:
            case dbField::tpStlString: {
                std::string text = oldAnsiText(oldRecord, fd);
                // The size includes the terminator, so an empty text is stored with size 1 and
                // takes one byte.
                putPair(record, fd, text.size() + 1, position);
                memcpy(record + position, text.c_str(), text.size() + 1);
                position += text.size() + 1;
                break;
            }
            case dbField::tpWString:
            case dbField::tpStlWString: {
                std::u16string text = oldWideText(oldRecord, fd);
                putPair(record, fd, text.size() + 1, position);
                memcpy(record + position, text.c_str(), 2 * (text.size() + 1));
                position += 2 * (text.size() + 1);
                break;
            }
            case dbField::tpReference:
                storeUnaligned(dst, fd->oldType == dbField::tpReference ? loadUnaligned<uint32_t>(src) : uint32_t(0));
                break;
            case dbField::tpRect:
                if (fd->oldType == dbField::tpRect) {
                    memcpy(dst, src, 16);
                } else {
                    memset(dst, 0, 16);
                }
                break;
            case dbField::tpRaw: {
                // Clearing first leaves zeros behind the old bytes when the field grew: from 8 to
                // 12 bytes, the last 4 are 0. A field that shrank is cut off.
                memset(dst, 0, fd->storedSize);
                if (fd->oldType == dbField::tpRaw) {
                    size_t bytes = size_t(fd->oldSize) < fd->storedSize ? size_t(fd->oldSize) : fd->storedSize;
                    memcpy(dst, src, bytes);
                }
                break;
            }
            case dbField::tpArray: {
                if (fd->oldType != dbField::tpArray) {
                    putPair(record, fd, 0, 0);
                    break;
                }
                dbFieldDescriptor* element = fd->components;
                Pair pair = oldPair(oldRecord, fd);
                size_t stride = element->storedSize;
                position = alignUp(position, element->alignment);
                putPair(record, fd, pair.size, position);
                size_t first = position;
                // Reserves all the elements before converting the first, so their own texts and
                // arrays land behind the whole block instead of over later elements.
                position += size_t(pair.size) * stride;
                for (size_t i = 0; i < pair.size; ++i) {
                    size_t at = first + i * stride;
                    // Offsets inside an element count from its own start. With the element at 48
                    // and position at 80, the call gets 32, and adding 48 to its result makes it
                    // relative to this record again.
                    position = at + convertRecord(element, record + at,
                                                  oldRecord + pair.offset + i * oldStride(element), position - at);
                }
                break;
            }
            // Entered even without variable parts, unlike in convertedRecordSize, because the
            // fixed components have to be written too.
            case dbField::tpStruct: position = convertRecord(fd->components, record, oldRecord, position); break;
            default: break;
        }
    } while ((fd = fd->next) != fields);
    return position;
}

#include "platform/xls_string_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr uint32_t endOfChain = 0xFFFFFFFE;
constexpr size_t headerDifatEntries = 109;
constexpr size_t directoryEntrySize = 128;
constexpr uint16_t recordEof = 0x000A, recordSst = 0x00FC, recordContinue = 0x003C, recordBoundSheet = 0x0085;
// The most bytes of a record body.
constexpr size_t maxRecordBody = 8224;

uint16_t le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t le32(std::string_view b, size_t at) { return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16; }

class CompoundFile {
public:
    explicit CompoundFile(std::string_view bytes) : bytes_(bytes) {}

    bool workbook(std::string& stream) {
        if (bytes_.size() < 512 || !bytes_.starts_with(signature)) return false;
        const uint16_t sectorShift = le16(bytes_, 0x1E), miniShift = le16(bytes_, 0x20);
        if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6) return false;
        sectorSize_ = size_t(1) << sectorShift;
        if (!readFat()) return false;
        std::string directory;
        if (!chain(le32(bytes_, 0x30), UINT64_MAX, fat_, sectorSize_, {}, directory)) return false;
        const uint32_t cutoff = le32(bytes_, 0x38);
        for (size_t at = 0; at + directoryEntrySize <= directory.size(); at += directoryEntrySize) {
            const std::string_view entry(directory.data() + at, directoryEntrySize);
            if (entry[0x42] != 2 || !isWorkbookName(entry)) continue;
            const uint32_t start = le32(entry, 0x74), size = le32(entry, 0x78);
            if (size >= cutoff) return chain(start, size, fat_, sectorSize_, {}, stream);
            // A small stream lives in the mini stream, the root entry's chain.
            const std::string_view root(directory.data(), directoryEntrySize);
            std::string ministream, miniFatBytes;
            if (root[0x42] != 5 || !chain(le32(root, 0x74), le32(root, 0x78), fat_, sectorSize_, {}, ministream) ||
                !chain(le32(bytes_, 0x3C), UINT64_MAX, fat_, sectorSize_, {}, miniFatBytes))
                return false;
            std::vector<uint32_t> miniFat(miniFatBytes.size() / 4);
            for (size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = le32(miniFatBytes, i * 4);
            return chain(start, size, miniFat, 64, ministream, stream);
        }
        return false;
    }

private:
    static bool isWorkbookName(std::string_view entry) {
        const uint16_t nameBytes = le16(entry, 0x40);
        if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return false;
        std::string name;
        for (size_t i = 0; i + 2 < nameBytes; i += 2) {
            const uint16_t c = le16(entry, i);
            if (c > 0x7F) return false;
            name += char(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        return name == "WORKBOOK" || name == "BOOK";
    }

    // The sector at id in the file, or empty when it lies outside.
    std::string_view sector(uint32_t id) const {
        const uint64_t offset = (uint64_t(id) + 1) * sectorSize_;
        if (offset + sectorSize_ > bytes_.size()) return {};
        return bytes_.substr(size_t(offset), sectorSize_);
    }

    bool readFat() {
        const uint32_t fatSectors = le32(bytes_, 0x2C);
        if (fatSectors > bytes_.size() / sectorSize_) return false;
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < headerDifatEntries && ids.size() < fatSectors; ++i)
            ids.push_back(le32(bytes_, 0x4C + i * 4));
        uint32_t next = le32(bytes_, 0x44);
        for (size_t hops = 0; ids.size() < fatSectors; ++hops) {
            const std::string_view difat = sector(next);
            if (difat.empty() || hops > bytes_.size() / sectorSize_) return false;
            for (size_t i = 0; i + 4 < sectorSize_ && ids.size() < fatSectors; i += 4) ids.push_back(le32(difat, i));
            next = le32(difat, sectorSize_ - 4);
        }
        for (uint32_t id : ids) {
            const std::string_view s = sector(id);
            if (s.empty()) return false;
            for (size_t i = 0; i < sectorSize_; i += 4) fat_.push_back(le32(s, i));
        }
        return true;
    }

    // Follows the chain from start through table, taking unit-sized pieces of
    // the file (container empty) or of container, until the end of the chain
    // or size bytes. False on a broken chain, a loop or a piece outside.
    bool chain(uint32_t start, uint64_t size, const std::vector<uint32_t>& table, size_t unit,
               std::string_view container, std::string& out) const {
        out.clear();
        std::vector<bool> visited(table.size());
        uint32_t id = start;
        while (id != endOfChain && out.size() < size) {
            if (id >= table.size() || visited[id]) return false;
            visited[id] = true;
            std::string_view piece;
            if (container.empty()) {
                piece = sector(id);
            } else if ((uint64_t(id) + 1) * unit <= container.size()) {
                piece = container.substr(size_t(id) * unit, unit);
            }
            if (piece.empty()) return false;
            out.append(piece);
            id = table[id];
        }
        if (size != UINT64_MAX) {
            if (out.size() < size) return false;
            out.resize(size_t(size));
        }
        return true;
    }

    std::string_view bytes_;
    size_t sectorSize_ = 512;
    std::vector<uint32_t> fat_;
};

// The bodies of the SST record and of the CONTINUE records after it, one after
// another with the places where one ends and the next begins.
class Segments {
public:
    explicit Segments(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}
    size_t left() const { return part_ < parts_.size() ? parts_[part_].size() - at_ : 0; }
    bool nextPart() {
        if (part_ + 1 >= parts_.size()) return false;
        ++part_;
        at_ = 0;
        return true;
    }
    // n bytes that may run on into the next parts (no flag bytes between);
    // skipped when out is null.
    bool take(void* out, uint64_t n) {
        auto* to = static_cast<char*>(out);
        while (n > 0) {
            if (left() == 0 && !nextPart()) return false;
            const size_t k = size_t(std::min<uint64_t>(n, left()));
            if (to) {
                std::memcpy(to, parts_[part_].data() + at_, k);
                to += k;
            }
            at_ += k;
            n -= k;
        }
        return true;
    }
    // n bytes of the current part (n <= left()).
    std::string_view takeHere(size_t n) {
        const std::string_view here = parts_[part_].substr(at_, n);
        at_ += n;
        return here;
    }

private:
    std::vector<std::string_view> parts_;
    size_t part_ = 0;
    size_t at_ = 0;
};

// One string of the table at the read position; false when the table ends
// inside it or a character is cut in two.
bool readString(Segments& table, std::u16string& text) {
    uint8_t header[3];
    if (!table.take(header, 3)) return false;
    uint32_t chars = uint32_t(header[0] | header[1] << 8);
    bool wide = header[2] & 0x01;
    uint16_t runs = 0;
    uint32_t extension = 0;
    uint8_t field[4];
    if (header[2] & 0x08) {
        if (!table.take(field, 2)) return false;
        runs = uint16_t(field[0] | field[1] << 8);
    }
    if (header[2] & 0x04) {
        if (!table.take(field, 4)) return false;
        extension = le32(std::string_view(reinterpret_cast<char*>(field), 4), 0);
    }
    text.clear();
    while (chars > 0) {
        // A record that the characters run on into starts with a flag byte
        // of its own, which says how wide the characters there are.
        if (table.left() == 0) {
            uint8_t flags;
            if (!table.nextPart() || !table.take(&flags, 1)) return false;
            wide = flags & 0x01;
        }
        const size_t width = wide ? 2 : 1;
        const uint32_t here = uint32_t(std::min<size_t>(chars, table.left() / width));
        if (here == 0) return false;  // a character cut in two
        const std::string_view bytes = table.takeHere(size_t(here) * width);
        for (size_t k = 0; k < bytes.size(); k += width)
            text += wide ? char16_t(le16(bytes, k)) : char16_t(uint8_t(bytes[k]));
        chars -= here;
    }
    return table.take(nullptr, uint64_t(runs) * 4 + extension);
}

// An SST record and its CONTINUE records holding the strings "0", "1", ...
// (UTF-16, as the library reads them whatever the code page), none split
// over two records. total is the count of text cells the table declares.
std::string indexTable(uint32_t total, size_t count) {
    auto put16 = [](std::string& out, uint16_t v) { out += {char(v & 0xFF), char(v >> 8)}; };
    auto put32 = [&](std::string& out, uint32_t v) {
        put16(out, uint16_t(v));
        put16(out, uint16_t(v >> 16));
    };
    std::vector<std::string> bodies(1);
    put32(bodies[0], total);
    put32(bodies[0], uint32_t(count));
    for (size_t i = 0; i < count; ++i) {
        const std::string digits = std::to_string(i);
        if (bodies.back().size() + 3 + 2 * digits.size() > maxRecordBody) bodies.emplace_back();
        put16(bodies.back(), uint16_t(digits.size()));
        bodies.back() += char(0x01);
        for (char d : digits) put16(bodies.back(), uint16_t(d));
    }
    std::string records;
    for (size_t i = 0; i < bodies.size(); ++i) {
        put16(records, i == 0 ? recordSst : recordContinue);
        put16(records, uint16_t(bodies[i].size()));
        records += bodies[i];
    }
    return records;
}

}  // namespace

bool xlsWorkbookStream(std::string_view file, std::string& stream) { return CompoundFile(file).workbook(stream); }

XlsStringsRead readXlsSharedStrings(std::string_view stream, XlsSharedStrings& strings, std::string& indexed) {
    const std::string_view s(stream);
    std::vector<std::string_view> parts;
    size_t begin = 0, at = 0;
    while (at + 4 <= s.size()) {
        const uint16_t type = le16(s, at), length = le16(s, at + 2);
        if (at + 4 + length > s.size()) break;
        if (!parts.empty() && type != recordContinue) break;
        if (type == recordSst) begin = at;
        if (type == recordSst || !parts.empty()) parts.push_back(s.substr(at + 4, length));
        at += 4 + size_t(length);
        if (type == recordEof) break;
    }
    if (parts.empty()) return XlsStringsRead::none;
    const size_t end = at;  // the table's records are [begin, end)
    if (parts[0].size() < 8) return XlsStringsRead::damaged;
    const uint32_t total = le32(parts[0], 0), unique = le32(parts[0], 4);
    if (unique > maxSharedStrings) return XlsStringsRead::tooMuch;
    parts[0].remove_prefix(8);
    Segments table(std::move(parts));
    XlsSharedStrings read;
    std::u16string text;
    for (uint32_t i = 0; i < unique; ++i) {
        if (!readString(table, text)) return XlsStringsRead::damaged;
        if (read.textUnits() + text.size() > maxSharedTextUnits) return XlsStringsRead::tooMuch;
        read.add(text);
    }

    std::string out(s.substr(0, begin));
    out += indexTable(total, read.size());
    const int64_t moved = int64_t(out.size()) - int64_t(end);
    out += s.substr(end);
    // The globals' BOUNDSHEET records give each sheet's stream position.
    for (size_t r = 0; r + 4 <= out.size();) {
        const uint16_t type = le16(out, r), length = le16(out, r + 2);
        if (r + 4 + length > out.size()) break;
        if (type == recordBoundSheet && length >= 4) {
            const uint32_t offset = le32(out, r + 4);
            const int64_t shifted = offset >= end ? int64_t(offset) + moved : int64_t(offset);
            if (shifted >= 0 && shifted <= int64_t(UINT32_MAX))
                for (int k = 0; k < 4; ++k) out[r + 4 + size_t(k)] = char((uint64_t(shifted) >> (8 * k)) & 0xFF);
        }
        r += 4 + size_t(length);
        if (type == recordEof) break;
    }
    strings = std::move(read);
    indexed = std::move(out);
    return XlsStringsRead::read;
}

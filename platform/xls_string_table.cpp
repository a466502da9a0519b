#include "platform/xls_string_table.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr uint32_t endOfChain = 0xFFFFFFFE;
constexpr size_t headerDifatEntries = 109;
constexpr size_t directoryEntrySize = 128;
constexpr uint16_t recordEof = 0x000A, recordSst = 0x00FC, recordContinue = 0x003C;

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
    // n bytes that may run on into the next parts (no flag bytes between).
    bool take(void* out, size_t n) {
        auto* to = static_cast<char*>(out);
        while (n > 0) {
            if (left() == 0 && !nextPart()) return false;
            const size_t k = std::min(n, left());
            if (to) {
                std::memcpy(to, parts_[part_].data() + at_, k);
                to += k;
            }
            at_ += k;
            n -= k;
        }
        return true;
    }
    bool skip(uint64_t n) {
        while (n > 0) {
            if (left() == 0 && !nextPart()) return false;
            const size_t k = size_t(std::min<uint64_t>(n, left()));
            at_ += k;
            n -= k;
        }
        return true;
    }

private:
    std::vector<std::string_view> parts_;
    size_t part_ = 0;
    size_t at_ = 0;
};

}  // namespace

bool xlsWorkbookStream(std::string_view file, std::string& stream) { return CompoundFile(file).workbook(stream); }

XlsStringCheck checkXlsStringTable(std::string_view file) {
    std::string stream;
    if (!xlsWorkbookStream(file, stream)) return XlsStringCheck::unknown;
    const std::string_view s(stream);
    std::vector<std::string_view> parts;
    for (size_t at = 0; at + 4 <= s.size();) {
        const uint16_t type = le16(s, at), length = le16(s, at + 2);
        if (at + 4 + length > s.size()) break;
        const std::string_view body = s.substr(at + 4, length);
        at += 4 + size_t(length);
        if (!parts.empty() && type != recordContinue) break;
        if (type == recordSst || (!parts.empty() && type == recordContinue)) parts.push_back(body);
        if (type == recordEof) break;
    }
    if (parts.empty() || parts[0].size() < 8) return XlsStringCheck::unknown;
    const uint32_t unique = le32(parts[0], 4);
    parts[0].remove_prefix(8);
    Segments table(std::move(parts));
    for (uint32_t i = 0; i < unique; ++i) {
        uint8_t header[3];
        if (!table.take(header, 3)) return XlsStringCheck::unknown;
        uint32_t chars = uint32_t(header[0] | header[1] << 8);
        bool wide = header[2] & 0x01;
        uint16_t runs = 0;
        uint32_t extension = 0;
        uint8_t field[4];
        if (header[2] & 0x08) {
            if (!table.take(field, 2)) return XlsStringCheck::unknown;
            runs = uint16_t(field[0] | field[1] << 8);
        }
        if (header[2] & 0x04) {
            if (!table.take(field, 4)) return XlsStringCheck::unknown;
            extension = le32(std::string_view(reinterpret_cast<char*>(field), 4), 0);
        }
        // A record that the characters run on into starts with a flag byte
        // of its own, which says how wide the characters there are.
        int boundaries = 0;
        while (chars > 0) {
            if (table.left() == 0) {
                uint8_t flags;
                if (!table.nextPart() || !table.take(&flags, 1)) return XlsStringCheck::unknown;
                wide = flags & 0x01;
                if (++boundaries >= 2) return XlsStringCheck::tooLong;
            }
            const size_t width = wide ? 2 : 1;
            const uint32_t here = uint32_t(std::min<size_t>(chars, table.left() / width));
            if (here == 0) return XlsStringCheck::unknown;  // a character cut in two
            table.skip(uint64_t(here) * width);
            chars -= here;
        }
        if (!table.skip(uint64_t(runs) * 4 + extension)) return XlsStringCheck::unknown;
    }
    return XlsStringCheck::readable;
}

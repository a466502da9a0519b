/*
 * Builds backup archives as byte strings and parses finished volumes back into structures, with
 * helpers for zlib streams, files and test data. The builder's calls append to one string and
 * return the builder, so the order of a chain is the layout of the archive, and no call checks
 * that order. Parsing walks a single cursor forward through the volume and throws when the bytes
 * run out or a compressed block is not exactly one zlib stream.
 */
#include "tests/backup/archive_bytes.h"

#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

ArchiveBytes& ArchiveBytes::int32(int32_t value) {
    // Shifting the unsigned form gives the low byte first, whatever the host's byte order: 16384
    // becomes 00 40 00 00 and -5 becomes FB FF FF FF.
    uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; i++) bytes += char(v >> (8 * i));
    return *this;
}
ArchiveBytes& ArchiveBytes::raw(std::string_view data) {
    bytes.append(data);
    return *this;
}
ArchiveBytes& ArchiveBytes::text(std::string_view data) { return int32(int32_t(data.size())).raw(data); }
ArchiveBytes& ArchiveBytes::header(std::string_view title, int32_t total, int32_t count) {
    return text(title).int32(total).int32(count);
}
ArchiveBytes& ArchiveBytes::entry(std::string_view name, uint32_t dosDate) {
    return text(name).int32(int32_t(dosDate));
}
// The explicit length keeps the zero byte, which a plain C string conversion would drop.
ArchiveBytes& ArchiveBytes::tag() { return raw(std::string_view("EC2\0", 4)); }
ArchiveBytes& ArchiveBytes::zlibBlock(std::string_view data) { return text(zlibStream(data)); }
// Empty data would write length 0, which parseSection reads as the end of the section.
ArchiveBytes& ArchiveBytes::storedBlock(std::string_view data) { return int32(-int32_t(data.size())).raw(data); }
ArchiveBytes& ArchiveBytes::endSection() { return int32(0); }
ArchiveBytes& ArchiveBytes::section(std::string_view data) {
    tag();
    // 40,000 bytes give blocks of 16,384, 16,384 and 7,232; empty data gives just the tag and the
    // closing 0.
    for (size_t at = 0; at < data.size(); at += 16384) zlibBlock(data.substr(at, 16384));
    return endSection();
}
ArchiveBytes& ArchiveBytes::end() { return int32(0); }

std::string zlibStream(std::string_view data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    // size goes in as the buffer's capacity and comes back as the stream's length, hence the
    // resize below.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string inflated(std::string_view stream) {
    z_stream zs{};
    inflateInit(&zs);
    std::string out;
    char buffer[65536];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = uInt(stream.size());
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        // Z_FINISH with a full buffer reports Z_BUF_ERROR, so the loop goes on with a fresh
        // buffer. The same code with room left means the input is cut short; the loop ends and the
        // check below throws.
        rc = inflate(&zs, Z_FINISH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    } while (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0));
    inflateEnd(&zs);
    // Leftover input also fails, so trailing bytes after the stream are not accepted.
    if (rc != Z_STREAM_END || zs.avail_in != 0) throw std::runtime_error("not one zlib stream");
    return out;
}

namespace {

class Reader {
public:
    // Keeps a reference, so the string must outlive the reader.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    int32_t int32() {
        std::string b = take(4);
        return int32_t(uint32_t((unsigned char)b[0]) | uint32_t((unsigned char)b[1]) << 8 |
                       uint32_t((unsigned char)b[2]) << 16 | uint32_t((unsigned char)b[3]) << 24);
    }
    std::string take(size_t n) {
        if (at_ + n > bytes_.size()) throw std::runtime_error("archive ends early");
        std::string out = bytes_.substr(at_, n);
        at_ += n;
        return out;
    }
    size_t at() const { return at_; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

ParsedSection parseSection(Reader& in) {
    ParsedSection section;
    section.tag = in.take(4);
    while (true) {
        // Taken before the length is read, because reading moves the cursor.
        size_t offset = in.at();
        int32_t length = in.int32();
        if (length == 0) return section;
        // Widened before negating, since the lowest int32_t has no positive counterpart in 32
        // bits.
        std::string data = in.take(size_t(length < 0 ? -int64_t(length) : length));
        size_t input = length < 0 ? data.size() : inflated(data).size();
        section.blocks.push_back({length, offset, input});
    }
}

}  // namespace

ParsedVolume parseVolume(const std::string& bytes, bool withHeader) {
    Reader in(bytes);
    ParsedVolume volume;
    if (withHeader) {
        volume.title = in.take(size_t(in.int32()));
        volume.total = in.int32();
        volume.count = in.int32();
    } else {
        // A continuation volume starts directly with a section tag, with no name or date before
        // it.
        volume.entries.push_back({"", 0, {parseSection(in)}});
    }
    while (true) {
        int32_t length = in.int32();
        // parseSection has already consumed its own closing 0, so a 0 here ends the archive.
        if (length == 0) {
            volume.endMarker = true;
            return volume;
        }
        std::string name = in.take(size_t(length));
        // The switch entry has no date or section to read, so this test must come before both;
        // endMarker stays false.
        if (name.starts_with("NEXT:DISK")) {
            volume.nextDisk = name;
            return volume;
        }
        ParsedEntry entry{name, uint32_t(in.int32()), {}};
        entry.sections.push_back(parseSection(in));
        volume.entries.push_back(entry);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string randomBytes(size_t size, uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every run.
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (char& c : out) c = char(generator());
    return out;
}

std::string compressibleBytes(size_t size) {
    std::string out;
    for (int line = 0; out.size() < size; line++)
        out += "payee " + std::to_string(line) + ", amount " + std::to_string(line * 37 % 1000) + "\n";
    // The last line is cut to fit: size 10 yields "payee 0, a".
    out.resize(size);
    return out;
}

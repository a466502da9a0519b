// Test support: backup archives built and taken apart byte by byte, so tests
// can write archives the component would never write (other systems' names,
// damaged and hostile ones) and check the layout of the ones it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ArchiveBytes {
public:
    ArchiveBytes& int32(int32_t value);
    ArchiveBytes& raw(std::string_view bytes);
    ArchiveBytes& text(std::string_view text);  // length, then the bytes
    ArchiveBytes& header(std::string_view title, int32_t total, int32_t count);
    ArchiveBytes& entry(std::string_view name, uint32_t dosDate = 0x58A57000);
    ArchiveBytes& tag();                               // "EC2" and a zero byte
    ArchiveBytes& zlibBlock(std::string_view data);    // L > 0 and one zlib stream
    ArchiveBytes& storedBlock(std::string_view data);  // -L and the bytes
    ArchiveBytes& endSection();
    // A whole section: tag, one zlib block per 16,384 bytes, 0.
    ArchiveBytes& section(std::string_view data);
    ArchiveBytes& end();

    std::string bytes;
};

std::string zlibStream(std::string_view data, int level = 1);
std::string inflated(std::string_view stream);

// One volume of an archive as written.
struct ParsedBlock {
    int32_t length;
    size_t offset;      // of the length word, within the volume
    size_t inputBytes;  // the file bytes the block covers
};
struct ParsedSection {
    std::string tag;
    std::vector<ParsedBlock> blocks;
};
struct ParsedEntry {
    std::string name;
    uint32_t date = 0;
    std::vector<ParsedSection> sections;  // one, or more when continued
};
struct ParsedVolume {
    std::string title;
    int32_t total = 0, count = 0;
    std::vector<ParsedEntry> entries;
    std::string nextDisk;  // the switch entry's name, empty on the last volume
    bool endMarker = false;
};
// Parses a first volume (withHeader) or a continuation volume, whose first
// section belongs to an entry of the previous volume (named "").
ParsedVolume parseVolume(const std::string& bytes, bool withHeader = true);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);
std::string randomBytes(size_t size, uint32_t seed);
std::string compressibleBytes(size_t size);

// The walk of an .xls file's string table that finds the texts the workbook
// library reads wrong: string tables written by hand, over the record
// boundaries where the format splits a text, and damaged files.
#include "platform/xls_string_table.h"
#include "platform/xls_writer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }

std::string record(uint16_t type, const std::string& body) { return le16(type) + le16(uint16_t(body.size())) + body; }

// A workbook stream whose globals hold an SST of `unique` strings whose bytes
// are `parts`: the first in the SST record, each further one in a CONTINUE.
std::string workbookWithTable(uint32_t unique, const std::vector<std::string>& parts) {
    std::string stream = record(0x0809, le16(0x0600) + le16(0x0005) + std::string(12, '\0'));
    stream += record(0x00FC, le32(unique) + le32(unique) + parts.at(0));
    for (size_t i = 1; i < parts.size(); ++i) stream += record(0x003C, parts[i]);
    return compoundFileBytes(stream + record(0x000A, ""));
}

// A string's header: its length in characters and its flags.
std::string header(uint16_t chars, uint8_t flags) { return le16(chars) + std::string(1, char(flags)); }

}  // namespace

TEST(XlsStringTable, TextsOverThreeRecordsAreFound) {
    const std::string wide3 = "w\0w\0w\0"s;  // three wide characters
    struct Case {
        const char* what;
        uint32_t unique;
        std::vector<std::string> parts;
        XlsStringCheck check;
    };
    const Case cases[] = {
        {"within one record", 2, {header(3, 0) + "abc" + header(2, 1) + "w\0x\0"s}, XlsStringCheck::readable},
        {"narrow, over one boundary", 1, {header(5, 0) + "abc", "\0de"s}, XlsStringCheck::readable},
        {"wide, then narrow after the boundary", 1, {header(5, 1) + wide3, "\0de"s}, XlsStringCheck::readable},
        {"over two boundaries", 1, {header(5, 0) + "ab", "\0cd"s, "\0e"s}, XlsStringCheck::tooLong},
        {"the second string over two boundaries",
         2,
         {header(1, 0) + "a" + header(3, 1) + "w\0"s, "\x01x\0"s, "\x01y\0"s},
         XlsStringCheck::tooLong},
        {"header at the end of a record, characters in the next",
         2,
         {header(1, 0) + "a" + header(2, 0), "\0bc"s},
         XlsStringCheck::readable},
        {"rich text runs over a boundary without a flag byte",
         2,
         {header(2, 0x08) + le16(1) + "ab" + "ru", "ns" + header(1, 0) + "z"},
         XlsStringCheck::readable},
        {"a table cut short", 2, {header(1, 0) + "a"}, XlsStringCheck::unknown},
        {"a wide character cut in two", 1, {header(2, 1) + "w", "\x01\0x\0"s}, XlsStringCheck::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(checkXlsStringTable(workbookWithTable(c.unique, c.parts)), c.check) << c.what;
}

TEST(XlsStringTable, FilesThatCannotBeWalkedGiveNoVerdict) {
    const std::string sound = workbookWithTable(1, {header(5, 0) + "ab", "\0cd"s, "\0e"s});
    ASSERT_EQ(checkXlsStringTable(sound), XlsStringCheck::tooLong);
    std::string loop = sound;
    // The stream's first sector names itself as the next: the chain loops.
    const size_t fatAt = 512 * (1 + uint8_t(sound[0x4C]));
    loop.replace(fatAt, 4, le32(0));
    std::string noWorkbook = sound;
    noWorkbook.replace(noWorkbook.find(std::string("W\0o\0r\0k", 7)), 2, std::string("X\0", 2));
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"not a compound file", "not a workbook at all"},
        {"cut inside the header", sound.substr(0, 300)},
        {"a chain that loops", loop},
        {"no workbook stream", noWorkbook},
        {"no string table", compoundFileBytes(record(0x0809, std::string(16, '\0')) + record(0x000A, ""))},
    };
    for (const auto& c : cases) EXPECT_EQ(checkXlsStringTable(c.file), XlsStringCheck::unknown) << c.what;
}

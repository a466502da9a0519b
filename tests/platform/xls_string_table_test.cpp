// The reading of an .xls file's string table: string tables written by hand,
// over the record boundaries where the format splits a text, damaged files,
// and the table of index texts made for the workbook library.
#include "platform/xls_string_table.h"
#include "platform/xls_writer.h"

#include <QString>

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

// The strings of a table read, one per string, or the verdict.
struct TableRead {
    XlsStringsRead verdict;
    std::vector<std::u16string> strings;
    std::string indexed;
};
TableRead readTable(const std::string& file) {
    TableRead t;
    std::string stream;
    if (!xlsWorkbookStream(file, stream)) return {XlsStringsRead::none, {}, {}};
    XlsSharedStrings strings;
    t.verdict = readXlsSharedStrings(stream, strings, t.indexed);
    for (size_t i = 0; i < strings.size(); ++i) t.strings.emplace_back(strings.at(i));
    return t;
}

}  // namespace

TEST(XlsStringTable, StringsReadOverAnyNumberOfRecords) {
    const std::string wide3 = "w\0w\0w\0"s;  // three wide characters
    struct Case {
        const char* what;
        uint32_t unique;
        std::vector<std::string> parts;
        XlsStringsRead verdict;
        std::vector<std::u16string> strings;
    };
    const Case cases[] = {
        {"within one record",
         2,
         {header(3, 0) + "abc" + header(2, 1) + "w\0\x80\xE0"s},
         XlsStringsRead::read,
         {u"abc", u"w\uE080"}},
        {"narrow, over one boundary", 1, {header(5, 0) + "abc", "\0de"s}, XlsStringsRead::read, {u"abcde"}},
        {"wide, then narrow after the boundary", 1, {header(5, 1) + wide3, "\0de"s}, XlsStringsRead::read, {u"wwwde"}},
        {"narrow, then wide after the boundary",
         1,
         {header(3, 0) + "a", "\x01\x57\x5B\x77\x00"s},
         XlsStringsRead::read,
         {u"a字w"}},
        {"over two boundaries", 1, {header(5, 0) + "ab", "\0cd"s, "\0e"s}, XlsStringsRead::read, {u"abcde"}},
        {"Latin-1 characters above 127", 1, {header(2, 0) + "\xE9\xFF"}, XlsStringsRead::read, {u"\u00E9\u00FF"}},
        {"the second string over two boundaries",
         2,
         {header(1, 0) + "a" + header(3, 1) + "w\0"s, "\x01x\0"s, "\x01y\0"s},
         XlsStringsRead::read,
         {u"a", u"wxy"}},
        {"header at the end of a record, characters in the next",
         2,
         {header(1, 0) + "a" + header(2, 0), "\0bc"s},
         XlsStringsRead::read,
         {u"a", u"bc"}},
        {"rich text runs over a boundary without a flag byte",
         2,
         {header(2, 0x08) + le16(1) + "ab" + "ru", "ns" + header(1, 0) + "z"},
         XlsStringsRead::read,
         {u"ab", u"z"}},
        {"phonetic data over a boundary",
         2,
         {header(1, 0x04) + le32(3) + "a" + "p", "ho" + header(0, 0)},
         XlsStringsRead::read,
         {u"a", u""}},
        {"a table cut short", 2, {header(1, 0) + "a"}, XlsStringsRead::damaged, {}},
        {"a wide character cut in two", 1, {header(2, 1) + "w", "\x01\0x\0"s}, XlsStringsRead::damaged, {}},
        {"more strings declared than the bound",
         uint32_t(maxSharedStrings + 1),
         {header(1, 0) + "a"},
         XlsStringsRead::tooMuch,
         {}},
    };
    for (const auto& c : cases) {
        const TableRead t = readTable(workbookWithTable(c.unique, c.parts));
        EXPECT_EQ(t.verdict, c.verdict) << c.what;
        EXPECT_EQ(t.strings, c.strings) << c.what;
        if (t.verdict != XlsStringsRead::read) continue;
        // The library's table names string i by the text of i.
        const TableRead again = readTable(compoundFileBytes(t.indexed));
        ASSERT_EQ(again.verdict, XlsStringsRead::read) << c.what;
        for (size_t i = 0; i < again.strings.size(); ++i)
            EXPECT_EQ(again.strings[i], QString::number(i).toStdU16String()) << c.what;
        EXPECT_EQ(again.strings.size(), c.strings.size()) << c.what;
    }
}

// The sheets' stream positions (BOUNDSHEET) move with the records after the
// table, which the indexed table makes shorter or longer.
TEST(XlsStringTable, SheetPositionsMoveWithTheTable) {
    const std::string bof = record(0x0809, le16(0x0600) + le16(0x0005) + std::string(12, '\0'));
    for (const std::string& table : {record(0x00FC, le32(1) + le32(1) + header(40, 0) + std::string(40, 'x')),
                                     record(0x00FC, le32(3) + le32(3) + header(0, 0) + header(0, 0) + header(0, 0))}) {
        const std::string before = bof + record(0x0085, le32(0) + le16(0) + "\x01\x00S"s);
        const std::string globals = before + table + record(0x000A, "");
        const std::string sheet = bof + record(0x000A, "");
        const size_t offsetAt = bof.size() + 4;  // the BOUNDSHEET's position of the sheet's BOF
        std::string stream = globals + sheet;
        stream.replace(offsetAt, 4, le32(uint32_t(globals.size())));
        XlsSharedStrings strings;
        std::string indexed;
        ASSERT_EQ(readXlsSharedStrings(stream, strings, indexed), XlsStringsRead::read);
        const size_t sheetAt = indexed.size() - sheet.size();
        EXPECT_NE(sheetAt, globals.size());
        EXPECT_EQ(indexed.substr(offsetAt, 4), le32(uint32_t(sheetAt)));
        EXPECT_EQ(indexed.substr(sheetAt), sheet);
    }
}

TEST(XlsStringTable, FilesWithoutATableGiveNoStrings) {
    const std::string sound = workbookWithTable(1, {header(5, 0) + "ab", "\0cd"s, "\0e"s});
    ASSERT_EQ(readTable(sound).verdict, XlsStringsRead::read);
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
    for (const auto& c : cases) EXPECT_EQ(readTable(c.file).verdict, XlsStringsRead::none) << c.what;
}

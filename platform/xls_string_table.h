// The shared-string table (SST) of an .xls workbook, read by the program
// itself. The workbook library reads a string whose characters run on over
// more than one CONTINUE record (past about 8,200 Chinese or 16,400 Latin
// characters, fewer when it starts late in a record) wrong: it gives up on the
// whole file, or cuts the string short and reads the strings after it as
// garbage. The format's strings go up to 32,767 characters, so the reader
// takes every string of the table from here and hands the library a copy of
// the workbook stream whose table holds, as string i, the decimal text of i:
// the library then names for each text cell the index of its string.
//
// The compound file is read as its format gives it (header, FAT with its
// DIFAT sectors, directory, the "Workbook" or "Book" stream, a mini stream
// for one under 4,096 bytes); the records of the workbook's globals as BIFF8
// gives them (SST, then CONTINUE records). A string's characters are 8-bit
// (Latin-1) or UTF-16LE; where they run on into the next record, that record
// starts with a flag byte saying which. Nothing read is trusted: every length
// and sector id is checked, a chain that comes back to a sector it passed is
// refused, and the text kept is bounded (maxSharedTextUnits, maxSharedStrings)
// whatever the table declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most characters (UTF-16 units) and strings a table may hold: far above
// any payee list, and what keeps a small file from taking much memory.
inline constexpr uint64_t maxSharedTextUnits = uint64_t(32) << 20;
inline constexpr uint64_t maxSharedStrings = uint64_t(4) << 20;

// The strings of a table, one after another in one text.
class XlsSharedStrings {
public:
    size_t size() const { return ends_.size(); }
    std::u16string_view at(size_t i) const {
        const size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::u16string_view(text_).substr(begin, ends_[i] - begin);
    }
    void add(std::u16string_view s) {
        text_ += s;
        ends_.push_back(uint32_t(text_.size()));
    }
    uint64_t textUnits() const { return text_.size(); }

private:
    std::u16string text_;
    std::vector<uint32_t> ends_;
};

enum class XlsStringsRead {
    read,
    none,     // the globals hold no table
    damaged,  // a table cut short, or a character cut in two
    tooMuch,  // more text or strings than the bounds above
};

// Reads the table of a workbook stream into `strings` and makes `indexed`,
// the stream with the table (the SST and its CONTINUE records) replaced by one
// whose string i is the decimal text of i, the sheets' offsets (BOUNDSHEET)
// moved with the records after it. Both are left alone unless read.
XlsStringsRead readXlsSharedStrings(std::string_view stream, XlsSharedStrings& strings, std::string& indexed);

// The bytes of the workbook stream of a compound file, or false.
bool xlsWorkbookStream(std::string_view file, std::string& stream);

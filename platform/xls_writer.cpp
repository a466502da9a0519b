/*
 * Turns a Workbook into .xls bytes in two layers: a stream of BIFF8 records, then the sectors of a
 * compound file around it. writeXls calls xlsBytes, which checks the limits, drops cells of empty
 * text, has biffStream lay out the records and compoundFileBytes wrap them. The check has to come
 * first, because the later steps narrow rows, columns and lengths to 8, 16 or 32 bits without
 * looking again. The string table holds views into the workbook's own texts, so the workbook has
 * to stay unchanged and alive until biffStream returns.
 */
#include "platform/xls_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

// Record types (BIFF8).
constexpr uint16_t recBof = 0x0809, recEof = 0x000A, recCodePage = 0x0042, recWindow1 = 0x003D, recFont = 0x0031,
                   recXf = 0x00E0, recStyle = 0x0293, recBoundSheet = 0x0085, recSst = 0x00FC, recExtSst = 0x00FF,
                   recContinue = 0x003C, recDimensions = 0x0200, recColInfo = 0x007D, recRow = 0x0208,
                   recLabelSst = 0x00FD, recNumber = 0x0203, recWindow2 = 0x023E;
// Counts the body alone: with its 4-byte type and length a full record takes 8,228 bytes of the
// stream.
constexpr size_t maxRecordBody = 8224;
constexpr uint16_t cellXf = 15;    // the first XF after the 15 style XFs: General
constexpr uint16_t amountXf = 16;  // the built-in number format 4, "#,##0.00"
constexpr uint16_t generalFormat = 0, amountFormat = 4;
constexpr uint32_t rowsPerBlock = 32;

void put8(std::string& out, uint8_t v) { out.push_back(char(v)); }
// Low byte first, whatever the machine's own byte order: 0x0809 goes out as 09 08. put32 and
// putDouble build on this, so the whole file is little-endian.
void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}
void putDouble(std::string& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(out, uint32_t(bits));
    put32(out, uint32_t(bits >> 32));
}
void putChars(std::string& out, std::u16string_view text) {
    for (char16_t c : text) put16(out, c);
}
// Overwrites four bytes that are already there and appends nothing, so positions noted earlier
// stay right. The caller sees to it that at + 4 lies within the string.
void patch32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The length is narrowed to 16 bits here, so the caller keeps the body within maxRecordBody;
// buildStringTable splits its text for this reason. A reader finds the next record by this length
// alone.
void record(std::string& out, uint16_t type, std::string_view body) {
    put16(out, type);
    put16(out, uint16_t(body.size()));
    out.append(body);
}

// A short string as FONT and BOUNDSHEET hold it: 8-bit length, then UTF-16.
std::string shortString(std::u16string_view text) {
    std::string s;
    // One byte holds the count, so the text may have 255 characters at most. The byte after it
    // says the characters are 16-bit.
    put8(s, uint8_t(text.size()));
    put8(s, 0x01);
    putChars(s, text);
    return s;
}

std::string bof(uint16_t kind) {
    std::string b;
    put16(b, 0x0600);  // BIFF8
    put16(b, kind);    // 0x0005 workbook globals, 0x0010 worksheet
    put16(b, 0x0DBB);  // build
    put16(b, 0x07CC);  // year
    put32(b, 0);       // file history
    put32(b, 0x06);    // lowest version that can read it: BIFF8
    return b;
}

// The body is 20 bytes for both kinds. Cells name an XF by its position among the XF records, so
// the order in which biffStream writes them is part of the format.
std::string xf(bool style, uint16_t format = generalFormat) {
    std::string b;
    put16(b, 0);                        // font 0
    put16(b, format);                   // a built-in number format
    put16(b, style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
    put8(b, 0x20);                      // aligned to the bottom
    put8(b, 0);                         // no rotation
    put8(b, 0);                         // no indent
    put8(b, style ? 0 : 0xF8);          // a cell XF uses its own attributes
    put32(b, 0);                        // no borders
    put32(b, 0);
    put16(b, 0x20C0);  // default pattern colours
    return b;
}

// The SST's records: the SST body first, then CONTINUE bodies. A string's
// 3-byte header never splits; its characters may, and the part continued in a
// new record starts with its option byte again.
struct StringTable {
    std::vector<std::string> bodies;
    // For each bucket of `perBucket` strings: the body its first string is in
    // and the offset of the string in that body.
    std::vector<std::pair<size_t, size_t>> buckets;
    uint16_t perBucket = 8;
};

// A string's place in `strings` is the index its cells carry, so the order must match the map
// biffStream builds. `total` counts text cells with repeats, the other count only distinct texts:
// cells reading A, B, A give 3 and 2.
StringTable buildStringTable(const std::vector<std::u16string_view>& strings, uint32_t total) {
    StringTable table;
    // At most 128 buckets, which keeps the index in one record (up to 65,535
    // strings a bucket, so beyond 8 million strings there are more buckets).
    table.perBucket = uint16_t(std::clamp<size_t>((strings.size() + 127) / 128, 8, 0xFFFF));
    table.bodies.emplace_back();
    put32(table.bodies.back(), total);
    put32(table.bodies.back(), uint32_t(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::u16string_view s = strings[i];
        // A string starts here only if its header and first character both fit. With 8,220 bytes
        // used, 8,220 + 3 + 2 passes 8,224 and a new body begins; an empty string needs just the 3
        // and stays. The new body gets no option byte, as it starts with a whole string.
        if (table.bodies.back().size() + 3 + (s.empty() ? 0 : 2) > maxRecordBody) table.bodies.emplace_back();
        // Noted after the possible change of body above, so that the entry points to where the
        // header really lands.
        if (i % table.perBucket == 0) table.buckets.emplace_back(table.bodies.size() - 1, table.bodies.back().size());
        put16(table.bodies.back(), uint16_t(s.size()));
        put8(table.bodies.back(), 0x01);
        size_t done = 0;
        while (done < s.size()) {
            // Rounded down to whole characters, so none is cut in two: with 3 bytes left there is
            // room for one, and the last byte stays unused.
            size_t room = (maxRecordBody - table.bodies.back().size()) / 2;
            // The full body is closed and the loop goes round again with 8,223 bytes free, or
            // 4,111 characters. A text of 32,767 characters that opens the table puts 4,106 in the
            // SST body and the other 28,661 in seven CONTINUE bodies.
            if (room == 0) {
                table.bodies.emplace_back();
                put8(table.bodies.back(), 0x01);
                continue;
            }
            const size_t n = std::min(room, s.size() - done);
            putChars(table.bodies.back(), s.substr(done, n));
            done += n;
        }
    }
    return table;
}

// `out` must be the stream from its very start, since the index holds absolute positions. They are
// known only once the table's records are appended, which is why the index is built afterwards.
void appendStringTable(std::string& out, const StringTable& table) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < table.bodies.size(); ++i) {
        starts.push_back(out.size());
        record(out, i == 0 ? recSst : recContinue, table.bodies[i]);
    }
    std::string ext;
    put16(ext, table.perBucket);
    for (const auto& [body, offset] : table.buckets) {
        // The 4 steps over the record's type and length. The first string follows the two counts,
        // at offset 8 in its body, so its entry holds the SST's start + 12, and then 12.
        put32(ext, uint32_t(starts[body] + 4 + offset));  // stream position of the string
        put16(ext, uint16_t(4 + offset));                 // its offset in its record
        put16(ext, 0);
    }
    record(out, recExtSst, ext);
}

// Relies on the cells being ordered by row, then column. Each text of the sheet must be in
// stringIndex, or the lookup below throws; biffStream fills it from the same workbook.
void appendSheet(std::string& out, const Worksheet& sheet, bool selected,
                 const std::unordered_map<std::u16string_view, uint32_t>& stringIndex) {
    record(out, recBof, bof(0x0010));

    uint32_t firstRow = 0, lastRow = 0;
    uint16_t firstColumn = 0, lastColumn = 0;
    if (!sheet.cells.empty()) {
        firstRow = sheet.cells.begin()->first.row;
        lastRow = sheet.cells.rbegin()->first.row;
        firstColumn = lastColumn = sheet.cells.begin()->first.column;
        // The order gives the first and last row directly, but a lower row may start further left
        // or end further right, so the columns need a look at each cell.
        for (const auto& [at, value] : sheet.cells) {
            firstColumn = std::min(firstColumn, at.column);
            lastColumn = std::max(lastColumn, at.column);
        }
    }
    std::string dims;
    put32(dims, firstRow);
    // The ends are one past the last used row and column: rows 2 to 5 are written as 2 and 6. A
    // sheet without cells gets zeros throughout.
    put32(dims, sheet.cells.empty() ? 0 : lastRow + 1);
    put16(dims, firstColumn);
    put16(dims, sheet.cells.empty() ? 0 : uint16_t(lastColumn + 1));
    put16(dims, 0);
    record(out, recDimensions, dims);

    for (const auto& [column, widthChars] : sheet.columnWidths) {
        std::string b;
        put16(b, column);
        put16(b, column);
        // Widths are in 1/256 of a character, so 10.5 becomes 2,688. The clamp keeps the product
        // at 65,280 or less, which fits 16 bits.
        put16(b, uint16_t(std::lround(std::clamp(widthChars, 0.0, 255.0) * 256)));
        put16(b, cellXf);
        put16(b, 0);
        put16(b, 0);
        record(out, recColInfo, b);
    }

    auto cell = sheet.cells.begin();
    while (cell != sheet.cells.end()) {
        // For a cell in row 70 this is (70 / 32 + 1) * 32 = 96, so the block ends with row 95.
        // Starting from a row that has a cell passes over blocks without one.
        const uint32_t blockEnd = (cell->first.row / rowsPerBlock + 1) * rowsPerBlock;
        auto blockStop = sheet.cells.lower_bound({blockEnd, 0});
        // `it` runs through the block for its ROW records while `cell` stays at the start; the
        // second loop then takes `cell` through the same block.
        for (auto it = cell; it != blockStop;) {  // one ROW record per row with cells
            const uint32_t row = it->first.row;
            uint16_t first = it->first.column, last = first;
            for (; it != blockStop && it->first.row == row; ++it) last = it->first.column;
            std::string b;
            put16(b, uint16_t(row));
            put16(b, first);
            put16(b, uint16_t(last + 1));
            put16(b, 0x00FF);  // default height, 255 twips
            put16(b, 0);
            put16(b, 0);
            put16(b, 0x0100);
            put16(b, cellXf);
            record(out, recRow, b);
        }
        for (; cell != blockStop; ++cell) {
            std::string b;
            put16(b, uint16_t(cell->first.row));
            put16(b, cell->first.column);
            // A text in an amount column, such as a heading, keeps the General format.
            const bool amount =
                std::holds_alternative<double>(cell->second) && sheet.amountColumns.count(cell->first.column) > 0;
            put16(b, amount ? amountXf : cellXf);
            if (const auto* text = std::get_if<std::u16string>(&cell->second)) {
                put32(b, stringIndex.at(*text));
                record(out, recLabelSst, b);
            } else {
                putDouble(b, std::get<double>(cell->second));
                record(out, recNumber, b);
            }
        }
    }

    std::string window;
    put16(window, selected ? 0x06B6 : 0x00B6);  // grid, headers, zeros, outline; selected and shown
    put16(window, 0);
    put16(window, 0);
    put32(window, 64);  // automatic grid colour
    put16(window, 0);
    put16(window, 0);
    put32(window, 0);
    record(out, recWindow2, window);
    record(out, recEof, {});
}

// The workbook as written: cells of empty text left out.
Workbook withoutEmptyTexts(const Workbook& book) {
    // Works on a copy, so the caller's workbook keeps its empty texts. Numbers are kept, zero
    // included.
    Workbook copy = book;
    for (auto& sheet : copy.sheets)
        std::erase_if(sheet.cells, [](const auto& cell) {
            const auto* text = std::get_if<std::u16string>(&cell.second);
            return text && text->empty();
        });
    return copy;
}

std::string biffStream(const Workbook& book) {
    // The string table: each distinct text once, in order of first use.
    std::vector<std::u16string_view> strings;
    std::unordered_map<std::u16string_view, uint32_t> stringIndex;
    uint32_t textCells = 0;
    for (const auto& sheet : book.sheets)
        for (const auto& [at, value] : sheet.cells)
            if (const auto* text = std::get_if<std::u16string>(&value)) {
                ++textCells;
                // emplace adds a text only when it is new, and its index is the size of `strings`
                // just before it is appended. Cells reading A, B, A thus get 0, 1, 0.
                if (stringIndex.emplace(*text, uint32_t(strings.size())).second) strings.push_back(*text);
            }

    std::string out;
    record(out, recBof, bof(0x0005));
    std::string codePage;
    put16(codePage, 1200);  // UTF-16
    record(out, recCodePage, codePage);
    std::string window;
    for (uint16_t v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258}) put16(window, v);
    record(out, recWindow1, window);
    for (int i = 0; i < 4; ++i) {  // fonts 0-3; index 4 is never used in this format
        std::string font;
        put16(font, 240);  // 12 points, in twips
        put16(font, 0);
        put16(font, 0x7FFF);  // automatic colour
        put16(font, 400);     // normal weight
        put16(font, 0);
        put8(font, 0);
        put8(font, 0);
        put8(font, 0x88);  // Big5 character set
        put8(font, 0);
        font += shortString(u"新細明體");
        record(out, recFont, font);
    }
    // These take XF numbers 0 to 14, which makes the next two 15 (cellXf) and 16 (amountXf).
    // Another XF put before them would shift the format of each cell.
    for (int i = 0; i < 15; ++i) record(out, recXf, xf(true));
    record(out, recXf, xf(false));
    record(out, recXf, xf(false, amountFormat));
    std::string style;
    put16(style, 0x8000);  // built-in style of XF 0
    put8(style, 0);        // Normal
    put8(style, 0xFF);
    record(out, recStyle, style);
    std::vector<size_t> sheetOffsetAt;
    for (const auto& sheet : book.sheets) {
        std::string b;
        // Past the 4-byte record header, where the offset field opens the body.
        sheetOffsetAt.push_back(out.size() + 4);
        put32(b, 0);  // patched below
        put16(b, 0);  // a visible worksheet
        b += shortString(sheet.name);
        record(out, recBoundSheet, b);
    }
    appendStringTable(out, buildStringTable(strings, textCells));
    record(out, recEof, {});

    for (size_t i = 0; i < book.sheets.size(); ++i) {
        // The sheet's BOF is the next thing appended, so the present size is its offset from the
        // start of the stream.
        patch32(out, sheetOffsetAt[i], uint32_t(out.size()));
        appendSheet(out, book.sheets[i], i == 0, stringIndex);
    }
    return out;
}

// Compound file.
constexpr size_t sectorSize = 512;
constexpr uint32_t freeSector = 0xFFFFFFFF, endOfChain = 0xFFFFFFFE, fatSector = 0xFFFFFFFD, difatSector = 0xFFFFFFFC,
                   noStream = 0xFFFFFFFF;
constexpr size_t idsPerSector = sectorSize / 4;
constexpr size_t headerDifatEntries = 109;
constexpr size_t miniStreamCutoff = 4096;

// An entry is 128 bytes, four to a sector. The name may have 31 characters at most, which leaves
// room for its closing zero in the 64-byte field.
std::string directoryEntry(std::u16string_view name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    putChars(e, name);
    e.resize(64, '\0');
    // The length is in bytes and counts the closing zero: "Workbook" gives (8 + 1) * 2 = 18. An
    // unused entry has 0.
    put16(e, name.empty() ? 0 : uint16_t((name.size() + 1) * 2));
    put8(e, type);
    put8(e, 1);  // black
    put32(e, noStream);
    put32(e, noStream);
    put32(e, child);
    e.resize(e.size() + 16 + 4 + 16, '\0');  // class id, state bits, times
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
}

}  // namespace

std::string compoundFileBytes(std::string stream) {
    if (stream.size() < miniStreamCutoff) stream.resize(miniStreamCutoff, '\0');
    // Taken after the first padding and before the second. A stream of 5,000 bytes fills 10
    // sectors (5,120 bytes), but the directory still gives its size as 5,000.
    const size_t streamSize = stream.size();
    const size_t streamSectors = (stream.size() + sectorSize - 1) / sectorSize;
    stream.resize(streamSectors * sectorSize, '\0');

    // Sectors: the stream, one directory sector, the FAT, the DIFAT overflow.
    size_t fatSectors = 0, difatSectors = 0;
    // The FAT also has to list its own sectors and the DIFAT's, so the counts are raised until
    // they no longer change. With 127 stream sectors, the total of 128 asks for one FAT sector;
    // that makes 129, which asks for two, and 130 still needs two.
    for (;;) {
        const size_t total = streamSectors + 1 + fatSectors + difatSectors;
        const size_t needFat = (total + idsPerSector - 1) / idsPerSector;
        // A DIFAT sector holds 127 ids and a link to the next one. 110 FAT sectors are one more
        // than the header lists, and (1 + 126) / 127 gives one DIFAT sector.
        const size_t needDifat =
            needFat > headerDifatEntries ? (needFat - headerDifatEntries + idsPerSector - 2) / (idsPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors) break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // Sector numbers follow the order in which the parts are appended below, the stream starting
    // at sector 0. The header has no number, so sector n begins at byte (n + 1) * 512.
    const uint32_t dirSector = uint32_t(streamSectors);
    const uint32_t firstFat = dirSector + 1;
    const uint32_t firstDifat = firstFat + uint32_t(fatSectors);

    std::vector<uint32_t> fat(fatSectors * idsPerSector, freeSector);
    for (size_t i = 0; i < streamSectors; ++i) fat[i] = i + 1 < streamSectors ? uint32_t(i + 1) : endOfChain;
    fat[dirSector] = endOfChain;
    for (size_t i = 0; i < fatSectors; ++i) fat[firstFat + i] = fatSector;
    for (size_t i = 0; i < difatSectors; ++i) fat[firstDifat + i] = difatSector;

    std::string out;
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(16, '\0');  // class id
    put16(out, 0x003E);    // minor version
    put16(out, 0x0003);    // major version 3: 512-byte sectors
    put16(out, 0xFFFE);    // little-endian
    put16(out, 9);         // sector size 2^9
    put16(out, 6);         // mini sector size 2^6
    out.append(6, '\0');
    put32(out, 0);  // directory sectors (always 0 in version 3)
    put32(out, uint32_t(fatSectors));
    put32(out, dirSector);
    put32(out, 0);  // transaction signature
    put32(out, uint32_t(miniStreamCutoff));
    put32(out, endOfChain);  // no mini FAT
    put32(out, 0);
    put32(out, difatSectors ? firstDifat : endOfChain);
    put32(out, uint32_t(difatSectors));
    // The fields so far take 76 bytes and these 109 ids 436, which makes the header exactly 512.
    for (size_t i = 0; i < headerDifatEntries; ++i) put32(out, i < fatSectors ? firstFat + uint32_t(i) : freeSector);

    out += stream;
    // The root's child is 1, the position of the "Workbook" entry after it. Unused entries fill
    // the sector up to four.
    std::string directory = directoryEntry(u"Root Entry", 5, 1, endOfChain, 0) +
                            directoryEntry(u"Workbook", 2, noStream, 0, uint32_t(streamSize));
    while (directory.size() < sectorSize) directory += directoryEntry(u"", 0, noStream, 0, 0);
    out += directory;
    for (uint32_t id : fat) put32(out, id);
    for (size_t d = 0; d < difatSectors; ++d) {
        for (size_t i = 0; i < idsPerSector - 1; ++i) {
            // The header lists FAT sectors 0 to 108, so the first DIFAT sector goes on at 109 and
            // the second at 236.
            const size_t fatIndex = headerDifatEntries + d * (idsPerSector - 1) + i;
            put32(out, fatIndex < fatSectors ? firstFat + uint32_t(fatIndex) : freeSector);
        }
        put32(out, d + 1 < difatSectors ? firstDifat + uint32_t(d + 1) : endOfChain);
    }
    return out;
}

namespace {

bool validSheetName(std::u16string_view name) {
    // The empty name is turned away first because front() and back() below need a character.
    if (name.empty() || name.size() > xlsMaxSheetNameChars) return false;
    if (name.front() == u'\'' || name.back() == u'\'') return false;
    return name.find_first_of(u"[]:*?/\\") == std::u16string_view::npos;
}

}  // namespace

std::string checkXlsLimits(const Workbook& book) {
    if (book.sheets.empty()) return "活頁簿沒有工作表.";
    if (book.sheets.size() > 0xFFFF) return "工作表太多.";
    for (const auto& sheet : book.sheets) {
        if (!validSheetName(sheet.name)) return "工作表名稱錯誤.";
        for (const auto& [column, width] : sheet.columnWidths) {
            if (column >= xlsMaxColumns) return "資料超過256欄.";
            // The clamp in appendSheet would let a NaN through to lround, which has no defined
            // result for it.
            if (!std::isfinite(width)) return "欄寬錯誤.";
        }
        for (const auto& [at, value] : sheet.cells) {
            if (at.row >= xlsMaxRows) return "資料超過65536行.";
            if (at.column >= xlsMaxColumns) return "資料超過256欄.";
            if (const auto* text = std::get_if<std::u16string>(&value)) {
                if (text->size() > xlsMaxTextChars) return "儲存格文字超過32767字.";
            } else if (!std::isfinite(std::get<double>(value))) {
                return "儲存格數值錯誤.";
            }
        }
    }
    return {};
}

std::string xlsBytes(const Workbook& book, std::string& bytes) {
    // The check sees the workbook before empty texts are dropped, so an empty text outside the row
    // or column limits still refuses it.
    if (auto why = checkXlsLimits(book); !why.empty()) return why;
    bytes = compoundFileBytes(biffStream(withoutEmptyTexts(book)));
    return {};
}

std::string writeXls(const Workbook& book, const std::string& path) {
    std::string bytes;
    if (auto why = xlsBytes(book, bytes); !why.empty()) return why;
    return replaceFileBytes(path, bytes);
}

// Importing the first sheet of a file: hostile files are refused with their
// message and import nothing; over-long cells are refused with their row.
#include "platform/sheet_rows.h"
#include "platform/xls_reader.h"
#include "platform/xls_writer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A BIFF8 record stream written by hand, for files our writer would never make.
class Biff {
public:
    Biff& record(uint16_t type, std::string body = {}) {
        put16(type);
        put16(uint16_t(body.size()));
        bytes_ += body;
        return *this;
    }
    Biff& bof(uint16_t kind) { return record(0x0809, le({0x0600, kind, 0x0DBB, 0x07CC, 0, 0, 6, 0})); }
    // A BOUNDSHEET naming "S", whose sheet starts at `offset` in the stream.
    Biff& boundSheet(uint32_t offset) {
        return record(0x0085, le({uint16_t(offset), uint16_t(offset >> 16), 0}) + std::string("\x01\x00S", 3));
    }
    size_t size() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }

    static std::string le(std::initializer_list<uint16_t> values) {
        std::string s;
        for (uint16_t v : values) s += {char(v & 0xFF), char(v >> 8)};
        return s;
    }

private:
    void put16(uint16_t v) { bytes_ += {char(v & 0xFF), char(v >> 8)}; }
    std::string bytes_;
};

// A string table of one string, "x".
std::string stringTable() { return Biff::le({1, 0, 1, 0}) + Biff::le({1, 0x0100}) + "x"; }

// Globals with a code page, the XF records a cell needs and a string table
// (libfreexl refuses a workbook without one), then `extra` records; one sheet
// with `sheetRecords`.
std::string workbookStream(const std::vector<std::pair<uint16_t, std::string>>& extra,
                           const std::vector<std::pair<uint16_t, std::string>>& sheetRecords) {
    Biff globals;
    globals.bof(0x0005);
    for (const auto& [type, body] : extra) globals.record(type, body);
    globals.record(0x0042, Biff::le({1200}));
    for (int i = 0; i < 16; ++i)
        globals.record(0x00E0, Biff::le({0, 0, uint16_t(i < 15 ? 0xFFF5 : 1), 0x20, 0, 0, 0, 0, 0, 0x20C0}));
    globals.record(0x00FC, stringTable());
    const size_t sheetAt = globals.size() + 13 + 4;  // after this BOUNDSHEET and the EOF
    globals.boundSheet(uint32_t(sheetAt)).record(0x000A);
    Biff sheet;
    sheet.bof(0x0010);
    for (const auto& [type, body] : sheetRecords) sheet.record(type, body);
    sheet.record(0x000A);
    return globals.bytes() + sheet.bytes();
}

std::string validWorkbook() {
    Workbook book{{Worksheet{u"Sheet1", {}, {}}}};
    book.sheets[0].set(0, 0, u"P001");
    book.sheets[0].set(0, 1, u"陳大文");
    std::string bytes;
    EXPECT_EQ(xlsBytes(book, bytes), "");
    return bytes;
}

class SheetRows : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TempFolder folder;
};

TEST_F(SheetRows, HostileFilesAreRefusedWithTheirMessageAndImportNothing) {
    const std::string valid = validWorkbook();
    const std::string cell = Biff::le({0, 0, 15}) + Biff::le({0, 0, 0, 0x4028});  // NUMBER 12.0 at A1
    const std::string plain = workbookStream({}, {{0x0200, Biff::le({0, 0, 1, 0, 0, 1, 0})}, {0x0203, cell}});
    std::string sheetPastTheEnd = plain;  // its BOUNDSHEET, just before the globals' EOF, points far away
    sheetPastTheEnd.replace(plain.find(std::string("\x09\x08\x10\x00", 4), 4) - 13, 4, "\xFF\xFF\xFF\x00", 4);
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", "empty.xls", "", "不是試算表檔案."},
        {"text named .xls", "text.xls", "P001,陳大文\r\n", "不是試算表檔案."},
        {"picture named .csv", "picture.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "不是CSV檔案."},
        {"open quote in .csv", "open.csv", "P001,\"陳大文\r\n", "CSV檔案的引號沒有結束."},
        {"header only", "header.xls", valid.substr(0, 512), "檔案不完整."},
        {"cut inside the stream", "cut.xls", valid.substr(0, 2000), "檔案不完整."},
        {"cut before the directory", "cut2.xls", valid.substr(0, valid.size() - 1024), "檔案不完整."},
        {"sheet past the end", "pastend.xls", compoundFileBytes(sheetPastTheEnd), "檔案已損壞."},
        {"password-protected", "secret.xls",
         compoundFileBytes(workbookStream({{0x002F, Biff::le({1, 1, 1}) + std::string(48, '\x11')}}, {{0x0203, cell}})),
         "檔案有密碼保護."},
        // Its third string claims 47,513 characters and rich-text and extension
        // parts that the record does not hold: the library reads far past its
        // buffer (a memory fault that the child process takes; under the
        // sanitizers the child prints its report before it ends).
        {"string table overrunning its record", "overrun.xls",
         compoundFileBytes(Biff()
                               .bof(0x0005)
                               .record(0x00FC, Biff::le({3, 0, 3, 0, 2}) + "\x01\x2D\x4E\x87\x65" + Biff::le({1}) +
                                                   "\x01\x80\x99" + Biff::le({0xB999}) + "\x3F\x01")
                               .bytes()),
         "檔案已損壞."},
        {"no sheet", "nosheet.xls",
         compoundFileBytes(
             Biff().bof(0x0005).record(0x0042, Biff::le({1200})).record(0x00FC, stringTable()).record(0x000A).bytes()),
         "檔案沒有工作表."},
        {"dimensions past a whole sheet", "huge.xls",  // 70,000 rows x 256 columns
         compoundFileBytes(workbookStream({}, {{0x0200, Biff::le({0, 0, 70'000 & 0xFFFF, 1, 0, 256, 0})}})),
         "檔案已損壞."},
    };
    const TextRows sentinel = {{u"untouched"}};
    for (const auto& c : cases) {
        TextRows rows = sentinel;
        EXPECT_EQ(readSheetRows(write(c.name, c.bytes), rows), c.message) << c.what;
        EXPECT_EQ(rows, sentinel) << c.what;
    }
    TextRows rows = sentinel;
    EXPECT_EQ(readSheetRows(folder.file("missing.xls"), rows), "無法開啟檔案.");
    EXPECT_EQ(rows, sentinel);

    // The hand-made stream itself is sound: without the password record it reads.
    ASSERT_EQ(readSheetRows(write("plain.xls", compoundFileBytes(workbookStream({}, {{0x0203, cell}}))), rows), "");
    EXPECT_EQ(rows, TextRows{{u"12"}});
}

TEST_F(SheetRows, CellLongerThanItsFieldIsRefusedNamingItsRow) {
    const TextRows rows = {
        {u"P001", u"陳大文"},
        {u"P002", u"李小明明明"},  // 5 characters in a field of 4
        {u"P0003"},
    };
    struct Case {
        std::vector<size_t> limits;
        std::string message;
    };
    const Case cases[] = {
        {{5, 5}, ""},
        {{5, 4}, "第2行的文字太長."},
        {{4, 5}, "第3行的文字太長."},
        {{4, 4}, "第2行的文字太長."},  // the first row that fails
        {{5}, ""},                     // column B not limited
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(checkCellLengths(rows, c.limits), c.message) << c.limits.size();
}

}  // namespace

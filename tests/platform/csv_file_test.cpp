/*
 * Checks writing and parsing of CSV text, with rows held as lists of UTF-16 cells. Single lines
 * and byte strings are tested first, then a whole file is written and read back through
 * readSheetRows. Functions that can fail return a message, and an empty one means success.
 */
#include "platform/csv_file.h"
#include "platform/sheet_rows.h"
#include "tests/support/temp_folder.h"

#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Makes the UTF-16 text printable in failure messages.
std::string utf8(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString(); }

TEST(CsvFile, FieldsWithSeparatorsQuotesOrLineBreaksAreQuoted) {
    struct Case {
        std::vector<std::u16string> fields;
        std::u16string line;
    };
    // Only a separator, a quote or a line break calls for quotes, and inner quotes are doubled.
    // Padding alone is kept unquoted.
    const Case cases[] = {
        {{u"P001", u"陳大文", u"1234.50"}, u"P001,陳大文,1234.50"},
        {{u"1,234.50"}, u"\"1,234.50\""},
        {{u"say \"hi\""}, u"\"say \"\"hi\"\"\""},
        {{u"two\r\nlines", u"lf\nonly", u"cr\ronly"}, u"\"two\r\nlines\",\"lf\nonly\",\"cr\ronly\""},
        {{u"", u"", u"\uE080"}, u",,\uE080"},
        {{u" padded "}, u" padded "},
    };
    for (const auto& c : cases) EXPECT_EQ(csvLine(c.fields), c.line) << utf8(c.line);
}

TEST(CsvFile, ParsesQuotedFieldsLineEndsAndBothEncodings) {
    struct Case {
        const char* what;
        std::string bytes;
        TextRows rows;
    };
    // An empty line is a row without cells, while a line holding only "" is a row with one empty
    // cell. A quote counts as a delimiter only at the start of a field.
    const Case cases[] = {
        {"quoted", "a,\"b,c\",\"d \"\"e\"\"\"\r\n", {{u"a", u"b,c", u"d \"e\""}}},
        {"line break inside quotes", "\"x\r\ny\",z\nw", {{u"x\r\ny", u"z"}, {u"w"}}},
        {"empty fields and lines", ",\n\nq,\r\n", {{u"", u""}, {}, {u"q", u""}}},
        {"quoted empty field", "\"\"\n", {{u""}}},
        {"quote inside an unquoted field", "5\" disk,x\n", {{u"5\" disk", u"x"}}},
        {"UTF-8 with mark", "\xEF\xBB\xBF陳大文,\xEE\x82\x80\n", {{u"陳大文", u"\uE080"}}},
        {"UTF-8 without mark", "李小明\n", {{u"李小明"}}},
        {"Big5 with a user-defined character", "\xB3\xAF\xA4\x6A\xA4\xE5,\xFA\xE2\r\n", {{u"陳大文", u"\uE080"}}},
        {"lone CR line ends", "a\rb\r", {{u"a"}, {u"b"}}},
        {"no line end at the end", "a,b", {{u"a", u"b"}}},
    };
    for (const auto& c : cases) {
        TextRows rows;
        EXPECT_EQ(parseCsv(c.bytes, rows), "") << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(CsvFile, WrittenFileReadsBackCellForCell) {
    TempFolder folder;
    // The upper-case extension shows that the reader recognises the file type regardless of case.
    const std::string path = folder.file("list.CSV");
    const TextRows rows = {
        {u"收款人列表"},
        {},
        {u"編號", u"名稱", u"備註", u"金額"},
        {u"P001", u"陳大文", u"Smith, John \"JJ\"\r\nline two", u"1,234.50"},
        {u"P002", u"\uE080造字", u"", u"-5"},
    };
    ASSERT_EQ(writeCsv(rows, path), "");
    // Binary mode keeps the line ends as they were written.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF\xE6\x94\xB6")) << "UTF-8 with its mark";
    EXPECT_NE(bytes.find("\r\n\r\n"), std::string::npos) << "CR LF line ends, the empty row kept";

    TextRows back;
    ASSERT_EQ(readSheetRows(path, back), "");
    EXPECT_EQ(back, rows);

    // A folder that does not exist: a message, no file.
    EXPECT_NE(writeCsv(rows, folder.file("missing/list.csv")), "");
}

}  // namespace

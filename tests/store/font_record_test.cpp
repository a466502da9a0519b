// The layouts' 60-byte font records through QFont, and their colours.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <vector>

#include "store/cheque_layout.h"
#include "store/font_record.h"
#include "store/korvex_cursor.h"
#include "tests/support/test_database.h"

namespace {

// Gives the one application object of the process, built on the first call. QGuiApplication keeps
// references to argc and argv, so these are static and live as long as it does.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "font_record_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// A record as a label's font handle gives it: 19-pixel "細明體", Big5 charset,
// with the precision bytes set and stale bytes after the face name's NUL.
FontBytes mingRecord() {
    // Numbers lie low byte first: 0xFFFFFFED is -19 in 32 bits, and 0x90, 0x01 read as 0x0190,
    // which is 400.
    const unsigned char bytes[60] = {
        0xED, 0xFF, 0xFF, 0xFF,                                                         // height -19
        0,    0,    0,    0,    0, 0, 0, 0,  0,    0,    0,    0,    0x90, 0x01, 0, 0,  // weight 400
        0,    0,    0,    136,  3, 2, 1, 49, 0xB2, 0xD3, 0xA9, 0xFA, 0xC5, 0xE9, 0,     // 細明體
        0x11, 0x22, 0x33, 0,    0, 0, 0, 0,  0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    FontBytes array;
    array.assign(reinterpret_cast<const signed char*>(bytes), sizeof bytes);
    return array;
}

// Takes a copy that later updates of the record do not change, in a type whose contents the test
// framework can compare and print.
std::vector<uint8_t> bytesOf(const FontRecord& r) { return {r.bytes.begin(), r.bytes.end()}; }

// Makes sure the application exists before a test body touches QFont, which needs one. The colour
// test at the end uses QColor alone and does without this fixture.
class FontRecordTest : public ::testing::Test {
protected:
    FontRecordTest() { application(); }
};

}  // namespace

TEST_F(FontRecordTest, ReadsTheStoredFont) {
    const FontRecord record(mingRecord());
    EXPECT_EQ(record.height(), -19);
    EXPECT_EQ(record.charset(), 136);
    const QFont font = record.toFont();
    // The name ends at its NUL; the stale bytes behind it must not get into the family.
    EXPECT_EQ(font.family(), QString::fromUtf8("細明體"));
    // The stored height is negative, the pixel size is its amount: -19 gives 19.
    EXPECT_EQ(font.pixelSize(), 19);
    EXPECT_FALSE(font.bold());
    EXPECT_FALSE(font.italic());
}

TEST_F(FontRecordTest, UnchangedFontGivesBackTheStoredBytes) {
    const FontBytes stored = mingRecord();
    FontRecord record(stored);
    const std::vector<uint8_t> before = bytesOf(record);
    // A font straight from toFont counts as no change. QFont has no place for the precision bytes
    // or the stale bytes, so a record rebuilt from the font would lose them.
    ASSERT_TRUE(record.update(record.toFont()));
    EXPECT_EQ(bytesOf(record), before);

    FontBytes again;
    record.storeInto(again);
    ASSERT_EQ(again.size(), 60u);
    EXPECT_EQ(memcmp(again.get(), stored.get(), 60), 0);

    // A positive (cell) height and an unusual weight survive as well.
    FontRecord cell(stored);
    // Height 24, low byte first. A new size is written as a negative height, so an update that
    // wrote the size regardless would turn this 24 into -24.
    cell.bytes[0] = 24, cell.bytes[1] = cell.bytes[2] = cell.bytes[3] = 0;
    cell.bytes[16] = 0x58, cell.bytes[17] = 0x02;  // 600
    const std::vector<uint8_t> cellBytes = bytesOf(cell);
    ASSERT_TRUE(cell.update(cell.toFont()));
    EXPECT_EQ(bytesOf(cell), cellBytes);
}

TEST_F(FontRecordTest, PatchesOnlyWhatTheFontChanged) {
    struct Case {
        const char* what;
        void (*change)(QFont&);
        size_t offset;                  // the bytes that change start here
        std::vector<uint8_t> expected;  // ... and read so
    };
    // The sizes show the sign rule: 24 pixels become -24, which is 0xFFFFFFE8. Bold is 700, or
    // 0x02BC. The face case has zeros beyond the name's NUL because a new name also clears the
    // stale bytes of the old one. The last case expects 18 points to come out as 24 pixels, which
    // is 18 * 96 / 72.
    const Case cases[] = {
        {"size", [](QFont& f) { f.setPixelSize(24); }, 0, {0xE8, 0xFF, 0xFF, 0xFF}},
        {"bold", [](QFont& f) { f.setBold(true); }, 16, {0xBC, 0x02, 0, 0}},
        {"italic", [](QFont& f) { f.setItalic(true); }, 20, {1}},
        {"underline", [](QFont& f) { f.setUnderline(true); }, 21, {1}},
        {"strike-out", [](QFont& f) { f.setStrikeOut(true); }, 22, {1}},
        {"face",
         [](QFont& f) { f.setFamily(QString::fromUtf8("標楷體")); },
         28,
         {0xBC, 0xD0, 0xB7, 0xA2, 0xC5, 0xE9, 0, 0, 0, 0}},
        {"points", [](QFont& f) { f.setPointSize(18); }, 0, {0xE8, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        FontRecord record(mingRecord());
        std::vector<uint8_t> expected = bytesOf(record);
        // Lays the expected bytes over a copy of the untouched record, so a change at any other
        // offset fails the comparison too.
        std::copy(c.expected.begin(), c.expected.end(), expected.begin() + long(c.offset));
        QFont font = record.toFont();
        c.change(font);
        ASSERT_TRUE(record.update(font)) << c.what;
        EXPECT_EQ(bytesOf(record), expected) << c.what;
        EXPECT_EQ(record.charset(), 136) << c.what;
    }
}

TEST_F(FontRecordTest, RefusesAFaceNameItCannotStore) {
    // The name starts at byte 28 of 60, which leaves 32 bytes, or 31 and a NUL. The first name is
    // too long for that; the second has a letter without a Big5 code.
    for (const char* family : {"A face name far longer than thirty-one bytes", "Café"}) {
        FontRecord record(mingRecord());
        const std::vector<uint8_t> before = bytesOf(record);
        QFont font = record.toFont();
        font.setFamily(QString::fromUtf8(family));
        // A second change that could be stored by itself. The record must still stay as it was: an
        // update is done whole or not at all.
        font.setBold(true);
        EXPECT_FALSE(record.update(font)) << family;
        EXPECT_EQ(bytesOf(record), before) << family;
    }
}

// Starts from a record without stored bytes, so there is nothing to keep: the height takes the
// negative form, and the charset is 136 although the font does not name one.
TEST_F(FontRecordTest, NewRecordFromAFont) {
    FontRecord record;
    QFont font(QString::fromUtf8("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    ASSERT_TRUE(record.update(font));
    EXPECT_EQ(record.height(), -16);
    EXPECT_EQ(record.weight(), 700);
    EXPECT_EQ(record.charset(), 136);
    EXPECT_EQ(record.faceName(), "Arial");
}

TEST_F(FontRecordTest, ShortArrayIsReadAsFarAsItGoes) {
    const FontBytes full = mingRecord();
    FontBytes shortArray;
    // Twenty bytes hold the height and the weight but end before the face name at byte 28, which
    // then reads as empty.
    shortArray.assign(full.get(), 20);
    const FontRecord record(shortArray);
    EXPECT_EQ(record.height(), -19);
    EXPECT_EQ(record.faceName(), "");
    EXPECT_EQ(FontRecord(FontBytes()).height(), 0);
}

TEST_F(FontRecordTest, FontComesBackFromTheDatabase) {
    TestDatabase db;
    ASSERT_TRUE(db.opened);
    ChequeHKSetup layout;
    layout.name = "Bank";
    layout.cross = "XXXXXX";
    FontRecord record(mingRecord());
    record.storeInto(layout.payeeFont);
    insertRecord(theDatabase, layout);
    theDatabase.commit();

    korvexCursor<ChequeHKSetup> cursor;
    ASSERT_EQ(cursor.selectAll(), 1);
    // Stops here if the array came back with another length, before a font is made from it.
    ASSERT_EQ(cursor.get()->payeeFont.size(), 60u);
    const QFont font = FontRecord(cursor.get()->payeeFont).toFont();
    EXPECT_EQ(font.family(), QString::fromUtf8("細明體"));
    EXPECT_EQ(font.pixelSize(), 19);
}

TEST(LayoutColor, PlainAndSystemColours) {
    struct Case {
        uint32_t stored;
        QColor color;
    };
    // A plain colour has red in its lowest byte: 0x00123456 gives red 0x56, green 0x34, blue 0x12.
    // With 0xFF as the top byte, the low part is an index into the system colours.
    const Case cases[] = {
        {0x000000FF, QColor(255, 0, 0)},        {0x00FF0000, QColor(0, 0, 255)},
        {0x00123456, QColor(0x56, 0x34, 0x12)}, {0xFF000008, QColor(0, 0, 0)},  // window text
        {0xFF000005, QColor(255, 255, 255)},                                    // window
        {0xFF0000FE, QColor(0, 0, 0)},                                          // an index the scheme lacks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layoutColor(int32_t(c.stored)), c.color) << std::hex << c.stored;
        // Storing the colour that was read gives back the same value, so a system index is not
        // flattened into the plain colour it stands for at the moment.
        EXPECT_EQ(uint32_t(storedLayoutColor(c.color, int32_t(c.stored))), c.stored);
    }
    // A colour that differs from what the index shows replaces the index with a plain value.
    EXPECT_EQ(uint32_t(storedLayoutColor(QColor(255, 0, 0), int32_t(0xFF000008))), 0x000000FFu);
}

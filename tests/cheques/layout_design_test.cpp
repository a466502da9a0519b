// The layout designer's design against layout and template records, its
// typed units, and the template list.
#include "cheques/layout_design.h"
#include "cheques/cheque_templates.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "tests/support/test_database.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The application is a function-local static: the first fixture creates it and later calls return
// the same one. argc and argv are static too, because Qt keeps referring to them for as long as
// the application lives.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "layout_design_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// A vector of the whole record lets EXPECT_EQ compare fonts byte for byte, bytes without a visible
// effect included.
std::vector<uint8_t> bytesOf(const FontRecord& r) { return {r.bytes.begin(), r.bytes.end()}; }

// An item's value is reached by the item alone: a number, or an index in
// another order of the items (the designer's tags), does not compile.
template <class Index>
constexpr bool indexesItems = requires(PerItem<int> values, Index index) {
    values[index];
};
static_assert(indexesItems<ChequeItem>);
static_assert(!indexesItems<int>);
static_assert(!indexesItems<size_t>);

// A design whose every item differs in place, width, font bytes and colour,
// with font bytes no codec would write (precisions, quality, stale bytes
// after the face name), so that anything rewritten shows.
LayoutDesign oddDesign() {
    // Starting from the initial design keeps its face names and heights; the loop then makes the
    // items differ from one another.
    LayoutDesign design = initialDesign();
    for (int n = 0; n < chequeItemCount; ++n) {
        DesignedItem& item = design.items[chequeItems[size_t(n)]];
        // For n = 2 the item gets left 110, top 45, width 102 and colour 0x00102032, so a field
        // saved under a neighbouring item's column shows as a wrong number.
        item.left = 10 + 50 * n;
        item.top = 5 + 20 * n;
        item.width = 100 + n;
        item.font.bytes[24] = uint8_t(3 + n);     // out precision
        item.font.bytes[26] = uint8_t(n);         // quality
        item.font.bytes[59] = uint8_t(0x40 + n);  // after the face name's NUL
        item.color = 0x00102030 + n;
    }
    design.name = "HSBC";
    design.cross = "NOT NEGOTIABLE";
    design.vertical = true;
    design.chineseDollar = false;
    design.englishMonth = true;
    design.addStar = true;
    design.manYear = true;
    design.printer = 3;
    design.printerName = u"二樓的 Laser-Jet";
    // 12.5 and -6.25 are exact in binary, so the margins can be compared with plain equality after
    // the round trip.
    design.leftMarginMm = 12.5f;
    design.topMarginMm = -6.25f;
    return design;
}

// googletest builds a new fixture for each test, so each starts with its own TestDatabase. The
// assertion in SetUp keeps a test body from running on a database that did not open.
class LayoutDesignTest : public ::testing::Test {
protected:
    // Qt's font classes need a QGuiApplication, so it is made before any test body builds a QFont.
    LayoutDesignTest() { application(); }
    void SetUp() override { ASSERT_TRUE(db.opened); }
    TestDatabase db;
};

// Compares a design as it was saved with the design read back. The item number is printed on
// failure, since the same expectations run for each item.
template <class Record>
void expectSameDesign(const LayoutDesign& stored, const LayoutDesign& read) {
    for (ChequeItem item : chequeItems) {
        const DesignedItem& a = stored.items[item];
        const DesignedItem& b = read.items[item];
        EXPECT_EQ(b.left, a.left) << int(item);
        EXPECT_EQ(b.top, a.top) << int(item);
        // The second line of words is printed in the first line's font and colour.
        const DesignedItem& styled = item == ChequeItem::dollar2 ? stored.items[ChequeItem::dollar1] : a;
        EXPECT_EQ(bytesOf(b.font), bytesOf(styled.font)) << int(item);
        EXPECT_EQ(b.color, styled.color) << int(item);
    }
    // Widths are compared for the payee and the two lines of words only; the widths oddDesign
    // gives the other items are not expected back.
    for (ChequeItem item : {ChequeItem::payee, ChequeItem::dollar1, ChequeItem::dollar2})
        EXPECT_EQ(read.items[item].width, stored.items[item].width);
    EXPECT_EQ(read.name, stored.name);
    EXPECT_EQ(read.cross, stored.cross);
    EXPECT_EQ(read.vertical, stored.vertical);
    EXPECT_EQ(read.chineseDollar, stored.chineseDollar);
    EXPECT_EQ(read.englishMonth, stored.englishMonth);
    EXPECT_EQ(read.addStar, stored.addStar);
    EXPECT_EQ(read.manYear, stored.manYear);
    EXPECT_EQ(read.printer, stored.printer);
    EXPECT_EQ(read.printerName, stored.printerName);
    EXPECT_EQ(read.leftMarginMm, stored.leftMarginMm);
    EXPECT_EQ(read.topMarginMm, stored.topMarginMm);
}

// Saves a design as one Record, commits, and reads it back through a new cursor. It expects
// exactly one row, so a test can call it once per Record type.
template <class Record>
LayoutDesign throughTheDatabase(const LayoutDesign& design) {
    {
        // The buffers hold the texts for the record, so they are declared before it and outlive
        // the insert. The block ends before the reading starts, so the result cannot lean on them.
        korvexBuffer texts;
        korvexWBuffer wideTexts;
        Record record;
        saveToSetup(design, record, texts, wideTexts);
        insertRecord(theDatabase, record);
        theDatabase.commit();
    }
    korvexCursor<Record> rows;
    EXPECT_EQ(rows.selectAll(), 1);
    // The design is taken while the cursor still stands on the row and the transaction is open; it
    // is returned by value after the commit.
    const LayoutDesign read = designOf(*rows.get());
    EXPECT_EQ(rows.get()->dollar1Font.size(), FontRecord::byteSize);
    theDatabase.commit();
    return read;
}

}  // namespace

TEST_F(LayoutDesignTest, LayoutKeepsEveryFieldAndFontByte) {
    const LayoutDesign design = oddDesign();
    expectSameDesign<ChequeHKSetup>(design, throughTheDatabase<ChequeHKSetup>(design));
}

TEST_F(LayoutDesignTest, TemplateKeepsEveryFieldAndTheSecondLinesWidth) {
    // A template's dollar2Width is 16-bit and its year follows it in memory.
    const LayoutDesign design = oddDesign();
    const LayoutDesign read = throughTheDatabase<ChequeHKTemplate>(design);
    expectSameDesign<ChequeHKTemplate>(design, read);
    // The year's place is checked by name because a write wider than 16 bits to dollar2Width would
    // spill into it.
    EXPECT_EQ(read.items[ChequeItem::year].left, design.items[ChequeItem::year].left);
    EXPECT_EQ(read.items[ChequeItem::year].top, design.items[ChequeItem::year].top);
}

TEST_F(LayoutDesignTest, NewLayoutStartsAtTheDesignedPlacesAndNumberOne) {
    const LayoutDesign first = initialDesign();
    EXPECT_EQ(first.items[ChequeItem::payee].left, 80);
    // 377 pixels is 10 cm at 96 pixels per inch: 10 * 96 / 2.54 = 377.95, truncated.
    EXPECT_EQ(first.items[ChequeItem::payee].width, 377);
    EXPECT_EQ(first.items[ChequeItem::year].left, 552);
    EXPECT_EQ(first.cross, "XXXXXX");
    const FontRecord& ming = first.items[ChequeItem::dollar1].font;
    EXPECT_EQ(ming.faceName(), QString::fromUtf8("細明體"));
    // A negative height gives the size of the characters in pixels, as in a Windows font record:
    // -18 is 18-pixel type.
    EXPECT_EQ(ming.height(), -18);
    EXPECT_EQ(first.items[ChequeItem::payee].font.height(), -21);
    EXPECT_EQ(ming.weight(), 400);
    EXPECT_EQ(ming.charset(), FontRecord::big5Charset);
    EXPECT_TRUE(first.items[ChequeItem::payeeOnly].font.underline());
    EXPECT_EQ(first.items[ChequeItem::amount].font.height(), -24);

    LayoutDesign named = first;
    named.name = "A";
    // The returned value is the new layout's position, counted from 0.
    EXPECT_EQ(insertLayout(named).value, 0);
    named.name = "B";
    EXPECT_EQ(insertLayout(named).value, 1);
    korvexCursor<ChequeHKSetup> layouts;
    ASSERT_EQ(layouts.selectAll(), 2);
    // This test sets no cheque number, so the 1 comes from the insertion.
    EXPECT_EQ(layouts.at(1)->chequeNo, 1);
    theDatabase.commit();
}

TEST_F(LayoutDesignTest, UpdateKeepsTheChequeNumber) {
    LayoutDesign design = initialDesign();
    design.name = "HSBC";
    ASSERT_EQ(insertLayout(design).value, 0);
    {
        // Only the cheque number is changed here, through a cursor opened for update. 250 differs
        // from the starting 1, so an update that reset the number would show. The cursor is gone
        // and the change committed before updateLayout runs.
        korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
        layouts.selectAll();
        layouts.get()->chequeNo = 250;
        layouts.update();
        theDatabase.commit();
    }
    design.name = "HSBC 2";
    design.items[ChequeItem::amount].left = 300;
    EXPECT_TRUE(updateLayout(0, design).done());
    // Position 1 is just past the only layout, so the update must report that it was not done.
    EXPECT_FALSE(updateLayout(1, design).done());
    korvexCursor<ChequeHKSetup> layouts;
    layouts.selectAll();
    EXPECT_EQ(std::string(layouts.get()->name), "HSBC 2");
    EXPECT_EQ(layouts.get()->amountLeft, 300);
    EXPECT_EQ(layouts.get()->chequeNo, 250);
    theDatabase.commit();
    EXPECT_EQ(layoutDesignAt(0)->items[ChequeItem::amount].left, 300);
    // A position past the end or below zero gives an empty optional.
    EXPECT_FALSE(layoutDesignAt(1));
    EXPECT_FALSE(layoutDesignAt(-1));
}

TEST(LayoutDesignUnits, TypedCentimetres) {
    struct Case {
        const char16_t* text;
        std::optional<int> px;
    };
    // A centimetre is 96 / 2.54 = 37.795 pixels, and the fraction is cut towards zero, so -1 gives
    // -37 and not -38. The limit applies after the cut: 867 gives 32768, one too many, while -867
    // gives -32768, which still fits. Blanks around a number are accepted; a unit or a decimal
    // comma is not.
    const Case cases[] = {
        {u"2.5", 94},  // 94.49 truncated
        {u"0", 0},
        {u" 1 ", 37},
        {u"-1", -37},
        {u"10", 377},
        {u"abc", {}},
        {u"", {}},
        {u"1,5", {}},
        {u"2.5cm", {}},
        {u"nan", {}},
        // Places and widths are stored in 16 bits.
        {u"866", 32730},
        {u"867", {}},
        {u"-867", -32768},
        {u"-868", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(typedCmToPx(c.text), c.px) << QString::fromUtf16(c.text).toStdString();
}

TEST(LayoutDesignUnits, PrintOffsets) {
    struct Case {
        const char16_t* text;
        std::optional<float> mm;
    };
    // Offsets are in millimetres and may be negative; 1000 itself is accepted and 1000.1 is not.
    // Infinity and 1e400, which overflows a double, are refused like text that is no number.
    const Case cases[] = {
        {u"0", 0.f}, {u"12.5", 12.5f}, {u"-6", -6.f},  {u"1000", 1000.f}, {u"1000.1", {}},
        {u"x", {}},  {u"", {}},        {u"1,000", {}}, {u"inf", {}},      {u"1e400", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(readMarginMm(c.text), c.mm) << QString::fromUtf16(c.text).toStdString();
}

TEST_F(LayoutDesignTest, TemplatesByNameRenamedAndRemoved) {
    for (const char* n : {"HSBC", "BOC", "Hang Seng"}) {
        LayoutDesign design = initialDesign();
        design.name = n;
        ChequeTemplates::insert(design);
    }
    // The order is by character code, so "HSBC" comes before "Hang Seng": capital S sorts before
    // small a.
    EXPECT_EQ(ChequeTemplates::names(), (std::vector<std::string>{"BOC", "HSBC", "Hang Seng"}));
    EXPECT_EQ(ChequeTemplates::designAt(1)->name, "HSBC");
    EXPECT_FALSE(ChequeTemplates::designAt(3));

    // Renamed, it goes to its new place in the order.
    EXPECT_EQ(ChequeTemplates::rename(0, "ZZ").value, 2);
    EXPECT_EQ(ChequeTemplates::names(), (std::vector<std::string>{"HSBC", "Hang Seng", "ZZ"}));
    // Two of one name: the renamed one is found, not the first of that name.
    EXPECT_EQ(ChequeTemplates::rename(0, "ZZ").value, 2);
    // The list is now Hang Seng, ZZ, ZZ. A search by name alone would have answered 1; the renamed
    // template is at 2.
    EXPECT_EQ(ChequeTemplates::designAt(2)->name, "ZZ");
    // A position outside the list gives -1 in place of a new position.
    EXPECT_EQ(ChequeTemplates::rename(5, "X").value, -1);

    EXPECT_TRUE(ChequeTemplates::remove(0).done());
    // Removing position 0 left two templates, so 2 is now past the end.
    EXPECT_FALSE(ChequeTemplates::remove(2).done());
    EXPECT_EQ(ChequeTemplates::names(), (std::vector<std::string>{"ZZ", "ZZ"}));
}

TEST_F(LayoutDesignTest, ChosenFontKeepsTheStoredFaceAndBytes) {
    const FontRecord ming = initialDesign().items[ChequeItem::payee].font;
    FontRecord same = ming;
    // The dialog shows the installed family the stored face is drawn with.
    QFont shown(QFontInfo(ming.toFont()).family());
    // 21 pixels matches the stored height of -21, so the dialog's font differs from the record in
    // nothing but the family name of a possible substitute.
    shown.setPixelSize(21);
    ASSERT_TRUE(applyChosenFont(same, shown));
    // Accepting the dialog unchanged must not replace the stored face with the substitute
    // installed on this machine.
    EXPECT_EQ(bytesOf(same), bytesOf(ming));

    FontRecord bold = ming;
    QFont chosen(QStringLiteral("Noto Serif CJK TC"));
    chosen.setPointSize(12);  // 16 pixels
    chosen.setBold(true);
    chosen.setItalic(true);
    ASSERT_TRUE(applyChosenFont(bold, chosen));
    EXPECT_EQ(bold.faceName(), "Noto Serif CJK TC");
    // 12 points at 96 pixels per inch are 12 * 96 / 72 = 16 pixels, stored as a negative character
    // height.
    EXPECT_EQ(bold.height(), -16);
    EXPECT_EQ(bold.weight(), 700);
    EXPECT_TRUE(bold.italic());
    // A new face leaves the character set as it was.
    EXPECT_EQ(bold.charset(), FontRecord::big5Charset);

    FontRecord refused = ming;
    // The name has 46 characters and cannot fit the face name field. The refusal must come before
    // any byte is changed, so the record is compared whole afterwards.
    ASSERT_FALSE(applyChosenFont(refused, QFont(QStringLiteral("A family name far longer than thirty-one bytes"))));
    EXPECT_EQ(bytesOf(refused), bytesOf(ming));
}

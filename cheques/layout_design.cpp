/*
 * Converts cheque layouts between LayoutDesign and the two record types, supplies the design a new
 * layout starts with, and reads or writes layouts by position. Both record types share the
 * templates save and load, which reach an item's fields through the single table in fieldsOf. The
 * position functions find their row in selectAll order, and the writing ones commit inside
 * attempt. The last functions turn a chosen font or typed text into values a record can hold.
 */
#include "cheques/layout_design.h"

#include "engine/ansi_codec.h"
#include "platform/decimal_number.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/transaction.h"

#include <QFontInfo>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

constexpr uint8_t defaultCharset = 1;
constexpr int32_t normalWeight = 400;

// Writes the bytes at the offsets of a Windows LOGFONT: height at 0, weight at 16, underline at
// 21, character set at 23, then the face name in 8-bit text. Bytes not set here keep FontRecord's
// initial values. The face name must fit in the room after faceNameOffset.
FontRecord fontOf(const char16_t* face, int pixels, uint8_t charset, bool underline = false) {
    FontRecord font;
    const std::string name = AnsiCodec::fromWide(face);
    std::copy(name.begin(), name.end(), font.bytes.begin() + FontRecord::faceNameOffset);
    // In a LOGFONT a negative height means the height of the characters without the internal
    // leading.
    const int32_t height = -pixels;
    for (size_t i = 0; i < 4; i++) {
        // Lowest byte first, whatever the machine's own order: 19 pixels become -19, stored as ED
        // FF FF FF, and weight 400 becomes 90 01 00 00.
        font.bytes[i] = uint8_t(uint32_t(height) >> (8 * i));
        font.bytes[16 + i] = uint8_t(uint32_t(normalWeight) >> (8 * i));
    }
    font.bytes[21] = underline ? 1 : 0;
    font.bytes[23] = charset;
    return font;
}

// Fields of one item in a record (const or not), by reference.
template <class Record>
struct ItemFields {
    // Follows the constness of Record, so load can bind these references to a const record while
    // save gets writable ones.
    template <class T>
    using Field = std::conditional_t<std::is_const_v<Record>, const T, T>;
    Field<int16_t>& left;
    Field<int16_t>& top;
    Field<int32_t>* color;   // null for the second line of words
    Field<FontBytes>* font;  // likewise
};

// The one place that names a record's fields of each item, in the order of
// ChequeItem.
template <class Record>
PerItem<ItemFields<Record>> fieldsOf(Record& r) {
    // The rows carry no item names, so two swapped rows would still compile and would exchange the
    // places of two items.
    return {{{
        {r.payeeOnlyLeft, r.payeeOnlyTop, &r.payeeOnlyColor, &r.payeeOnlyFont},
        {r.payeeLeft, r.payeeTop, &r.payeeColor, &r.payeeFont},
        {r.dollar1Left, r.dollar1Top, &r.dollar1Color, &r.dollar1Font},
        {r.dollar2Left, r.dollar2Top, nullptr, nullptr},
        {r.amountLeft, r.amountTop, &r.amountColor, &r.amountFont},
        {r.dayLeft, r.dayTop, &r.dayColor, &r.dayFont},
        {r.monthLeft, r.monthTop, &r.monthColor, &r.monthFont},
        {r.yearLeft, r.yearTop, &r.yearColor, &r.yearFont},
        {r.bearerLeft, r.bearerTop, &r.bearerColor, &r.bearerFont},
    }}};
}

// Texts go into the caller's arenas and the record only refers to them. Fields not named here keep
// their values, which is what lets updateLayout preserve the cheque number.
template <class Record>
void save(const LayoutDesign& design, Record& r, korvexBuffer& texts, korvexWBuffer& wideTexts) {
    r.name = texts.store(design.name);
    r.cross = texts.store(design.cross);
    r.printerName = wideTexts.store(design.printerName);
    const auto fields = fieldsOf(r);
    for (ChequeItem i : chequeItems) {
        const DesignedItem& item = design.items[i];
        const auto& f = fields[i];
        // Places are narrowed to 16 bits, so they must lie within -32768 to 32767. typedCmToPx
        // keeps typed values in that range; any other source has to do so too.
        f.left = int16_t(item.left);
        f.top = int16_t(item.top);
        if (f.color != nullptr) *f.color = item.color;
        if (f.font != nullptr) item.font.storeInto(*f.font);
    }
    r.payeeWidth = int16_t(design.items[ChequeItem::payee].width);
    r.dollar1Width = design.items[ChequeItem::dollar1].width;
    // The cast takes the field's own type, so the template does not depend on how each record type
    // declares this width.
    r.dollar2Width = decltype(r.dollar2Width)(design.items[ChequeItem::dollar2].width);
    r.vertical = design.vertical;
    r.chineseDollar = design.chineseDollar;
    r.englishMonth = design.englishMonth;
    r.addStar = design.addStar;
    r.manYear = design.manYear;
    // The index is kept in 8 bits, so it must lie within -128 to 127; -1 for no printer fits.
    r.printer = int8_t(design.printer);
    r.leftMargin = design.leftMarginMm;
    r.topMargin = design.topMarginMm;
}

// Reverses save. Missing texts become empty strings, and items that size themselves keep width 0.
template <class Record>
LayoutDesign load(const Record& r) {
    LayoutDesign design;
    design.name = r.name != nullptr ? r.name : "";
    design.cross = r.cross != nullptr ? r.cross : "";
    const auto fields = fieldsOf(r);
    for (ChequeItem i : chequeItems) {
        DesignedItem& item = design.items[i];
        const auto& f = fields[i];
        item.left = f.left;
        item.top = f.top;
        // dollar2 has no font or colour pointer of its own; without this switch to dollar1 the
        // next two lines would dereference null.
        const auto& styled = f.font != nullptr ? f : fields[ChequeItem::dollar1];
        item.color = *styled.color;
        item.font = FontRecord(*styled.font);
    }
    design.items[ChequeItem::payee].width = r.payeeWidth;
    design.items[ChequeItem::dollar1].width = r.dollar1Width;
    design.items[ChequeItem::dollar2].width = r.dollar2Width;
    design.vertical = r.vertical;
    design.chineseDollar = r.chineseDollar;
    design.englishMonth = r.englishMonth;
    design.addStar = r.addStar;
    design.manYear = r.manYear;
    design.printer = r.printer;
    design.printerName = wideText(r.printerName);
    design.leftMarginMm = r.leftMargin;
    design.topMarginMm = r.topMargin;
    return design;
}

}  // namespace

// These are the same three items whose widths save and load carry. An item added here needs a
// width field there, or its width is lost on saving.
bool sizesItself(ChequeItem item) {
    return item != ChequeItem::payee && item != ChequeItem::dollar1 && item != ChequeItem::dollar2;
}

LayoutDesign initialDesign() {
    LayoutDesign design;
    const FontRecord sans = fontOf(u"MS Sans Serif", 19, defaultCharset);
    const FontRecord ming = fontOf(u"細明體", 21, FontRecord::big5Charset);
    // The words of every amount up to 999,999.99 in English fit their two
    // lines in this size (the longest, 373,373.73, takes about 1,050 of the
    // lines' 1,264 pixels), and the lines clear the figures above them.
    const FontRecord words = fontOf(u"細明體", 18, FontRecord::big5Charset);
    struct First {
        int left, top, width;
        FontRecord font;
    };
    // Indexed by ChequeItem in the loop below, so the order must match it. Width 0 goes with the
    // items that size themselves. Colour is not listed and stays windowTextColor.
    const PerItem<First> first = {{{
        {240, 40, 0, fontOf(u"MS Sans Serif", 19, defaultCharset, true)},  // A/C PAYEE ONLY
        {80, 96, 377, ming},                                               // payee
        {80, 176, 640, words},                                             // dollar1
        {80, 216, 640, words},                                             // dollar2
        {488, 128, 0, fontOf(u"MS Sans Serif", 24, defaultCharset)},       // amount
        {472, 48, 0, sans},                                                // day
        {512, 48, 0, sans},                                                // month
        {552, 48, 0, sans},                                                // year
        {496, 96, 0, sans},                                                // bearer
    }}};
    for (ChequeItem i : chequeItems) {
        DesignedItem& item = design.items[i];
        item.left = first[i].left;
        item.top = first[i].top;
        item.width = first[i].width;
        item.font = first[i].font;
    }
    design.cross = "XXXXXX";
    return design;
}

void saveToSetup(const LayoutDesign& design, ChequeHKSetup& layout, korvexBuffer& texts, korvexWBuffer& wideTexts) {
    save(design, layout, texts, wideTexts);
}
void saveToSetup(const LayoutDesign& design, ChequeHKTemplate& layout, korvexBuffer& texts, korvexWBuffer& wideTexts) {
    save(design, layout, texts, wideTexts);
}
LayoutDesign designOf(const ChequeHKSetup& layout) { return load(layout); }
LayoutDesign designOf(const ChequeHKTemplate& layout) { return load(layout); }

std::optional<LayoutDesign> layoutDesignAt(int position) {
    ReadScope reading;
    korvexCursor<ChequeHKSetup> layouts;
    layouts.selectAll();
    const ChequeHKSetup* row = position >= 0 ? layouts.at(uint32_t(position)) : nullptr;
    // Covers a negative position as well as one past the last row.
    if (row == nullptr) return std::nullopt;
    return designOf(*row);
}

Result<int> insertLayout(const LayoutDesign& design) {
    Result<int> inserted{{}, -1};
    inserted.outcome = attempt([&] {
        WriteScope writing;
        korvexBuffer texts;
        korvexWBuffer wideTexts;
        ChequeHKSetup row;
        saveToSetup(design, row, texts, wideTexts);
        // save leaves the cheque number alone for the sake of updates, so a new row has to get its
        // first number here.
        row.chequeNo = 1;
        const dbReference<ChequeHKSetup> added = insertRecord(theDatabase, row);
        korvexCursor<ChequeHKSetup> layouts;
        // Selected after the insert so that the new row is included. It is then found by
        // reference, which does not assume that it comes last.
        layouts.selectAll();
        const int position = layouts.find(added) != nullptr ? layouts.position() : -1;
        writing.commit();
        // Set after the commit, so a failed insert does not report a position.
        inserted.value = position;
        return Outcome();
    });
    return inserted;
}

Outcome updateLayout(int position, const LayoutDesign& design) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
        layouts.selectAll();
        ChequeHKSetup* row = position >= 0 ? layouts.at(uint32_t(position)) : nullptr;
        if (row == nullptr) return Outcome::refused(std::string());
        korvexBuffer texts;
        korvexWBuffer wideTexts;
        // Fills the cursor's own row, which update() then writes; the two arenas must live until
        // that call is done.
        saveToSetup(design, *row, texts, wideTexts);
        layouts.update();
        writing.commit();
        return Outcome();
    });
}

bool applyChosenFont(FontRecord& font, const QFont& chosen) {
    QFont stored = chosen;
    // When the stored face is not installed, Qt draws a substitute. If the user changes only the
    // size, the chosen family is that substitute, and without this line its name would replace the
    // stored one.
    if (chosen.family() == QFontInfo(font.toFont()).family()) stored.setFamily(font.faceName());
    return font.update(stored);
}

// U+E080 lies in Unicode's private use area, so it is written as an escape.
std::u16string hongKongDollarSample() { return u"壹佰貳拾\uE080圓"; }

std::optional<int> typedCmToPx(std::u16string_view text) {
    const std::optional<double> cm = readDecimalNumber(text);
    if (!cm) return std::nullopt;
    const double px = std::trunc(*cm * pixelsPerCm);
    // Compared while still a double, because converting a value outside int's range is undefined.
    // 866 cm gives 32730 and passes; 867 cm gives 32768 and is refused.
    if (px < std::numeric_limits<int16_t>::min() || px > std::numeric_limits<int16_t>::max()) return std::nullopt;
    return int(px);
}

std::optional<float> readMarginMm(std::u16string_view text) {
    const std::optional<double> mm = readDecimalNumber(text);
    // The limit itself is accepted: 1000 and -1000 pass, 1000.5 does not.
    if (!mm || std::fabs(*mm) > maxMarginMm) return std::nullopt;
    return float(*mm);
}

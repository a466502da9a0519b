// The design of a cheque layout as the layout designer holds it: the nine
// printed items (place, width, stored font record and colour), the layout's
// name and crossing text, and its printing options; how it is written into
// and read from a layout (ChequeHKSetup) or template (ChequeHKTemplate)
// record, and the designer's unit conversions and checks.
//
// Fonts and colours are kept as their stored values (FontRecord bytes,
// 0x00BBGGRR or system colour): a design read from a record and written back
// unchanged gives the record's bytes again.
//
// Units: places and widths are panel pixels (96 per inch, 37.7952756 to the
// centimetre); margins are millimetres.
//
// Plain data and functions; the record functions read and write inside the
// GUI thread's transaction and end it only where they say so.
#pragma once

#include "cheques/cheque_item.h"
#include "store/cheque_layout.h"
#include "store/font_record.h"
#include "store/outcome.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class korvexBuffer;
class korvexWBuffer;

// The system colour "window text" (index 8), the colour labels start with.
inline constexpr int32_t windowTextColor = int32_t(0xFF000008u);

// Only the payee and the two lines of words have a width of their own; the
// other items are as wide as their text.
bool sizesItself(ChequeItem item);

struct DesignedItem {
    int left = 0;
    int top = 0;
    int width = 0;  // for the items that do not size themselves
    FontRecord font;
    int32_t color = windowTextColor;
};

struct LayoutDesign {
    PerItem<DesignedItem> items;
    std::string name;   // Big5
    std::string cross;  // Big5; printed at the bearer item
    bool vertical = false;
    bool chineseDollar = true;
    bool englishMonth = false;
    bool addStar = false;
    bool manYear = false;
    int printer = -1;            // index in the printer list when saved; -1 none
    std::u16string printerName;  // the printer it prints on; empty: none
    float leftMarginMm = 0;
    float topMarginMm = 0;
};

// The design of a new layout: the items at their first places and fonts, the
// crossing text "XXXXXX", offsets 0. Its two lines of words hold the English
// words of every amount up to 999,999.99 in their font.
LayoutDesign initialDesign();

// Window to record. Texts are stored into `texts` and `wideTexts`, which must
// live until the record is written; chequeNo is not touched. The second line
// of words keeps only its place and width: it prints with the first line's
// font and colour.
void saveToSetup(const LayoutDesign& design, ChequeHKSetup& layout, korvexBuffer& texts, korvexWBuffer& wideTexts);
void saveToSetup(const LayoutDesign& design, ChequeHKTemplate& layout, korvexBuffer& texts, korvexWBuffer& wideTexts);
// Record to window; the second line of words takes dollar1's font and colour.
LayoutDesign designOf(const ChequeHKSetup& layout);
LayoutDesign designOf(const ChequeHKTemplate& layout);

// Makes the font record describe a font chosen in the font dialog (which
// shows installed families and point sizes): a family that is the one the
// stored face name is drawn with keeps the stored name, and fields the choice
// does not change keep their bytes. False, and nothing changed, when the
// chosen family cannot be stored.
bool applyChosenFont(FontRecord& font, const QFont& chosen);

// Layouts (ChequeHKSetup rows) by position in table order, as the cheque
// print window lists them; each call in a scope of its own.
// The design of the layout at a position; nothing when there is none.
std::optional<LayoutDesign> layoutDesignAt(int position);
// Stores the design as a new layout numbering its cheques from 1 and
// commits; the new layout's position.
Result<int> insertLayout(const LayoutDesign& design);
// Writes the design into the layout at a position, keeping its cheque
// number, and commits; refused without a message when there is none.
Outcome updateLayout(int position, const LayoutDesign& design);

// The samples that make the canvas look like a filled cheque.
// The Hong Kong sample for the first line of words: 壹佰貳拾, the Hong Kong
// three (U+E080), 圓.
std::u16string hongKongDollarSample();
inline constexpr char16_t chineseCentsSample[] = u"肆角伍仙正";
inline constexpr char16_t englishDollarSample[] = u"ONE HUNDRED TWENTY THREE";
inline constexpr char16_t englishCentsSample[] = u"AND CENTS FORTY FIVE  ONLY";
// What the caption file gives for the Hong Kong sample when it maps the Hong
// Kong numerals to the Taiwan ones.
inline constexpr char16_t taiwanDollarSample[] = u"壹佰貳拾參圓";

inline constexpr double pixelsPerCm = 37.7952756;
// Typed centimetres to pixels, truncated towards zero (2.5 gives 94); nothing
// when the text does not read as a number or the pixels would not fit 16
// bits.
std::optional<int> typedCmToPx(std::u16string_view text);

// The largest print offset accepted, either way (a metre: more is no cheque).
inline constexpr double maxMarginMm = 1000;
// A print offset typed in millimetres; nothing when it does not read as a
// number or lies beyond maxMarginMm.
std::optional<float> readMarginMm(std::u16string_view text);

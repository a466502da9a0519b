// Cheque layouts (ChequeHKSetup) and saved layout templates
// (ChequeHKTemplate): where and how each printed item of one bank's cheque
// form goes, and the form's printing options.
//
// Units: positions and widths are pixels of the on-screen cheque panel (96 to
// the inch); leftMargin and topMargin are millimetres. Colours are 0x00BBGGRR
// (a high byte 0xFF names a system colour). A font is a 60-byte font record
// (font_record.h) kept as a byte array; the colour is separate.
//
// The two tables have the same 49 fields with the same names and declared
// order; only a template's dollar2Width is 16-bit, so in memory its yearLeft
// and yearTop follow it directly. The second line of words is printed with
// dollar1Font and dollar1Color.
//
// The layout's printer is its name (printerName, declared last: files made
// before it hold 48 fields and are converted when opened); `printer` still
// holds the printer's place in the list as it was when the layout was saved,
// which files rely on, but it chooses nothing.
//
// A record built in memory has its eight font arrays empty and owning
// nothing; destroying it frees the blocks they own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/table_descriptor.h"

using FontBytes = dbArray<signed char>;

template <class Dollar2Width>
struct ChequeLayoutFields {
    const char* name = nullptr;
    int16_t payeeOnlyLeft = 0, payeeOnlyTop = 0;  // "A/C PAYEE ONLY"
    int32_t payeeOnlyColor = 0;
    FontBytes payeeOnlyFont;
    int16_t payeeLeft = 0, payeeTop = 0;
    int16_t payeeWidth = 0;
    int32_t payeeColor = 0;
    FontBytes payeeFont;
    int16_t amountLeft = 0, amountTop = 0;  // the amount in figures
    int32_t amountColor = 0;
    FontBytes amountFont;
    int16_t dollar1Left = 0, dollar1Top = 0;  // first line of the amount in words
    int32_t dollar1Color = 0;
    int32_t dollar1Width = 0;  // the words wrap at this width
    FontBytes dollar1Font;
    int16_t dollar2Left = 0, dollar2Top = 0;
    Dollar2Width dollar2Width = 0;
    int16_t yearLeft = 0, yearTop = 0;
    int32_t yearColor = 0;
    FontBytes yearFont;
    int16_t bearerLeft = 0, bearerTop = 0;  // prints the crossing text `cross`
    int32_t bearerColor = 0;
    FontBytes bearerFont;
    int16_t monthLeft = 0, monthTop = 0;
    int32_t monthColor = 0;
    FontBytes monthFont;
    int16_t dayLeft = 0, dayTop = 0;
    int32_t dayColor = 0;
    FontBytes dayFont;
    bool vertical = false;       // fed vertically: the printed page is turned
    bool chineseDollar = false;  // words in Chinese financial numerals, else English
    bool englishMonth = false;   // "Jan" ... "Dec", else the month number
    int32_t chequeNo = 0;        // the next cheque's number (unused in a template)
    int8_t printer = 0;          // index in the printer list when saved
    float leftMargin = 0;        // mm
    float topMargin = 0;         // mm
    const char* cross = nullptr;
    bool addStar = false;                   // stars around the amount in figures
    bool manYear = false;                   // ROC year (year - 1911) and the Taiwan numeral set
    const char16_t* printerName = nullptr;  // the printer the layout prints on; null: none

    static dbFieldDescriptor* describeComponents(size_t base);
};

struct ChequeHKSetup : ChequeLayoutFields<int32_t> {
    static dbTableDescriptor dbDescriptor;
};

struct ChequeHKTemplate : ChequeLayoutFields<int16_t> {
    static dbTableDescriptor dbDescriptor;
};

dbFieldDescriptor* describeChequeHKSetup();
dbFieldDescriptor* describeChequeHKTemplate();

extern template struct ChequeLayoutFields<int32_t>;
extern template struct ChequeLayoutFields<int16_t>;

// A cheque layout as the cheque print window shows it: where each of the nine
// printed items goes on the on-screen cheque (panel pixels, 96 per inch), in
// which font and colour, and the layout's printing options. Made from a stored
// layout record; the window puts it onto its labels.
#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

// The printed items in the order the panel holds its labels.
enum ChequeItem : int {
    payeeOnlyItem,
    payeeItem,
    dollar1Item,
    dollar2Item,
    amountItem,
    dayItem,
    monthItem,
    yearItem,
    bearerItem,
};
inline constexpr int chequeItemCount = 9;

// The cheque form the places are on, in panel pixels: no printed text may
// leave it.
inline constexpr QSize chequeFormPx(760, 340);

struct ChequeItemPlace {
    int left = 0;
    int top = 0;
    QFont font;
    QColor color = Qt::black;
};

struct ChequeLayoutView {
    std::array<ChequeItemPlace, chequeItemCount> items;
    int payeeWidth = 0;
    int dollar1Width = 0;  // both lines of words are this wide
    bool vertical = false;
    bool chineseDollar = true;
    bool englishMonth = false;
    bool addStar = false;
    bool manYear = false;
    QString printerName;  // the printer it prints on; empty: none
    double leftMarginMm = 0;
    double topMarginMm = 0;
    int32_t chequeNo = 1;
    std::string cross;  // printed at the bearer item
};

struct ChequeHKSetup;

// The view of a stored layout: places, widths, fonts (from the stored font
// records) and colours, and the options. The second line of words takes the
// first line's font and colour.
ChequeLayoutView layoutView(const ChequeHKSetup& layout);

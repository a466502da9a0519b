// A cheque layout as the cheque print window shows it: where each of the nine
// printed items goes on the on-screen cheque (panel pixels, 96 per inch), in
// which font and colour, and the layout's printing options. Made from a
// layout's design (layout_design.h), which alone reads the stored record; the
// window puts it onto its labels.
#pragma once

#include "cheques/cheque_item.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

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
    PerItem<ChequeItemPlace> items;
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
struct LayoutDesign;

// The view of a design: places, widths, fonts (from the font records) and
// colours, and the options; the cheque number stays 1. The second line of
// words takes the first line's font and colour.
ChequeLayoutView layoutView(const LayoutDesign& design);
// The view of a stored layout: that of its design, with its cheque number.
ChequeLayoutView layoutView(const ChequeHKSetup& layout);

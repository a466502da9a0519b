// The printed page of one cheque: one text for each visible item of the
// on-screen cheque at its place plus the layout's print offsets, and the line
// that closes the crossing words from above. Places are report pixels (96 per
// inch) from the page's top left corner; offsets are millimetres and move by
// whole report pixels (truncated: 12.5 mm is 47 pixels, 6 mm is 22).
//
// The page is plain data; the window turns it into a report of the report
// layer, which prints it.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

inline constexpr double reportPixelsPerMm = 3.77952756;

// Millimetres to whole report pixels, truncated towards zero.
int offsetPx(double mm);

// One item of the on-screen cheque as the window holds it.
struct ChequeItemSnapshot {
    QString caption;
    QFont font;
    QColor color;
    QRect geometry;  // panel pixels
    bool visible = true;
};

struct ChequePageText {
    QString text;
    QFont font;
    QColor color;
    QRect rect;  // report pixels; grows to the right to fit the text
};

// A horizontal line of `width` report pixels from `from`.
struct ChequePageLine {
    QPoint from;
    int width = 0;
};

struct ChequePage {
    bool landscape = false;
    std::vector<ChequePageText> texts;
    std::optional<ChequePageLine> line;
};

// The page for the items in panel order; `crossing` is the index of the A/C
// PAYEE ONLY item, whose line is drawn along its top edge when it is visible.
// Hidden items print nothing; a text is five pixels taller than its item.
ChequePage chequePage(const std::vector<ChequeItemSnapshot>& items, int crossing, double leftMarginMm,
                      double topMarginMm, bool landscape);

// The first character of the page's texts that no font of this machine can
// draw (a Big5 user-defined character without a font made for it): printed,
// it would be left out without a trace. Nothing when every one can be drawn.
// Needs the application object (the font database).
std::optional<char32_t> undrawableCharacter(const ChequePage& page);

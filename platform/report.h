// Report: the page model through which lists and cheques are printed. A report
// is one A4 page template that is laid out into printed pages (layout()); the
// pages are painted by one routine (report_painter.h) for the printer, the
// preview, PDF and images alike, so what is previewed is what prints.
//
// Units: report pixels, 96 per inch (reportPxPerMm per millimetre). Every place
// in the template and in a laid-out page is measured from the top left corner
// of the page's printable area, i.e. inside the margins.
//
// The template holds
//  - objects placed directly on the page (pageObjects): texts, pictures and
//    lines, printed at their places on every page;
//  - optionally the title band (title lines, printed once at the top of the
//    first page) and the table made from a grid, which flows below it across
//    as many pages as it needs, the title rows repeated at the top of each,
//    and closing lines (a list's count and total) right under its last row;
//  - the footer band, which keeps its height free at the bottom of every page
//    and prints footerText there when it has one.
//
// Plain data apart from fonts and images; no widgets. GUI thread only (fonts
// are measured).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

inline constexpr double reportPxPerMm = 96.0 / 25.4;  // 3.77952756

// A4 in millimetres, and the page's default margins.
inline constexpr double a4WidthMm = 210;
inline constexpr double a4HeightMm = 297;
inline constexpr double defaultMarginMm = 10;

// Text in a rectangle: no word wrap, several lines where the text has '\n'.
// The font is sized in report pixels (reportFont).
struct ReportText {
    QRectF rectPx;
    QString text;
    QFont font;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    bool bold = false;  // added to the font when painted
};

// One stroke of a drawn picture, in the picture's own pixels. Rectangles and
// ellipses span the two corners in points, the right and bottom edges
// excluded (as the controls' drawing on a bitmap does); a line or polyline
// joins its points; a text starts with its top left corner at points[0] and is
// drawn on an opaque white background.
struct DrawingStroke {
    enum Kind { Rectangle, Ellipse, Line, Polyline, Text };
    Kind kind = Line;
    QPolygonF points;
    QPen pen = QPen(Qt::black, 1);
    QBrush brush = Qt::NoBrush;
    QFont font;
    QString text;
};

// A picture: an image (stretched over the rectangle or drawn at its top left
// corner at its own size) and/or strokes drawn in the rectangle's pixels;
// nothing is painted outside the rectangle.
struct ReportPicture {
    QRectF rectPx;
    QImage image;
    bool stretch = false;
    std::vector<DrawingStroke> strokes;
};

struct ReportLine {
    QPointF fromPx;
    QPointF toPx;
    QColor color = Qt::black;
    double widthPx = 1;
};

// A cell of the table: framed, its text (one or more lines) inset by
// Report::cellPaddingPx and vertically centred. A line wider than the inset
// ends in "…" inside it: a text is never cut without a mark.
struct ReportCell {
    QRectF rectPx;
    QString text;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool bold = false;
};

using ReportObject = std::variant<ReportText, ReportPicture, ReportLine, ReportCell>;

// The table made from a grid: cell for cell, rows[0] the title row.
struct ReportTable {
    std::vector<std::vector<QString>> rows;  // [row][column]
    std::vector<double> widthsPx;            // per column; 0 leaves the column out
    int fixedRows = 1;                       // title rows: bold, repeated on every page
    std::vector<bool> rightAligned;          // per column; a column not listed is left-aligned

    // Makes each column as wide as its widest text in the cell font (bold for
    // title rows) plus the cells' padding.
    void fitColumnWidths();
};

// One printed page: what layout() makes and the painter paints.
struct ReportPage {
    QSizeF paperPx;    // the whole sheet, in the page's orientation
    QPointF originPx;  // top left corner of the printable area on the sheet
    std::vector<ReportObject> objects;
};

class Report {
public:
    // Geometry of the band design, in report pixels.
    static constexpr double titleBandHeightPx = 45.35436;
    static constexpr double titleTextTopPx = 11.33859;
    static constexpr double titleTextWidthPx = 646.29963;
    static constexpr double titleTextHeightPx = 22.67718;
    static constexpr double headerLineHeightPx = 20;
    static constexpr double footerBandHeightPx = 22.67718;
    static constexpr double cellPaddingPx = 2;

    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double marginMm = defaultMarginMm;

    std::vector<ReportObject> pageObjects;

    // The title band: when set, its first line is printed as the title (bold
    // 19-pixel text centred on the band); further lines that are not empty
    // follow below it in the table's font.
    std::optional<QStringList> titleLines;
    std::optional<ReportTable> table;
    // Printed once under the table's last row (a new page when the last has
    // no room), one line each in the cell font, right-aligned to the table's
    // right edge. Nothing without a table.
    QStringList closingLines;
    // Printed right-aligned in the footer band of every page; "[Page#]" in it
    // becomes the page's number (from 1). Empty: the band stays empty.
    QString footerText;

    QSizeF paperSizePx() const;
    QRectF printableRectPx() const;  // in sheet coordinates
    // Height of a table row of one line; a row whose texts have several lines
    // is as much higher as its extra lines need.
    double tableRowHeightPx() const;
    // The printed pages; always at least one.
    std::vector<ReportPage> layout() const;

    // Appends a text object; with autoWidth its width becomes that of its
    // widest line (its left edge stays).
    ReportText& addText(const QRectF& rectPx, const QString& text, const QFont& font,
                        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, bool autoWidth = false);

private:
    double titleBandHeight() const;
    void layoutTitle(ReportPage& page) const;
    void layoutTable(std::vector<ReportPage>& pages, double top) const;
    void layoutFooters(std::vector<ReportPage>& pages) const;
};

// The font of a report text: the same face, sized in report pixels, without
// shaping where the text needs none (so that a PDF's digits stay text).
QFont reportFont(const QFont& font);
// The font of the title band and of table cells.
QFont reportTitleFont();
QFont reportCellFont();

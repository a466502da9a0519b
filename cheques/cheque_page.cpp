#include "cheques/cheque_page.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace {

constexpr int reportPixelsPerInch = 96;
// A text object is this much taller than the item it prints.
constexpr int textExtraHeightPx = 5;

}  // namespace

int offsetPx(double mm) { return static_cast<int>(std::trunc(mm * reportPixelsPerMm)); }

ChequePage chequePage(const std::vector<ChequeItemSnapshot>& items, int crossing, double leftMarginMm,
                      double topMarginMm, bool landscape) {
    const QPoint offset(offsetPx(leftMarginMm), offsetPx(topMarginMm));
    ChequePage page;
    page.landscape = landscape;
    for (const ChequeItemSnapshot& item : items) {
        if (!item.visible) continue;
        const QRect& g = item.geometry;
        page.texts.push_back({item.caption, item.font, item.color,
                              QRect(g.topLeft() + offset, QSize(g.width(), g.height() + textExtraHeightPx))});
    }
    if (crossing >= 0 && crossing < int(items.size()) && items[crossing].visible)
        page.line = ChequePageLine{items[crossing].geometry.topLeft() + offset, items[crossing].geometry.width()};
    return page;
}

void paintChequePage(QPainter& painter, const ChequePage& page) {
    painter.save();
    const qreal scale = qreal(painter.device()->logicalDpiX()) / reportPixelsPerInch;
    painter.scale(scale, scale);
    for (const ChequePageText& text : page.texts) {
        if (text.text.isEmpty()) continue;
        // Sizes are report pixels: a size in points would be converted at
        // the device's resolution and then scaled a second time.
        QFont font = text.font;
        if (font.pixelSize() <= 0) font.setPixelSize(qRound(font.pointSizeF() * reportPixelsPerInch / 72.0));
        painter.setFont(font);
        painter.setPen(text.color);
        // Automatic width: the text is never cut at the item's right edge.
        const QRect room(text.rect.topLeft(), QSize(std::max(text.rect.width(), 10000), text.rect.height()));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.text);
    }
    if (page.line) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(page.line->from, page.line->from + QPoint(page.line->width, 0));
    }
    painter.restore();
}

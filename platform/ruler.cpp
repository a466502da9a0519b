/*
 * Paints a ruler strip with millimetre ticks and centimetre numbers, and the plain square in the
 * same face colour for the corners. One loop serves all four edges: it works with a length along
 * the ruler and a depth across it, and only the drawing calls swap x and y.
 */
#include "platform/ruler.h"

#include <QPainter>

namespace {

constexpr double pixelsPerMm = 3.77952756;
const QColor rulerFace(240, 240, 240);

}  // namespace

TRsRuler::TRsRuler(Edge edge, QWidget* parent) : QWidget(parent), edge_(edge) {}

void TRsRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), rulerFace);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);

    const bool horizontal = edge_ == Top || edge_ == Bottom;
    const int length = horizontal ? width() : height();
    const int depth = horizontal ? height() : width();
    // Ticks grow from the edge that faces the panel.
    const bool fromFar = edge_ == Top || edge_ == Left;
    for (int mm = 0; mm * pixelsPerMm < length; ++mm) {
        // Computed from mm each time, so rounding never adds up: 10 mm falls on pixel 37, 20 mm on
        // 75.
        const int at = int(mm * pixelsPerMm);
        // With a depth of 20 the ticks are 10, 6 and 4 pixels long.
        const int tick = mm % 10 == 0 ? depth / 2 : mm % 5 == 0 ? depth / 3 : depth / 5;
        const int from = fromFar ? depth - tick : 0;
        const int to = fromFar ? depth : tick;
        if (horizontal)
            painter.drawLine(at, from, at, to);
        else
            painter.drawLine(from, at, to, at);
        if (mm % 10 == 0 && mm > 0) {
            const QString number = QString::number(mm / 10);
            // The number goes in the half of the depth that the longest tick leaves free.
            const int textAt = fromFar ? 1 : depth / 2;
            if (horizontal)
                painter.drawText(QRect(at + 2, textAt, 20, depth / 2), Qt::AlignLeft | Qt::AlignTop, number);
            else
                painter.drawText(QRect(textAt, at + 1, depth / 2 + 2, 12), Qt::AlignLeft | Qt::AlignTop, number);
        }
    }
}

void TRsRulerCorner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), rulerFace);
}

/*
 * Stores a figure's kind, pen and brush, repaints on each change, and draws the figure to fit the
 * widget.
 */
#include "widgets/shape.h"

#include <QPainter>

#include <algorithm>

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::setKind(Kind kind) {
    kind_ = kind;
    update();
}

void Shape::setPen(const QPen& pen) {
    pen_ = pen;
    update();
}

void Shape::setBrush(const QBrush& brush) {
    brush_ = brush;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(pen_);
    p.setBrush(brush_);
    // Half a pixel in on each side keeps a 1-pixel outline inside the widget: 100 x 40 gives 99 x
    // 39, and a square there has side 39, centred.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (kind_ == Square || kind_ == RoundSquare || kind_ == Circle) {
        const double side = std::min(r.width(), r.height());
        r = QRectF(r.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    }
    switch (kind_) {
        case Rectangle:
        case Square: p.drawRect(r); break;
        case RoundRect:
        case RoundSquare: p.drawRoundedRect(r, 4, 4); break;
        case Ellipse:
        case Circle: p.drawEllipse(r); break;
    }
}

/*
 * Draws centimetre rulers round a panel and moves a hairline along them. framePanel creates four
 * rulers and four corner squares as children of the window and places them against the panel's
 * edges. A ruler's hairline is set directly or by an event filter on a watched widget; either way
 * setHairLine stores the pixel and asks for a repaint. paintEvent then redraws the whole ruler:
 * face, ticks, numbers and, last, the hairline on top.
 */
#include "widgets/ruler.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr double pixelsPerMm = 3.77952756;
const QColor rulerFace(240, 240, 240);

}  // namespace

TRsRuler::TRsRuler(Edge edge, QWidget* parent) : QWidget(parent), edge_(edge) {}

// Ten millimetres to the unit: 96 pixels give 96 / 37.795, about 2.54.
double TRsRuler::pixelToUnit(int px) { return px / (10 * pixelsPerMm); }

void TRsRuler::setHairLine(int px) {
    // Mouse moves along the other axis leave the value unchanged and so cost no repaint.
    if (px == hairLine_) return;
    hairLine_ = px;
    update();
}

void TRsRuler::setHairLineStyle(HairLineStyle style) {
    style_ = style;
    update();
}

void TRsRuler::followMouseOver(QWidget* area) {
    area_ = area;
    // Without tracking, Qt reports mouse moves only while a button is held down.
    area->setMouseTracking(true);
    // The last area given is the one followed, as eventFilter compares with area_. The area must
    // not be null.
    area->installEventFilter(this);
}

bool TRsRuler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::MouseMove) {
        // Goes through screen coordinates because the area and the ruler are different widgets
        // with different origins.
        const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        setHairLine(edge_ == Top || edge_ == Bottom ? at.x() : at.y());
    } else if (watched == area_ && event->type() == QEvent::Leave) {
        setHairLine(-1);
    }
    // The event is passed on, so the area still handles its own mouse input.
    return QWidget::eventFilter(watched, event);
}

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
        // Computed afresh from mm each time, so rounding does not add up: 10 mm falls on pixel 37
        // and 100 mm on 377.
        const int at = int(mm * pixelsPerMm);
        // With a depth of 20 the ticks are 10, 6 and 4 pixels long for whole centimetres, halves
        // and millimetres.
        const int tick = mm % 10 == 0 ? depth / 2 : mm % 5 == 0 ? depth / 3 : depth / 5;
        const int from = fromFar ? depth - tick : 0;
        const int to = fromFar ? depth : tick;
        if (horizontal)
            painter.drawLine(at, from, at, to);
        else
            painter.drawLine(from, at, to, at);
        if (mm % 10 == 0 && mm > 0) {
            const QString number = QString::number(mm / 10);
            // A number that would run past the ruler's end is left out, not cut.
            const int extent = horizontal ? painter.fontMetrics().horizontalAdvance(number) + 2 : 13;
            // Leaves out the number alone, as its tick is already drawn. On a vertical ruler 120
            // long, the 3 would start at 113 and need 13 pixels, so it is dropped.
            if (at + extent > length) continue;
            // Puts the number in the half that the long ticks leave free.
            const int textAt = fromFar ? 1 : depth / 2;
            if (horizontal)
                painter.drawText(QRect(at + 2, textAt, 20, depth / 2), Qt::AlignLeft | Qt::AlignTop, number);
            else
                painter.drawText(QRect(textAt, at + 1, depth / 2 + 2, 12), Qt::AlignLeft | Qt::AlignTop, number);
        }
    }
    // Covers the hidden value -1 and mouse positions beyond the ruler's end.
    if (hairLine_ < 0 || hairLine_ >= length) return;
    const QRect across = horizontal ? QRect(hairLine_, 0, 1, depth) : QRect(0, hairLine_, depth, 1);
    if (style_ == RectangleHairLine) {
        // A band three pixels wide, inverting what is under it.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // XOR with white inverts each channel, so the face's 240 becomes 15. A hairline at 50
        // covers pixels 49 to 51.
        painter.fillRect(horizontal ? across.adjusted(-1, 0, 1, 0) : across.adjusted(0, -1, 0, 1), Qt::white);
    } else {
        painter.fillRect(across, Qt::black);
    }
}

void TRsRulerCorner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), rulerFace);
}

// QRect's right() and bottom() are the last pixels inside, hence the + 1. A panel at (20, 20)
// sized 300 by 200 with depth 20 has its right ruler at x 320 and its bottom ruler at y 220. Call
// this before the window is shown, since Qt does not show children added to a visible parent by
// itself.
PanelRulers framePanel(QWidget* window, const QRect& r, int depth) {
    PanelRulers rulers{};
    const QRect corners[4] = {{r.left() - depth, r.top() - depth, depth, depth},
                              {r.right() + 1, r.top() - depth, depth, depth},
                              {r.left() - depth, r.bottom() + 1, depth, depth},
                              {r.right() + 1, r.bottom() + 1, depth, depth}};
    for (int i = 0; i < 4; ++i) {
        rulers.corners[i] = new TRsRulerCorner(window);
        rulers.corners[i]->setObjectName(QStringLiteral("RsRulerCorner%1").arg(i + 1));
        rulers.corners[i]->setGeometry(corners[i]);
    }
    const auto ruler = [&](TRsRuler::Edge edge, int number, const QRect& place) {
        auto* made = new TRsRuler(edge, window);
        made->setObjectName(QStringLiteral("RsRuler%1").arg(number));
        made->setGeometry(place);
        return made;
    };
    // Each ruler is exactly as long as the panel's side, so its pixel 0 lines up with the panel's
    // first pixel.
    rulers.top = ruler(TRsRuler::Top, 1, {r.left(), r.top() - depth, r.width(), depth});
    rulers.bottom = ruler(TRsRuler::Bottom, 2, {r.left(), r.bottom() + 1, r.width(), depth});
    rulers.left = ruler(TRsRuler::Left, 3, {r.left() - depth, r.top(), depth, r.height()});
    rulers.right = ruler(TRsRuler::Right, 4, {r.right() + 1, r.top(), depth, r.height()});
    return rulers;
}

/*
 * Paints a caption over two nested one-pixel bevels in the palette's colours; the setters store
 * their values and schedule the repaint that shows them.
 */
#include "widgets/panel.h"

#include <QPainter>

Panel::Panel(QWidget* parent) : QFrame(parent) {}

void Panel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void Panel::setBevels(Bevel outer, Bevel inner) {
    outer_ = outer;
    inner_ = inner;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    auto bevel = [&](Bevel b, const QRect& r) {
        if (b == BevelNone) return;
        const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
        // A raised edge is light at the top left; a lowered one swaps the two colours.
        const QColor& topLeft = b == BevelRaised ? light : dark;
        const QColor& bottomRight = b == BevelRaised ? dark : light;
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so the bottom left and top right corner pixels take this colour.
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(outer_, rect());
    // One pixel further in, even when there is no outer bevel.
    bevel(inner_, rect().adjusted(1, 1, -1, -1));
    if (!caption_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, caption_);
    }
}

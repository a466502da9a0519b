/*
 * Repaints the holder when the application's focus enters or leaves the framed widget, and draws
 * the frame in the margin its layout keeps free.
 */
#include "widgets/focus_frame.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

void paintFocusFrame(QPainter& painter, const QRect& area) {
    painter.setPen(QPen(focusFrameColor, focusFramePx));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so the rectangle is drawn half a pen inside: 1 pixel in, the
    // 2-pixel line covers pixels 0 and 1.
    constexpr qreal half = focusFramePx / 2.0;
    painter.drawRect(QRectF(area).adjusted(half, half, -half, -half));
}

FocusFrame::FocusFrame(QWidget* framed, QWidget* parent) : QWidget(parent), framed_(framed) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(focusFramePx, focusFramePx, focusFramePx, focusFramePx);
    layout->addWidget(framed_);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if (holds(from) || holds(to)) update();
    });
}

bool FocusFrame::holds(const QWidget* widget) const {
    return widget != nullptr && (widget == framed_ || framed_->isAncestorOf(widget));
}

void FocusFrame::paintEvent(QPaintEvent*) {
    if (!holds(QApplication::focusWidget())) return;
    QPainter painter(this);
    paintFocusFrame(painter, rect());
}

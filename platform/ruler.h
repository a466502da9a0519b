// Rulers in centimetres that frame a design panel on its four sides, and the
// squares where two rulers meet. A ruler draws a tick every millimetre (longer
// at half and whole centimetres) and the number of each centimetre, counted
// from its own origin, at 37.7952756 pixels to the centimetre (96 per inch).
//
// GUI thread only.
#pragma once

#include <QWidget>

class TRsRuler : public QWidget {
    Q_OBJECT
public:
    enum Edge { Top, Bottom, Left, Right };  // the side of the panel it stands on
    TRsRuler(Edge edge, QWidget* parent);

    Edge edge() const { return edge_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Edge edge_;
};

class TRsRulerCorner : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

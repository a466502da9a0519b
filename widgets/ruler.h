// Rulers in centimetres that frame a design panel on its four sides, and the
// squares where two rulers meet. A ruler draws a tick every millimetre (longer
// at half and whole centimetres) and the number of each centimetre, counted
// from its own origin (its left or top end, which stands at the panel's edge),
// at 37.7952756 pixels to the centimetre (96 per inch).
//
// The hairline marks one place across the ruler: set by the window (the
// selected item's edge), or following the mouse over the panel the ruler
// frames. It is drawn as a line, or as a small inverted band.
//
// GUI thread only.
#pragma once

#include <QWidget>

class TRsRuler : public QWidget {
    Q_OBJECT
public:
    enum Edge { Top, Bottom, Left, Right };  // the side of the panel it stands on
    enum HairLineStyle { LineHairLine, RectangleHairLine };
    TRsRuler(Edge edge, QWidget* parent);

    Edge edge() const { return edge_; }

    // The hairline at `px` pixels from the ruler's origin; -1 hides it.
    void setHairLine(int px);
    int hairLine() const { return hairLine_; }
    void setHairLineStyle(HairLineStyle style);
    // Makes the hairline follow the mouse while it is over `area` or one of
    // its children (area points are mapped onto the ruler).
    void followMouseOver(QWidget* area);

    // Pixels from the origin in centimetres.
    static double pixelToUnit(int px);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Edge edge_;
    HairLineStyle style_ = LineHairLine;
    int hairLine_ = -1;
    QWidget* area_ = nullptr;
};

class TRsRulerCorner : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The rulers and corners that frame a panel standing at `panel` (window
// pixels) in `window`, `depthPx` deep, named as the window designs name them:
// RsRuler1 above, RsRuler2 below, RsRuler3 left, RsRuler4 right, and
// RsRulerCorner1 to RsRulerCorner4 top left, top right, bottom left, bottom
// right.
struct PanelRulers {
    TRsRuler* top;
    TRsRuler* bottom;
    TRsRuler* left;
    TRsRuler* right;
    TRsRulerCorner* corners[4];
};
PanelRulers framePanel(QWidget* window, const QRect& panel, int depthPx);

// framePanel for a window that keeps the rulers and corners in members of
// those names (RsRuler1 to RsRuler4, RsRulerCorner1 to RsRulerCorner4).
template <class Window>
void framePanelOf(Window& window, const QRect& panel, int depthPx) {
    const PanelRulers rulers = framePanel(&window, panel, depthPx);
    window.RsRuler1 = rulers.top;
    window.RsRuler2 = rulers.bottom;
    window.RsRuler3 = rulers.left;
    window.RsRuler4 = rulers.right;
    window.RsRulerCorner1 = rulers.corners[0];
    window.RsRulerCorner2 = rulers.corners[1];
    window.RsRulerCorner3 = rulers.corners[2];
    window.RsRulerCorner4 = rulers.corners[3];
}

// The frame the program draws round an area whose keyboard focus the style
// does not show, as it shows a button's or a field's: a list's rows, a
// preview's pages. Dark blue, 2 pixels, inside the area's edge.
//
// FocusFrame holds one widget with that margin round it and frames it while
// the keyboard focus is in it (on it or on a widget inside it).
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

inline constexpr int focusFramePx = 2;
inline const QColor focusFrameColor{0, 0, 160};

// Draws the frame along the inside of `area`.
void paintFocusFrame(QPainter& painter, const QRect& area);

class FocusFrame : public QWidget {
    Q_OBJECT
public:
    // Takes `framed` as its one child.
    explicit FocusFrame(QWidget* framed, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the widget is the framed one or inside it.
    bool holds(const QWidget* widget) const;

    QWidget* framed_;
};

// Shape: a rectangle, square, rounded rectangle or square, ellipse or circle
// drawn with its own pen and brush over the whole control (squares and
// circles take the shorter side). A shape 1 pixel high serves as a line.
#pragma once

#include <QBrush>
#include <QPen>
#include <QWidget>

class Shape : public QWidget {
    Q_OBJECT
public:
    enum Kind { Rectangle, Square, RoundRect, RoundSquare, Ellipse, Circle };

    explicit Shape(QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    QPen pen() const { return pen_; }
    void setPen(const QPen& pen);
    QBrush brush() const { return brush_; }
    void setBrush(const QBrush& brush);

    bool isEllipse() const { return kind_ == Ellipse || kind_ == Circle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_ = Rectangle;
    QPen pen_{Qt::black, 1};
    QBrush brush_{Qt::white};
};

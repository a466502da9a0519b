// GlyphButton: the captioned button with a picture (glyph) of every window.
// Tab reaches it (a click does not take the focus), and with the focus on it
// Enter or Space presses it; it never acts as a default button, so Enter in a
// field never presses one. The window's keys reach its actions wherever the
// focus is.
#pragma once

#include <QPushButton>

class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit GlyphButton(QWidget* parent = nullptr);
    GlyphButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

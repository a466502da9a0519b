// GlyphButton: the captioned button with a picture (glyph) of every window.
// It never takes the keyboard focus, so Enter and Tab move between fields and
// the window's keys reach its actions; it never acts as a default button.
#pragma once

#include <QPushButton>

class GlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit GlyphButton(QWidget* parent = nullptr);
    GlyphButton(const QString& caption, QWidget* parent);
};

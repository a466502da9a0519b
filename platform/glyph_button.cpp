/*
 * Builds a push button without focus or default role; the caption constructor delegates to the
 * plain one.
 */
#include "platform/glyph_button.h"

GlyphButton::GlyphButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::NoFocus);
}

GlyphButton::GlyphButton(const QString& caption, QWidget* parent) : GlyphButton(parent) {
    setText(caption);
}

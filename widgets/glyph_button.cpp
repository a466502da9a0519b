#include "widgets/glyph_button.h"
#include "widgets/enter_key.h"

#include <QKeyEvent>

GlyphButton::GlyphButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::TabFocus);
}

void GlyphButton::keyPressEvent(QKeyEvent* event) {
    // Qt presses a focused push button on Enter only when it is a default
    // button; Space it presses anyway.
    if (isEnterKey(event->key()) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

GlyphButton::GlyphButton(const QString& caption, QWidget* parent) : GlyphButton(parent) { setText(caption); }

/*
 * Swaps the box's palette as the focus comes and goes, and rewrites typed text in capitals.
 */
#include "widgets/focus_edit.h"

FocusEdit::FocusEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, &FocusEdit::forceUpperCase);
}

void FocusEdit::focusInEvent(QFocusEvent* event) {
    if (focusColor_.isValid()) {
        ownPalette_ = testAttribute(Qt::WA_SetPalette);
        unfocused_ = palette();
        QPalette p = palette();
        p.setColor(QPalette::Base, focusColor_);
        setPalette(p);
    }
    QLineEdit::focusInEvent(event);
}

void FocusEdit::focusOutEvent(QFocusEvent* event) {
    // An empty palette lets the box inherit its colours again.
    if (focusColor_.isValid()) setPalette(ownPalette_ ? unfocused_ : QPalette());
    QLineEdit::focusOutEvent(event);
}

void FocusEdit::forceUpperCase(const QString& text) {
    if (!upperCase_) return;
    const QString upper = text.toUpper();
    if (upper == text) return;
    const int cursor = cursorPosition();
    // setText puts the cursor at the end and does not emit textEdited, so this slot is not
    // re-entered.
    setText(upper);
    setCursorPosition(cursor);
}

/*
 * Turns Enter and Return in a field into a Tab key press, through an event filter that the field
 * owns and gets at most once.
 */
#include "platform/enter_key.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

class EnterMovesFocus : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // The Tab sent here meets this same filter and passes, as it is neither of the two keys.
        QCoreApplication::sendEvent(watched, &tab);
        // True ends the event here, so the field itself does not see Enter.
        return true;
    }
};

}  // namespace

void moveFocusOnEnter(QWidget* field) {
    static const char* const marker = "enterMovesFocus";
    if (field->property(marker).toBool()) return;
    field->setProperty(marker, true);
    field->installEventFilter(new EnterMovesFocus(field));
}

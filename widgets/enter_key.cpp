/*
 * Filters key presses on fields given to moveFocusOnEnter, turning Enter into Tab presses until
 * the focus rests on something other than a push button.
 */
#include "widgets/enter_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace {

class EnterMovesFocus : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isEnterPress(event)) return false;
        // Tab from the field, then from each button it lands on, at most once
        // round the window.
        QWidget* from = static_cast<QWidget*>(watched);
        // The count ends the walk in a window where Tab meets nothing but buttons.
        for (int step = 0; step < 200; ++step) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(from, &tab);
            QWidget* now = QApplication::focusWidget();
            if (now == nullptr || now == from || qobject_cast<QPushButton*>(now) == nullptr) break;
            from = now;
        }
        return true;
    }
};

}  // namespace

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool isEnterPress(const QEvent* event) {
    // The type is tested first because the cast holds only for key events.
    return event->type() == QEvent::KeyPress && isEnterKey(static_cast<const QKeyEvent*>(event)->key());
}

void moveFocusOnEnter(QWidget* field) {
    static const char* const marker = "enterMovesFocus";
    // The property keeps a second call from adding a second filter.
    if (field->property(marker).toBool()) return;
    field->setProperty(marker, true);
    field->installEventFilter(new EnterMovesFocus(field));
}

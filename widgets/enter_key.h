// The Enter key: either of the keys that send it (Return on the main
// keyboard, Enter on the keypad), and the way a one-line field passes it on.
#pragma once

class QEvent;
class QWidget;

// True for Return and the keypad's Enter.
bool isEnterKey(int key);
// True for a key press of Return or the keypad's Enter.
bool isEnterPress(const QEvent* event);

// Enter in a one-line field moves the focus to the next field in tab order,
// as Tab does, passing over push buttons (Enter would press them); the Enter
// key itself is swallowed. Multi-line fields are not given this, so Enter
// starts a new line in them.
void moveFocusOnEnter(QWidget* field);

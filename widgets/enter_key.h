// Enter in a one-line field moves the focus to the next field in tab order,
// as Tab does, passing over push buttons (Enter would press them); the Enter
// key itself is swallowed. Multi-line fields are not given this, so Enter
// starts a new line in them.
#pragma once

class QWidget;

void moveFocusOnEnter(QWidget* field);

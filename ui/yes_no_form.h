// TYesNoForm: the question window (component name "YesNoForm"), also the one
// message window (showInfo hides its No button). Yes (button, F4, Y) ends it
// with mrOk, No (button, Esc, N) with mrNo, the title bar with mrCancel.
// Enter or Space press the button with the focus, which starts on the first
// in tab order: No, so that Enter alone never answers a question yes, unless
// the caller puts Yes first.
#pragma once

#include "ui/window_base.h"

class ActionList;
class GlyphButton;
class QLabel;

class TYesNoForm : public TLForm {
    Q_OBJECT
public:
    explicit TYesNoForm(QWidget* owner);

    QLabel* msg;
    GlyphButton* YesButton;
    GlyphButton* NoButton;
    ActionList* actions;

    void YesActionExecute();
    void NoActionExecute();
};

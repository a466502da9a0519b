// TYesNoForm: the question window (component name "YesNoForm"), also the one
// message window (showInfo hides its No button). Yes (button, F4, Y) ends it
// with mrOk, No (button, Esc, N) with mrNo, the title bar with mrCancel.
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

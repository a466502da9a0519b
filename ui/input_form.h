// TInputForm: the one-line text input window (component name "InputForm").
// OK (button, F4) is refused while the text is blank unless allowEmpty; Enter
// in the edit box ends with OK when the text is not blank, whatever allowEmpty
// says; No (button, Esc) and the title bar end with mrCancel.
#pragma once

#include "ui/window_base.h"

class ActionList;
class FocusEdit;
class GlyphButton;
class QLabel;

class TInputForm : public TLForm {
    Q_OBJECT
public:
    explicit TInputForm(QWidget* owner);

    QLabel* msg;
    FocusEdit* inputText;
    GlyphButton* YesBtn;
    GlyphButton* NoBtn;
    ActionList* actions;
    bool allowEmpty = false;

    void YesActionExecute();
    void NoActionExecute();
    // Enter in the edit box; other keys go on to the box. True when handled.
    bool inputTextKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The text with blanks and control characters (code 32 and below) removed at both ends.
QString trimBlanksAndControls(const QString& text);

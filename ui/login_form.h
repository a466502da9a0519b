// TLoginForm: asks for the login password at start-up (component name
// "LoginForm"). It checks nothing itself: the caller reads `password` after
// each OK and compares it with passwordMatches. "登入" and Enter in the box end
// with OK; "離開" and the title bar end without it (a cancelled login).
//
// GUI thread only.
#pragma once

#include "ui/window_base.h"

class GlyphButton;
class QLabel;
class QLineEdit;

class TLoginForm : public TLForm {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget* owner);

    QLabel* Label2;
    QLineEdit* password;
    GlyphButton* login;
    GlyphButton* cancel;

    void loginClick();
    // Enter in `password`; true when handled.
    bool verifyPasswordKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows typed characters as "*".
void maskPasswordBox(QLineEdit* box);

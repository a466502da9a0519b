#include "ui/login_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "ui/dialog_design.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"

void maskPasswordBox(QLineEdit* box) {
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
}

TLoginForm::TLoginForm(QWidget* owner) : TLForm(owner, QStringLiteral("LoginForm")) {
    setWindowTitle(QStringLiteral("密碼"));
    setFixedSize(420, 170);
    setCentredOnScreen(true);
    Label2 = new QLabel(QStringLiteral("請輸入密碼:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(30, 30, 360, 24);
    auto* box = new FocusEdit(this);
    box->setFocusColor(fieldFocusColor());
    password = box;
    password->setObjectName(QStringLiteral("password"));
    password->setGeometry(30, 60, 360, 28);
    maskPasswordBox(password);
    password->installEventFilter(this);
    login = new GlyphButton(QStringLiteral("登入"), this);
    login->setObjectName(QStringLiteral("login"));
    login->setGeometry(90, 110, 110, 35);
    cancel = new GlyphButton(QStringLiteral("離開"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(220, 110, 110, 35);
    connect(login, &QPushButton::clicked, this, [this] { loginClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    password->setFocus();
    loadCaptions();
}

void TLoginForm::loginClick() { setModalResult(mrOk); }

bool TLoginForm::verifyPasswordKeyDown(int key) {
    if (!isEnterKey(key)) return false;
    loginClick();
    return true;
}

bool TLoginForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == password && event->type() == QEvent::KeyPress)
        return verifyPasswordKeyDown(static_cast<QKeyEvent*>(event)->key());
    return TLForm::eventFilter(watched, event);
}

#include "ui/password_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "engine/ansi_codec.h"
#include "store/password.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/login_form.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"

TPasswordForm::TPasswordForm(QWidget* owner) : TLForm(owner, QStringLiteral("PasswordForm")) {
    setWindowTitle(QStringLiteral("更改密碼"));
    setFixedSize(460, 230);
    setCentredOnScreen(true);
    auto row = [this](const char* labelName, const QString& caption, const char* boxName, int top, QLabel*& label,
                      QLineEdit*& box) {
        label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(20, top, 140, 26);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new FocusEdit(this);
        edit->setFocusColor(fieldFocusColor());
        box = edit;
        box->setObjectName(QString::fromLatin1(boxName));
        box->setGeometry(170, top, 250, 26);
        maskPasswordBox(box);
        box->installEventFilter(this);
    };
    row("oldLabel", QStringLiteral("舊密碼:"), "oldPassword", 25, oldLabel, oldPassword);
    row("Label1", QStringLiteral("新密碼:"), "newPassword", 65, Label1, newPassword);
    row("Label13", QStringLiteral("確認新密碼:"), "verifyPassword", 105, Label13, verifyPassword);
    okButton = new GlyphButton(QStringLiteral("確定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setGeometry(110, 160, 110, 35);
    NoButton = new GlyphButton(QStringLiteral("取消"), this);
    NoButton->setObjectName(QStringLiteral("NoButton"));
    NoButton->setGeometry(240, 160, 110, 35);
    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClick(); });
    connect(NoButton, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    loadCaptions();
}

void TPasswordForm::FormShow() {
    const bool hasPassword = !currentPassword.isEmpty();
    oldLabel->setVisible(hasPassword);
    oldPassword->setVisible(hasPassword);
    (hasPassword ? oldPassword : newPassword)->setFocus();
}

void TPasswordForm::showEvent(QShowEvent* event) {
    TLForm::showEvent(event);
    FormShow();
}

void TPasswordForm::okButtonClick() {
    if (newPassword->text() != verifyPassword->text()) {
        showInfo(QStringLiteral("兩個新密碼不相同."), this);
        return;
    }
    const std::string stored = AnsiCodec::fromWide(currentPassword.toStdU16String());
    if (!currentPassword.isEmpty() && !passwordMatches(stored, oldPassword->text().toStdU16String())) {
        showInfo(QStringLiteral("舊密碼錯誤."), this);
        return;
    }
    if (!passwordBytes(newPassword->text().toStdU16String())) {
        showInfo(QStringLiteral("密碼不能包含這個字."), this);
        return;
    }
    currentPassword = newPassword->text();
    setModalResult(mrOk);
}

bool TPasswordForm::verifyPasswordKeyDown(int key) {
    if (!isEnterKey(key)) return false;
    okButtonClick();
    return true;
}

bool TPasswordForm::oldPasswordKeyPress(QLineEdit* box, int key) {
    if (!isEnterKey(key)) return false;
    (box == oldPassword ? newPassword : verifyPassword)->setFocus();
    return true;
}

bool TPasswordForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == verifyPassword) return verifyPasswordKeyDown(key);
        if (watched == oldPassword || watched == newPassword)
            return oldPasswordKeyPress(static_cast<QLineEdit*>(watched), key);
    }
    return TLForm::eventFilter(watched, event);
}

// TPasswordForm: sets, changes or clears the login password (component name
// "PasswordForm"). The caller puts the stored form of the password into
// currentPassword (AnsiCodec::toWide of AboutConfig.password; empty: none
// set), shows the window and, when it ends with
// OK, stores hashPassword(currentPassword), which then holds the new password
// as typed (empty clears it).
//
// Checks on "確定" (and Enter in the confirmation box): both new boxes equal
// ("兩個新密碼不相同."), the old password right when one is set ("舊密碼錯誤."),
// and the new password storable as Big5 ("密碼不能包含這個字."). A refusal keeps
// every text. Enter in the old and first new box moves to the next box.
//
// GUI thread only.
#pragma once

#include "ui/window_base.h"

class GlyphButton;
class QLabel;
class QLineEdit;

class TPasswordForm : public TLForm {
    Q_OBJECT
public:
    explicit TPasswordForm(QWidget* owner);

    QLabel* oldLabel;
    QLineEdit* oldPassword;
    QLabel* Label1;
    QLineEdit* newPassword;
    QLabel* Label13;
    QLineEdit* verifyPassword;
    GlyphButton* okButton;
    GlyphButton* NoButton;

    QString currentPassword;

    void FormShow();
    void okButtonClick();
    bool verifyPasswordKeyDown(int key);
    bool oldPasswordKeyPress(QLineEdit* box, int key);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

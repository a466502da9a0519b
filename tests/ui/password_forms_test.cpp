// The login and password windows, driven by their keys and buttons.
#include "ui/login_form.h"
#include "ui/password_form.h"

#include "engine/ansi_codec.h"
#include "store/password.h"
#include "tests/support/message_answer.h"
#include "tests/support/window_test.h"
#include "ui/yes_no_form.h"
#include "widgets/glyph_button.h"

#include <QLabel>
#include <QLineEdit>

namespace {

using PasswordFormsTest = WindowTest;

// Types each character as a key press carrying its text (Chinese included).
void typeInto(QWidget* box, const QString& text) {
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Gives the box the focus before typing. Tests that check where the focus is call typeInto
// instead, which leaves it alone.
void type(QLineEdit* box, const QString& text) {
    box->setFocus();
    typeInto(box, text);
}

// Produces a stored password as the window receives it: the hash bytes widened to Unicode text.
// The result of hashPassword is dereferenced unchecked, so pass only a password that can be
// hashed.
QString storedText(const char16_t* password) {
    return QString::fromStdU16String(AnsiCodec::toWide(*hashPassword(password)));
}

}  // namespace

TEST_F(PasswordFormsTest, LoginEndsWithOkOnEnterOrButtonAndCancelsOtherwise) {
    struct Case {
        const char* how;
        std::function<void(TLoginForm&)> act;
        int result;
    };
    const Case cases[] = {
        {"Enter", [](TLoginForm& w) { QTest::keyClick(w.password, Qt::Key_Return); }, mrOk},
        {"登入", [](TLoginForm& w) { w.login->click(); }, mrOk},
        {"離開", [](TLoginForm& w) { w.cancel->click(); }, mrCancel},
        {"title bar", [](TLoginForm& w) { w.close(); }, mrCancel},
    };
    for (const Case& c : cases) {
        TLoginForm form(nullptr);
        // The callback uses form directly, so it needs no cast from QDialog. The form also
        // outlives showModal, which lets the typed password be read after the window has closed,
        // even after a cancel.
        ModalSeam::answer([&](QDialog&) {
            type(form.password, QStringLiteral("密碼1"));
            EXPECT_EQ(form.password->echoMode(), QLineEdit::Password);
            c.act(form);
        });
        EXPECT_EQ(form.showModal(), c.result) << c.how;
        EXPECT_EQ(form.password->text(), QStringLiteral("密碼1")) << c.how;
    }
}

// currentPassword is left as constructed, which the window takes as no password being set.
TEST_F(PasswordFormsTest, NoPasswordSetShowsOnlyTheNewBoxes) {
    TPasswordForm form(nullptr);
    ModalSeam::answer([&](QDialog&) {
        EXPECT_FALSE(form.oldPassword->isVisible());
        EXPECT_FALSE(form.oldLabel->isVisible());
        EXPECT_TRUE(form.newPassword->hasFocus());
        typeInto(form.newPassword, QStringLiteral("新的"));
        QTest::keyClick(form.newPassword, Qt::Key_Return);  // moves on
        EXPECT_TRUE(form.verifyPassword->hasFocus());
        typeInto(form.verifyPassword, QStringLiteral("新的"));
        QTest::keyClick(form.verifyPassword, Qt::Key_Return);  // confirms
    });
    EXPECT_EQ(form.showModal(), mrOk);
    // The window hands back the new password as typed, not its hash.
    EXPECT_EQ(form.currentPassword, QStringLiteral("新的"));
}

TEST_F(PasswordFormsTest, ChecksOfANewPassword) {
    struct Case {
        const char* what;
        QString current;
        const char* old;
        const char* first;
        const char* second;
        const char* message;  // null: accepted
    };
    const QString hashed = storedText(u"abc");
    // The rows fix the order of the checks: when the new boxes differ and the old password is
    // wrong as well, the message is about the new boxes. A stored value that is plain text is
    // accepted like a hashed one, and two empty new boxes clear the password. For é the old
    // password is right and both boxes agree, so only the character can be refused.
    const Case cases[] = {
        {"old one character off", hashed, "abd", "x", "x", "舊密碼錯誤."},
        {"old right", hashed, "abc", "x", "x", nullptr},
        {"plain stored value", QStringLiteral("abc"), "abc", "y", "y", nullptr},
        {"new boxes differ, old wrong", hashed, "zzz", "x", "y", "兩個新密碼不相同."},
        {"new boxes differ, old right", hashed, "abc", "x", "y", "兩個新密碼不相同."},
        {"cleared", hashed, "abc", "", "", nullptr},
        {"character Big5 lacks", hashed, "abc", "é", "é", "密碼不能包含這個字."},
    };
    for (const Case& c : cases) {
        TPasswordForm form(nullptr);
        // Set before the window is shown, since it decides whether the old password is asked for.
        form.currentPassword = c.current;
        QString shown;
        ModalSeam::answer([&](QDialog&) {
            EXPECT_TRUE(form.oldPassword->isVisible()) << c.what;
            type(form.oldPassword, QString::fromUtf8(c.old));
            type(form.newPassword, QString::fromUtf8(c.first));
            type(form.verifyPassword, QString::fromUtf8(c.second));
            // The message opens from inside the click on okButton, which does not return until the
            // message is answered. Its callback must therefore be registered first, and shown is
            // already filled on the line after the click.
            if (c.message) ModalSeam::answer(noteMessage(shown));
            form.okButton->click();
            if (c.message) {
                EXPECT_EQ(shown, QString::fromUtf8(c.message)) << c.what;
                // A refusal keeps the window open with the typed text still in the boxes, so
                // NoButton is needed to end it.
                EXPECT_EQ(form.newPassword->text(), QString::fromUtf8(c.first)) << c.what;
                form.NoButton->click();
            }
        });
        EXPECT_EQ(form.showModal(), c.message ? mrCancel : mrOk) << c.what;
        // A refused change leaves the stored value as it was, hash included. An accepted one
        // replaces it with the typed text, which is empty in the cleared row.
        EXPECT_EQ(form.currentPassword, c.message ? c.current : QString::fromUtf8(c.first)) << c.what;
    }
}

// Headless window tests: one application object for the test program, every
// modal window answered through ModalSeam (strict: an unanswered one is closed
// at once), and a temporary caption file per test.
#pragma once

#include "tests/support/temp_folder.h"
#include "widgets/application.h"
#include "widgets/modal.h"

#include <QAbstractButton>
#include <QDialog>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

// fontconfig keeps its configuration for the life of the process; that is not
// a leak of ours. (Defined once per test program: include this header from the
// test's one source file.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline Application& testApplication() {
    static int argc = 1;
    static char name[] = "vellaro_test";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: widgets of static objects may outlive main.
    static Application* app = [] {
        auto* a = new Application(argc, argv);
        ModalSeam::setStrict(true);
        return a;
    }();
    return *app;
}

// A test that shows windows: the application exists and the seam is empty
// before and after; a test whose dialogs were not all answered fails.
class GuiTest : public ::testing::Test {
protected:
    GuiTest() { testApplication(); }  // before the widgets of a derived fixture
    void SetUp() override { ModalSeam::reset(); }
    void TearDown() override {
        EXPECT_EQ(ModalSeam::pending(), 0) << "answers left unused";
        EXPECT_EQ(ModalSeam::unanswered(), 0) << "a modal window had no answer";
        ModalSeam::reset();
    }
    QString path(const QString& name) const { return QString::fromStdString(folder.file(name.toStdString())); }

    TempFolder folder;
};

// Text typed into a control, which takes the focus: ASCII by keys, anything
// else committed by the input method, as a Chinese keyboard user enters it.
inline void typeText(QWidget* box, const QString& text) {
    box->setFocus();
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(box, text);
        return;
    }
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(box, &event);
}

// Presses a key in the window's focus (or the window itself), as a user would:
// in the window the user is looking at, so it is made the active window first.
// A window's keys (its actions) reach it only while it is active, and the
// offscreen platform may leave no window active after a modal window closed
// on a busy machine, where a desktop gives the activation back.
inline void pressKey(QDialog& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (QApplication::activeWindow() != &window && window.isVisible()) {
        window.activateWindow();
        QApplication::processEvents();
    }
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, key, modifiers);
}

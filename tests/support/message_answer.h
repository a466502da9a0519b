// Answers for the program's messages and questions (TYesNoForm) through the
// modal seam, each pressing a key as a user would: Esc closes a message, Y or
// N answers a question.
#pragma once

#include "tests/support/gui_test.h"
#include "ui/yes_no_form.h"
#include "widgets/modal.h"

#include <QLabel>

#include <gtest/gtest.h>

// Presses the key in the window.
inline ModalSeam::Answer pressing(Qt::Key key) {
    return [key](QDialog& w) { pressKey(w, key); };
}

// Checks that the window is a message with the text, then closes it with Esc.
inline ModalSeam::Answer expectInfo(const QString& text) {
    return [text](QDialog& w) {
        const auto* message = qobject_cast<TYesNoForm*>(&w);
        EXPECT_NE(message, nullptr) << "a " << w.metaObject()->className() << " where a message was due";
        if (message != nullptr) {
            EXPECT_EQ(message->msg->text(), text);
        }
        pressKey(w, Qt::Key_Escape);
    };
}

// Notes the text of the message or question, then presses the key.
inline ModalSeam::Answer noteMessage(QString& shown, Qt::Key key = Qt::Key_Escape) {
    return [&shown, key](QDialog& w) {
        shown = static_cast<TYesNoForm&>(w).msg->text();
        pressKey(w, key);
    };
}

// Answers the next help window (F1), noting what it showed: each page's file
// and title, the first page's text and the window's title; then closes it
// with Esc, as a reader would.
#pragma once

#include "tests/support/gui_test.h"
#include "ui/help_form.h"
#include "widgets/modal.h"

#include <QTextBrowser>

struct ShownHelp {
    QStringList files;
    QStringList titles;
    QString text;  // the first page as drawn, in plain text
    QString windowTitle;
    int windows = 0;  // help windows answered
};

inline ModalSeam::Answer readingHelp(ShownHelp& shown) {
    return [&shown](QDialog& w) {
        auto* help = dynamic_cast<THelpForm*>(&w);
        ASSERT_NE(help, nullptr) << "not the help window: " << w.windowTitle().toStdString();
        ++shown.windows;
        for (int i = 0; i < help->pageCount(); ++i) {
            shown.files << help->page(i)->source().toLocalFile();
            shown.titles << help->page(i)->documentTitle();
        }
        if (help->pageCount() > 0) shown.text = help->page(0)->toPlainText();
        shown.windowTitle = w.windowTitle();
        pressKey(w, Qt::Key_Escape);
    };
}

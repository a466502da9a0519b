// Application: the program's application object. It runs the message loop and
// is the last catcher of exceptions: whatever a handler lets through (the
// engine's dbException included) is shown in a message box and the loop
// carries on with the next event.
//
// It also makes Chinese render: the Windows Chinese font names of the window
// designs are mapped to an installed CJK font (see fonts.h), which becomes the
// application font.
//
// GUI thread only; one object per process.
#pragma once

#include <QApplication>

#include <exception>

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The text shown for an exception that reached the application object.
    static QString exceptionText(const std::exception& error);
    // Shows the exception in a modal message box (through runModal).
    static void showException(const std::exception& error);
    static void showException(const QString& text);
};

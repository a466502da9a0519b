// Application: the program's application object. It runs the message loop and
// is the last catcher of exceptions: whatever a handler lets through (the
// engine's dbException included) is shown in a message box and the loop
// carries on with the next event.
//
// It also makes Chinese render: the Windows Chinese font names of the window
// designs are mapped to an installed CJK font (see fonts.h), which becomes the
// application font.
//
// Qt's own windows and controls (file, font and colour dialogs, standard
// buttons, the print preview's parts) speak Traditional Chinese: Qt's own
// translations are loaded before any window exists, with the few words the
// installed catalogue lacks (the kinds of file in the file dialogs). Where
// they are not installed those parts stay in English. Dates and sizes in the
// file dialogs follow the system's locale, as the program's own dates do.
//
// A session without a runtime folder (no desktop session: xvfb-run, ssh, a
// service) gets the private one Qt would fall back to, without Qt's warning
// at every start.
//
// GUI thread only; one object per process.
#pragma once

#include <QApplication>

#include <exception>

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // Sets XDG_RUNTIME_DIR, when it is not set, to TMPDIR/runtime-UID (made
    // with mode 0700, or put back to 0700 when it is ours); leaves it unset
    // when that folder belongs to someone else. Called before the application
    // object is made; public for its test.
    static void provideRuntimeFolder();
    // True when Qt's Traditional Chinese translations were found and installed.
    static bool qtTranslated();

    bool notify(QObject* receiver, QEvent* event) override;

    // Tells an exception as the application object tells one that reaches
    // it: the teller first, else showException. For a slot, which must not
    // let an exception through the toolkit's frames that called it.
    static void tellException(const std::exception& error);
    // The text shown for an exception that reached the application object.
    static QString exceptionText(const std::exception& error);
    // Shows the exception in a modal message box (through runModal): the
    // program's general words, then the exception's text.
    static void showException(const std::exception& error);
    static void showException(const QString& text);

    // Asked first for an exception that reached the application object:
    // true when it told the user itself. Null: none (the default).
    using ExceptionTeller = bool (*)(const std::exception& error);
    static void setExceptionTeller(ExceptionTeller teller);
};

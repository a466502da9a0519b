// Modal windows: the results a modal window ends with, and the one way every
// window and message box of the program is shown modally (runModal), with the
// seam through which tests answer them.
//
// Every modal run goes through runModal, message boxes and file dialogs
// included, never QDialog::exec directly, so that a test can answer it.
//
// Test seam: answers queued with ModalSeam::answer are taken in order, one per
// modal run, nested runs included (an answer that opens another modal window
// makes that window take the next answer). An answer runs inside the window's
// own event loop once the window is shown and active; it presses keys or clicks
// as a user would. A window the answer leaves open is ended with reject() and
// counted in leftOpen(). In strict mode (tests) a window with no answer queued
// is ended with reject() at once and counted in unanswered(), so nothing ever
// waits for a person.
//
// GUI thread only.
#pragma once

#include <QDialog>

#include <functional>

// The modal results of the program's windows (the toolkit's values).
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrNo = 7,
};

// Shows the window modally and returns the result it ended with.
int runModal(QDialog& window);

class ModalSeam {
public:
    using Answer = std::function<void(QDialog& window)>;

    static void answer(Answer answer);
    static void setStrict(bool strict);
    static bool strict();

    static int pending();     // answers not yet taken
    static int unanswered();  // windows ended in strict mode for want of an answer
    static int leftOpen();    // windows an answer left open
    // Drops the queued answers and zeroes the counters (strict mode stays).
    static void reset();
};

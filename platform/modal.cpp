/*
 * Runs a dialog by its plain exec or, when answers are queued or strict is set, with a timer that
 * acts on it from inside its own event loop. The one static SeamState holds the queue, the strict
 * flag and the two counters for all runs.
 */
#include "platform/modal.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <memory>

namespace {

struct SeamState {
    std::deque<ModalSeam::Answer> answers;
    bool strict = false;
    int unanswered = 0;
    int leftOpen = 0;
};

SeamState& seam() {
    static SeamState state;
    return state;
}

}  // namespace

int runModal(QDialog& window) {
    SeamState& s = seam();
    if (s.answers.empty() && !s.strict) return window.exec();

    ModalSeam::Answer answer;
    // The answer leaves the queue before exec, so a dialog opened by the answer itself takes the
    // next one.
    if (!s.answers.empty()) {
        answer = std::move(s.answers.front());
        s.answers.pop_front();
    }
    // The answer must run only inside this run's loop, not in a later showing
    // of the same window.
    auto running = std::make_shared<bool>(true);
    QPointer<QDialog> target(&window);
    QTimer::singleShot(0, &window, [target, running, answer] {
        if (!*running || !target) return;
        target->activateWindow();
        QApplication::processEvents();
        // Strict mode with an empty queue: the run is counted and the window rejected below, so
        // exec does not wait for a user.
        if (!answer) {
            ++seam().unanswered;
        } else if (target && target->isVisible()) {
            answer(*target);
            if (target && target->isVisible()) ++seam().leftOpen;
        }
        if (*running && target && target->isVisible()) target->reject();
    });
    const int result = window.exec();
    *running = false;
    return result;
}

void ModalSeam::answer(Answer a) { seam().answers.push_back(std::move(a)); }
void ModalSeam::setStrict(bool strict) { seam().strict = strict; }
bool ModalSeam::strict() { return seam().strict; }
int ModalSeam::pending() { return int(seam().answers.size()); }
int ModalSeam::unanswered() { return seam().unanswered; }
int ModalSeam::leftOpen() { return seam().leftOpen; }

void ModalSeam::reset() {
    SeamState& s = seam();
    // strict keeps its value; only the queue and the counters are cleared.
    s.answers.clear();
    s.unanswered = 0;
    s.leftOpen = 0;
}

#include "widgets/modal.h"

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

namespace {

// A desktop gives the activation back to the window that was active before a
// modal window; the offscreen platform of the tests does not, and a window
// that is not active takes no shortcut. Done here for both.
void reactivate(const QPointer<QWidget>& previous) {
    if (!previous || !previous->isVisible()) return;
    previous->activateWindow();
    QApplication::processEvents();
}

}  // namespace

int runModal(QDialog& window) {
    SeamState& s = seam();
    const QPointer<QWidget> previous(QApplication::activeWindow());
    if (s.answers.empty() && !s.strict) {
        const int result = window.exec();
        reactivate(previous);
        return result;
    }

    ModalSeam::Answer answer;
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
    reactivate(previous);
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
    s.answers.clear();
    s.unanswered = 0;
    s.leftOpen = 0;
}

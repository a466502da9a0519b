/*
 * Gives windows their shared behaviour: captions loaded once and saved on destruction, modal
 * results, plain key handling and a single signal after the first show.
 */
#include "ui/window_base.h"

#include "widgets/modal.h"

#include <QKeyEvent>
#include <QScreen>

TLForm::TLForm(QWidget* owner, const QString& componentName) : QDialog(owner) { setObjectName(componentName); }

TLForm::~TLForm() {
    // A window that never loaded its captions has nothing to write back.
    if (captionsLoaded_) saveCaptions(section_, loaded_);
}

void TLForm::loadCaptions() {
    if (captionsLoaded_) return;
    captionsLoaded_ = true;
    // Kept as a copy, so renaming the window later does not change the section the destructor
    // writes to.
    section_ = objectName();
    loaded_ = ::loadCaptions(this);
}

int TLForm::showModal() { return runModal(*this); }

void TLForm::reject() { done(mrCancel); }

void TLForm::keyPressEvent(QKeyEvent* event) {
    // Bypass QDialog's Esc (reject) and Enter (default button) handling.
    QWidget::keyPressEvent(event);
}

void TLForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centredOnScreen_) {
        if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    if (!shownOnce_) {
        shownOnce_ = true;
        // Queued, so that slots run after this event handler has returned, not inside it.
        QMetaObject::invokeMethod(this, &TLForm::firstShown, Qt::QueuedConnection);
    }
}

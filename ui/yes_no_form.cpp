/*
 * Builds the question window and turns each answer into a modal result. Each answer has two keys,
 * and both lead to the same handler: F4 and Y to YesActionExecute, Esc and N to NoActionExecute.
 * The buttons are bound to the F4 and Esc actions, so a click takes that path too.
 */
#include "ui/yes_no_form.h"

#include "ui/dialog_design.h"
#include "widgets/action_list.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"

#include <QLabel>

TYesNoForm::TYesNoForm(QWidget* owner) : TLForm(owner, QStringLiteral("YesNoForm")) {
    designDialogWindow(*this, QStringLiteral("信息"));
    msg = addMessageLabel(*this, QStringLiteral("msg"), QRect(16, 200, 753, 73), QString());
    YesButton = addDialogButton(*this, QStringLiteral("YesButton"), QPoint(237, 304), QStringLiteral("是YES(Y)"));
    NoButton = addDialogButton(*this, QStringLiteral("NoButton"), QPoint(429, 304), QStringLiteral("否NO(N)"));

    actions = new ActionList(this);
    QAction* yes = actions->add(QStringLiteral("YesAction"), QKeySequence(Qt::Key_F4), [this] { YesActionExecute(); });
    actions->add(QStringLiteral("Action1"), QKeySequence(Qt::Key_Y), [this] { YesActionExecute(); });
    QAction* no = actions->add(QStringLiteral("NoAction"), QKeySequence(Qt::Key_Escape), [this] { NoActionExecute(); });
    actions->add(QStringLiteral("Action2"), QKeySequence(Qt::Key_N), [this] { NoActionExecute(); });
    ActionList::bind(YesButton, yes);
    ActionList::bind(NoButton, no);
    // Tab order follows creation, and YesButton was created first; without this line Yes would
    // come before No.
    QWidget::setTabOrder(NoButton, YesButton);
    NoButton->setFocus();

    // Comes last because the controls must exist and carry their names by now.
    loadCaptions();
}

void TYesNoForm::YesActionExecute() { setModalResult(mrOk); }

void TYesNoForm::NoActionExecute() { setModalResult(mrNo); }

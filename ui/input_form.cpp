#include "ui/input_form.h"

#include "ui/dialog_design.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"

#include <QKeyEvent>
#include <QLabel>

QString trimBlanksAndControls(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

TInputForm::TInputForm(QWidget* owner) : TLForm(owner, QStringLiteral("InputForm")) {
    designDialogWindow(*this, QStringLiteral("輸入字串"));
    msg = addMessageLabel(*this, QStringLiteral("msg"), QRect(117, 178, 551, 33), QStringLiteral("請輸入字串:"));
    inputText = new FocusEdit(this);
    inputText->setObjectName(QStringLiteral("inputText"));
    inputText->setGeometry(137, 230, 511, 25);
    inputText->setFocusColor(fieldFocusColor());
    inputText->installEventFilter(this);
    inputText->setFocus();
    YesBtn = addDialogButton(*this, QStringLiteral("YesBtn"), QPoint(227, 288), QStringLiteral("是YES(Y)"));
    NoBtn = addDialogButton(*this, QStringLiteral("NoBtn"), QPoint(407, 288), QStringLiteral("否NO(N)"));

    actions = new ActionList(this);
    QAction* yes = actions->add(QStringLiteral("YesAction"), QKeySequence(Qt::Key_F4), [this] { YesActionExecute(); });
    QAction* no = actions->add(QStringLiteral("NoAction"), QKeySequence(Qt::Key_Escape), [this] { NoActionExecute(); });
    ActionList::bind(YesBtn, yes);
    ActionList::bind(NoBtn, no);

    loadCaptions();
}

void TInputForm::YesActionExecute() {
    if (allowEmpty || !trimBlanksAndControls(inputText->text()).isEmpty()) setModalResult(mrOk);
}

void TInputForm::NoActionExecute() { setModalResult(mrCancel); }

bool TInputForm::inputTextKeyDown(int key) {
    if (!isEnterKey(key)) return false;
    if (!trimBlanksAndControls(inputText->text()).isEmpty()) setModalResult(mrOk);
    return true;
}

bool TInputForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inputText && event->type() == QEvent::KeyPress)
        return inputTextKeyDown(static_cast<QKeyEvent*>(event)->key());
    return TLForm::eventFilter(watched, event);
}

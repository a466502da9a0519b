#include "ui/dialogs.h"

#include "ui/input_form.h"
#include "ui/yes_no_form.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/kept_text.h"
#include "widgets/modal.h"

#include <QLabel>

void showInfo(const QString& text, QWidget* owner) {
    TYesNoForm window(owner);
    window.msg->setText(translateText(text));
    window.NoButton->hide();
    window.YesButton->setText(translateText(QStringLiteral("確定")));
    window.YesButton->move(325, window.YesButton->y());
    window.YesButton->setFocus();
    window.showModal();
}

bool askYesNo(const QString& text, QWidget* owner, bool yesFirst) {
    TYesNoForm window(owner);
    window.msg->setText(translateText(text));
    if (yesFirst) {
        QWidget::setTabOrder(window.YesButton, window.NoButton);
        window.YesButton->setFocus();
    }
    return window.showModal() == mrOk;
}

bool askText(const QString& prompt, QString& text, QWidget* owner, bool allowEmpty) {
    TInputForm window(owner);
    window.msg->setText(translateText(prompt));
    KeptText<QString> given;
    given.load(*window.inputText, text, text);
    tellCutText(QStringLiteral("文字"), given, owner);
    window.allowEmpty = allowEmpty;
    if (window.showModal() != mrOk) return false;
    text = given.text(window.inputText->text());
    return true;
}

void tellCutText(const QString& field, const LoadedText& text, QWidget* owner) {
    if (!text.cut()) return;
    showInfo(translateText(QStringLiteral("%1太長 (%2 字), 這裡只顯示前 %3 字. 不更改它, 儲存時會保留全文."))
                 .arg(translateText(field))
                 .arg(text.length())
                 .arg(text.held()),
             owner);
}

#include "ui/dialog_design.h"

#include "platform/fonts.h"
#include "platform/glyph_button.h"
#include "ui/window_base.h"

#include <QLabel>

void designDialogWindow(TLForm& window, const QString& title) {
    window.setWindowTitle(title);
    window.setFixedSize(800, 600);
    window.setCentredOnScreen(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::white);
    window.setPalette(p);
    window.setAutoFillBackground(true);
}

QLabel* addMessageLabel(TLForm& window, const QString& name, const QRect& geometry, const QString& text) {
    auto* label = new QLabel(text, &window);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(chineseFont(20, true));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(p);
    return label;
}

GlyphButton* addDialogButton(TLForm& window, const QString& name, const QPoint& topLeft, const QString& caption) {
    auto* button = new GlyphButton(caption, &window);
    button->setObjectName(name);
    button->setGeometry(QRect(topLeft, QSize(140, 35)));
    return button;
}

#include "ui/dialog_design.h"

#include "platform/colors.h"
#include "platform/fonts.h"
#include "ui/window_base.h"
#include "widgets/action_list.h"
#include "widgets/glyph_button.h"

#include <QLabel>
#include <QVBoxLayout>

void designDialogWindow(TLForm& window, const QString& title) {
    window.setWindowTitle(title);
    window.setFixedSize(800, 600);
    window.setCentredOnScreen(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::white);
    window.setPalette(p);
    window.setAutoFillBackground(true);
}

void designFixedWindow(TLForm& window, const QString& title, QSize size, int fontPx) {
    window.setWindowTitle(title);
    window.setFixedSize(size);
    window.setCentredOnScreen(true);
    window.setFont(chineseFont(fontPx));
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
    return addGlyphButton(&window, name, QRect(topLeft, QSize(140, 35)), caption);
}

QColor fieldFocusColor() { return colorFromStored(8253677); }

GlyphButton* addGlyphButton(QWidget* parent, const QString& name, const QRect& place, const QString& caption) {
    auto* button = new GlyphButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

QLabel* addFieldLabel(QWidget* parent, const QString& name, const QRect& place, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

EditorButtons addEditorButtons(TLForm& window, ActionList& actions, int top, std::function<void()> save,
                               std::function<void()> cancel, std::function<void()> help) {
    EditorButtons b{
        addGlyphButton(&window, QStringLiteral("ShowBtn"), QRect(190, top, 140, 35), QStringLiteral("說明 F1")),
        addGlyphButton(&window, QStringLiteral("SaveBtn"), QRect(340, top, 140, 35), QStringLiteral("儲存 F4")),
        addGlyphButton(&window, QStringLiteral("CloseBtn"), QRect(490, top, 140, 35), QStringLiteral("取消 Esc")),
    };
    ActionList::bind(b.save, actions.add(QStringLiteral("saveAction"), Qt::Key_F4, std::move(save)));
    ActionList::bind(b.close, actions.add(QStringLiteral("cancelAction"), Qt::Key_Escape, std::move(cancel)));
    ActionList::bind(b.show, actions.add(QStringLiteral("helpAction"), Qt::Key_F1, std::move(help)));
    return b;
}

ListWindowFrame designListWindow(TLForm& window, const QString& title) {
    window.setWindowTitle(title);
    window.resize(800, 600);
    window.setCentredOnScreen(true);
    window.setFont(chineseFont(16));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* panel = new QWidget(&window);
    panel->setObjectName(QStringLiteral("actionPanel"));
    panel->setFixedHeight(65);
    layout->addWidget(panel);
    return {layout, panel};
}

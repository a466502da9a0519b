#include "widgets/action_list.h"

#include <QAbstractButton>
#include <QWidget>

#include "widgets/application.h"

ActionList::ActionList(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("ActionList1"));
}

QAction* ActionList::add(const QString& name, const QKeySequence& key, std::function<void()> handler) {
    auto* action = new QAction(window_);
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // An exception may not pass through the toolkit's frames that run the
    // slot (their locals would not be undone): it is told here, as the
    // application object tells one that reaches it.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] {
        try {
            handler();
        } catch (const std::exception& error) {
            Application::tellException(error);
        }
    });
    window_->addAction(action);
    actions_.push_back(action);
    return action;
}

QAction* ActionList::find(const QString& name) const {
    for (QAction* action : actions_)
        if (action->objectName() == name) return action;
    return nullptr;
}

void ActionList::setEnabled(bool enabled) {
    for (QAction* action : actions_) action->setEnabled(enabled);
}

void ActionList::bind(QAbstractButton* button, QAction* action) {
    connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

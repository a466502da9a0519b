#include "widgets/action_list.h"

#include <QAbstractButton>
#include <QWidget>

ActionList::ActionList(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("ActionList1"));
}

QAction* ActionList::add(const QString& name, const QKeySequence& key, std::function<void()> handler) {
    auto* action = new QAction(window_);
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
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

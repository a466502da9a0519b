// ActionList: a window's named actions and their keys. Each action's shortcut
// works while its window is the active window (whatever control has the
// focus), except that a text field keeps the printable keys it types. An
// action runs its one handler; buttons that stand for it call trigger(). An
// exception the handler lets through is told as the application object tells
// one (Application::tellException), not left to pass through the toolkit.
//
// setEnabled(false) switches every action off at once (a window closing down
// must not run a shortcut while its exit work goes on).
//
// GUI thread only. The list and its actions are children of the window.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QObject>

#include <functional>
#include <vector>

class QAbstractButton;
class QWidget;

class ActionList : public QObject {
    Q_OBJECT
public:
    explicit ActionList(QWidget* window);

    // Adds an action named name (its objectName) with its key and handler.
    QAction* add(const QString& name, const QKeySequence& key, std::function<void()> handler);
    // The action of that name, or null.
    QAction* find(const QString& name) const;
    const std::vector<QAction*>& actions() const { return actions_; }

    void setEnabled(bool enabled);

    // Makes a button run an action: a click triggers it.
    static void bind(QAbstractButton* button, QAction* action);

private:
    QWidget* window_;
    std::vector<QAction*> actions_;
};

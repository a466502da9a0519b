// The version check as the settings window's version button runs it: asks the
// version server in the background and tells the answer in a message.
//
// The exchange runs on a thread of its own while the window stays usable:
// keys, clicks and other windows go on as usual. The check gives up without a
// word after VersionServer::giveUpSeconds in all, and when the object that
// runs it is destroyed first (its owner window closed). Only two answers show
// a message: the newest edition ("你已經使用最新版了.") and a newer one
// (naming the web site); every failure and any other reply ends without one.
//
// The server is a setting of the caption file (captions.h), section
// "VersionServer": "Host" (empty or missing: not set, the check ends at once),
// "Port" (missing: 8008) and "WebSite" (the text the new-version message names).
//
// GUI thread only.
#pragma once

#include "updates/version_check.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QWidget;

// The server as the caption file sets it. A port that is not a number from 1
// to 65535 leaves the host unset, so that nothing is contacted.
VersionServer versionServerSetting();

// One check in the background, started at construction; owner (which may be
// null) owns its message and, when given, the object itself, so that closing
// the window ends the check. finished() is emitted once, after the message
// (if any) was closed, or after giving up.
class VersionCheckRun : public QObject {
    Q_OBJECT
public:
    VersionCheckRun(QWidget* owner, const VersionServer& server);
    // Gives up a check still running: its waits end at once.
    ~VersionCheckRun() override;

    bool done() const { return done_; }

signals:
    void finished();

private:
    struct Exchange;
    void arrived(VersionAnswer answer);

    QPointer<QWidget> owner_;
    std::u16string webSite_;
    std::shared_ptr<Exchange> exchange_;
    QTimer giveUp_;
    bool done_ = false;
};

#include "updates/version_check_form.h"

#include "platform/ini_file.h"
#include "ui/captions.h"
#include "ui/dialogs.h"
#include "updates/socket_client.h"

#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString section = QStringLiteral("VersionServer");

// How long the destructor waits for a cancelled exchange to end before it
// lets the thread finish alone (a host-name lookup cannot be cancelled).
constexpr auto cancelledExchangeWait = std::chrono::milliseconds(500);

}  // namespace

// What the GUI thread and the exchange's thread share. The thread holds it
// until it ends, so it may outlive the VersionCheckRun; it reports to the run
// only while `receiver` is set, under the lock.
struct VersionCheckRun::Exchange {
    SocketCancel cancel;
    std::mutex lock;
    std::condition_variable ended;
    VersionCheckRun* receiver = nullptr;
    bool over = false;
    std::thread thread;
};

VersionServer versionServerSetting() {
    const IniFile file(captionFilePath());
    VersionServer server;
    server.host = file.readString(section, QStringLiteral("Host"), QString()).trimmed().toStdString();
    server.webSite = file.readString(section, QStringLiteral("WebSite"), QString()).trimmed().toStdU16String();
    if (const auto port = file.value(section, QStringLiteral("Port"))) {
        bool isNumber = false;
        const uint value = port->trimmed().toUInt(&isNumber);
        if (isNumber && value >= 1 && value <= 65535)
            server.port = uint16_t(value);
        else
            server.host.clear();
    }
    return server;
}

VersionCheckRun::VersionCheckRun(QWidget* owner, const VersionServer& server)
    : QObject(owner), owner_(owner), webSite_(server.webSite), exchange_(std::make_shared<Exchange>()) {
    exchange_->receiver = this;
    giveUp_.setSingleShot(true);
    giveUp_.setTimerType(Qt::PreciseTimer);
    connect(&giveUp_, &QTimer::timeout, this, [this] { exchange_->cancel.raise(); });
    giveUp_.start(std::chrono::seconds(server.giveUpSeconds));
    exchange_->thread = std::thread([exchange = exchange_, server] {
        const VersionAnswer answer = checkVersion(server, &exchange->cancel);
        const std::lock_guard<std::mutex> hold(exchange->lock);
        if (VersionCheckRun* run = exchange->receiver)
            QMetaObject::invokeMethod(
                run, [run, answer] { run->arrived(answer); }, Qt::QueuedConnection);
        exchange->over = true;
        exchange->ended.notify_all();
    });
}

VersionCheckRun::~VersionCheckRun() {
    exchange_->cancel.raise();
    bool over = false;
    {
        std::unique_lock<std::mutex> hold(exchange_->lock);
        exchange_->receiver = nullptr;
        over = exchange_->ended.wait_for(hold, cancelledExchangeWait, [this] { return exchange_->over; });
    }
    if (!exchange_->thread.joinable()) return;  // joined when its answer arrived
    if (over)
        exchange_->thread.join();
    else
        exchange_->thread.detach();
}

void VersionCheckRun::arrived(VersionAnswer answer) {
    giveUp_.stop();
    exchange_->thread.join();
    switch (answer) {
        case VersionAnswer::UpToDate: showInfo(QStringLiteral("你已經使用最新版了."), owner_); break;
        case VersionAnswer::NewVersion:
            showInfo(QStringLiteral("有新版了, 請到本公司網站") + QString::fromStdU16String(webSite_) +
                         QStringLiteral("下載新版."),
                     owner_);
            break;
        case VersionAnswer::None: break;
    }
    done_ = true;
    emit finished();
}

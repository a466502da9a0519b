/*
 * Reads the version server from the caption file, asks it on a worker thread and turns the answer
 * into a message. The GUI thread waits in a local event loop until the worker posts its quit. The
 * answer is a local variable shared by reference: the worker writes it, and the GUI thread reads
 * it only after joining.
 */
#include "upkeep/version_check_form.h"

#include "platform/ini_file.h"
#include "ui/captions.h"
#include "ui/dialogs.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMetaObject>

#include <thread>

namespace {

const QString section = QStringLiteral("VersionServer");

// Runs the exchange on a thread of its own; the GUI thread meanwhile runs its
// event loop without user input, so the windows keep painting but cannot
// start anything else.
VersionAnswer askInBackground(const VersionServer& server) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    VersionAnswer answer = VersionAnswer::None;
    QEventLoop loop;
    std::thread worker([&] {
        answer = checkVersion(server);
        // Queued, so the quit is delivered by the GUI thread's loop. If the worker ends before
        // exec() starts, the event waits; a direct quit() would then be lost and exec() would not
        // return.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop can end while the worker is still returning from its lambda. The join keeps loop
    // and answer alive until it is done with them.
    worker.join();
    QGuiApplication::restoreOverrideCursor();
    return answer;
}

}  // namespace

VersionServer versionServerSetting() {
    const IniFile file(captionFilePath());
    VersionServer server;
    server.host = file.readString(section, QStringLiteral("Host"), QString()).trimmed().toStdString();
    server.webSite = file.readString(section, QStringLiteral("WebSite"), QString()).trimmed().toStdU16String();
    // A missing key keeps the port VersionServer starts with. A present but unusable one, such as
    // "abc", "0" or "70000", clears the host instead of falling back to that port.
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

void runVersionCheck(QWidget* owner) {
    runVersionCheck(owner, versionServerSetting());
}

void runVersionCheck(QWidget* owner, const VersionServer& server) {
    switch (askInBackground(server)) {
    case VersionAnswer::UpToDate:
        showInfo(QStringLiteral("你已經使用最新版了."), owner);
        break;
    case VersionAnswer::NewVersion:
        showInfo(QStringLiteral("有新版了, 請到本公司網站") + QString::fromStdU16String(server.webSite) +
                     QStringLiteral("下載新版."),
                 owner);
        break;
    // Also the starting value in askInBackground; it ends the check silently.
    case VersionAnswer::None:
        break;
    }
}

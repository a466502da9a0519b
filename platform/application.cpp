/*
 * Shows exceptions thrown by event handlers as messages. notify wraps the delivery of an event,
 * exceptionText picks the words, decodeMessage turns their bytes into Unicode, and showException
 * puts them in a modal box.
 */
#include "platform/application.h"

#include "engine/ansi_codec.h"
#include "engine/error.h"
#include "platform/fonts.h"
#include "platform/modal.h"

#include <QMessageBox>
#include <QStringDecoder>

namespace {

// Engine messages are ASCII or UTF-8 literals; texts that came from data are
// in the ANSI code page.
QString decodeMessage(const char* text) {
    const QByteArray bytes(text);
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (!utf8.hasError()) return decoded;
    const std::u16string wide = AnsiCodec::toWide(text);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // Fonts need the application object, so this follows the base constructor.
    installChineseFonts();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        showException(QStringLiteral("Unknown error"));
    }
    // The event whose handler threw is reported as not handled.
    return false;
}

QString Application::exceptionText(const std::exception& error) {
    // An engine error gives its own message first, then the standard text for its code, and the
    // bare code when there is neither.
    if (const auto* db = dynamic_cast<const dbException*>(&error)) {
        if (db->getMessage() && *db->getMessage()) return decodeMessage(db->getMessage());
        const char* standard = dbDefaultErrorMessage(db->errorCode);
        return standard ? decodeMessage(standard) : QStringLiteral("Error %1").arg(db->errorCode);
    }
    return decodeMessage(error.what());
}

void Application::showException(const std::exception& error) { showException(exceptionText(error)); }

void Application::showException(const QString& text) {
    QMessageBox box(QMessageBox::Critical, applicationName(), text, QMessageBox::Ok);
    try {
        runModal(box);
    } catch (...) {
        // A failure while showing a failure must not leave the loop.
    }
}

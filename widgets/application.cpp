#include "widgets/application.h"

#include "engine/ansi_codec.h"
#include "engine/error.h"
#include "platform/fonts.h"
#include "widgets/modal.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStringDecoder>
#include <QTranslator>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

Application::ExceptionTeller exceptionTeller = nullptr;

// Engine messages are ASCII or UTF-8 literals; texts that came from data are
// in the ANSI code page.
QString decodeMessage(const char* text) {
    const QByteArray bytes(text);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (!utf8.hasError()) return decoded;
    const std::u16string wide = AnsiCodec::toWide(text);
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

// The runtime folder must exist before QApplication's constructor: the
// platform plugin asks for it while it starts.
int& withRuntimeFolder(int& argc) {
    Application::provideRuntimeFolder();
    return argc;
}

bool& translated() {
    static bool installed = false;
    return installed;
}

// The kinds of file Qt's file dialogs name in their type column, which the
// installed catalogue leaves in English (it predates the class that names
// them). Installed after the catalogue, so it is asked first; it answers only
// these texts and leaves every other one to the catalogue.
class FileKindTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        // A file's own kind comes from the MIME database, not from here.
        static const std::pair<const char*, const char16_t*> kinds[] = {
            {"Folder", u"資料夾"}, {"Drive", u"磁碟機"},  {"Unknown", u"未知"},
            {"Alias", u"別名"},    {"Shortcut", u"捷徑"},
        };
        for (const auto& [english, chinese] : kinds)
            if (qstrcmp(source, english) == 0) return QString::fromUtf16(chinese);
        return {};
    }
};

// Qt's catalogue of its own texts, installed once for the process.
void installQtTranslations() {
    static QTranslator* qtbase = nullptr;
    if (qtbase != nullptr) return;
    qtbase = new QTranslator(QCoreApplication::instance());
    translated() = qtbase->load(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan),
                                QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                   QCoreApplication::installTranslator(qtbase);
    if (translated()) QCoreApplication::installTranslator(new FileKindTranslator(QCoreApplication::instance()));
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(withRuntimeFolder(argc), argv) {
    installQtTranslations();
    installChineseFonts();
    // Every widget class: QApplication's font drops the fonts a desktop theme
    // gives some classes (menus, tool tips), which might lack the glyphs.
    QFont font = QApplication::font();
    font.setFamily(chineseFontFamily());
    QApplication::setFont(font);
}

void Application::provideRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    const uid_t me = getuid();
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(me);
    if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return;
    struct stat info {};
    if (lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me) return;
    if ((info.st_mode & 0777) != 0700 && chmod(folder.constData(), 0700) != 0) return;
    qputenv("XDG_RUNTIME_DIR", folder);
}

bool Application::qtTranslated() { return translated(); }

void Application::setExceptionTeller(ExceptionTeller teller) { exceptionTeller = teller; }

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        tellException(error);
    } catch (...) {
        showException(QStringLiteral("程式錯誤, 這次的操作沒有完成."));
    }
    return false;
}

void Application::tellException(const std::exception& error) {
    bool told = false;
    try {
        told = exceptionTeller != nullptr && exceptionTeller(error);
    } catch (...) {
        // Shown as it is below.
    }
    if (!told) showException(error);
}

QString Application::exceptionText(const std::exception& error) {
    if (const auto* db = dynamic_cast<const dbException*>(&error)) {
        if (db->getMessage() && *db->getMessage()) return decodeMessage(db->getMessage());
        const char* standard = dbDefaultErrorMessage(db->code());
        return standard ? decodeMessage(standard) : QStringLiteral("Error %1").arg(db->errorCode);
    }
    return decodeMessage(error.what());
}

void Application::showException(const std::exception& error) {
    // The program's words first, the exception's own text after them as detail.
    showException(QStringLiteral("程式錯誤, 這次的操作沒有完成.\n") + exceptionText(error));
}

void Application::showException(const QString& text) {
    QMessageBox box(QMessageBox::Critical, applicationName(), text, QMessageBox::Ok);
    try {
        runModal(box);
    } catch (...) {
        // A failure while showing a failure must not leave the loop.
    }
}

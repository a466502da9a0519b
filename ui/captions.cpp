/*
 * Reads and extends the INI file with the translations of messages and control captions. Each
 * operation opens the file at captionFilePath, where a path set by setCaptionFilePath goes before
 * the one derived from the executable. translateText handles single texts and adds the missing
 * ones at once, while loadCaptions goes through a whole window and only reads. The list it returns
 * is what saveCaptions takes to add a window's missing keys.
 */
#include "ui/captions.h"

#include "platform/ini_file.h"
#include "widgets/group_boxes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <cstring>

namespace {

// A local static is made at first use, so the path can be set or read even while other static
// objects are still being built.
QString& pathOverride() {
    static QString path;
    return path;
}

const QString stringSection = QStringLiteral("STRING");
const QString captionKey = QStringLiteral("Caption");

}  // namespace

// Walks from the class itself up through its parents comparing names; a null metaObject answers
// false.
bool inheritsFromName(const QMetaObject* metaObject, const char* name) {
    for (const QMetaObject* m = metaObject; m; m = m->superClass())
        if (std::strcmp(m->className(), name) == 0) return true;
    return false;
}

QString captionFilePath() {
    if (!pathOverride().isEmpty()) return pathOverride();
    return captionFilePathFor(QCoreApplication::applicationFilePath());
}

QString captionFilePathFor(const QString& executablePath) {
    const QFileInfo program(executablePath);
    QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "a.b.exe" gives "a.b.INI". A name whose only dot comes first,
    // such as ".tool", is kept whole and gives ".tool.INI".
    if (dot > 0) name.truncate(dot);
    return program.absolutePath() + u'/' + name + QStringLiteral(".INI");
}

void setCaptionFilePath(const QString& path) { pathOverride() = path; }

QString translateText(const QString& text) {
    IniFile file(captionFilePath());
    // The empty default makes a missing entry and an empty one look alike, so both are filled in
    // below.
    const QString translation = file.readString(stringSection, text, QString());
    if (!translation.isEmpty()) return translation;
    if (file.writeString(stringSection, text, text)) file.save();
    return text;
}

// Inside a composite control (a date picker, a combo box, a tab bar, a grid)
// the inner buttons and labels are Qt's, some of them named by Qt.
static bool insideComposite(const QWidget* control) {
    // Starts at the parent, so a composite does not count as inside itself, and stops at the
    // window, whose own class and surroundings do not matter.
    for (const QWidget* w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        const QMetaObject* m = w->metaObject();
        for (const char* composite :
             {"QAbstractSpinBox", "QComboBox", "QTabBar", "QCalendarWidget", "QAbstractItemView"})
            if (inheritsFromName(m, composite)) return true;
    }
    return false;
}

bool hasTranslatedCaption(const QWidget* control) {
    const QString name = control->objectName();
    if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) return false;
    if (control->property(captionFixedProperty).toBool() || insideComposite(control)) return false;
    const QMetaObject* m = control->metaObject();
    return inheritsFromName(m, "QLabel") || inheritsFromName(m, "QAbstractButton") || inheritsFromName(m, "QGroupBox");
}

// Covers the same three families as hasTranslatedCaption and setCaptionOf; a kind added to one is
// needed in all. Other controls read as empty.
QString captionOf(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) return box->title();
    return {};
}

void setCaptionOf(QWidget* control, const QString& caption) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(caption);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(caption);
    else if (auto* box = qobject_cast<QGroupBox*>(control))
        box->setTitle(caption);
}

std::vector<LoadedCaption> loadCaptions(QWidget* window) {
    std::vector<LoadedCaption> loaded;
    const QString section = window->objectName();
    if (section.isEmpty()) return loaded;
    const IniFile file(captionFilePath());

    window->setWindowTitle(file.readString(section, captionKey, window->windowTitle()));
    loaded.push_back({captionKey, window->windowTitle()});
    // Pre-order over the window's controls; controls of a window inside this one belong to that window.
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->window() != window || !hasTranslatedCaption(control)) continue;
        const QString key = control->objectName();
        setCaptionOf(control, file.readString(section, key, captionOf(control)));
        // Keys the file lacks are listed too, with the designed caption read back from the
        // control; saveCaptions finds out by itself which are missing.
        loaded.push_back({key, captionOf(control)});
    }
    return loaded;
}

// Opens the file anew and asks for each key again, so an entry added since the window was loaded
// is kept.
void saveCaptions(const QString& section, const std::vector<LoadedCaption>& loaded) {
    if (section.isEmpty() || loaded.empty()) return;
    IniFile file(captionFilePath());
    for (const LoadedCaption& entry : loaded)
        if (!file.hasKey(section, entry.key)) file.writeString(section, entry.key, entry.caption);
    file.save();
}

/*
 * Builds a Qt file dialog for saving or opening, runs it through runModal and turns the result
 * into plain strings. Both askers set the dialog up in the same order: options, modes, name
 * filters, then the starting place. A cancelled dialog and an unusable answer look alike to the
 * caller: an empty name. Only saving goes on to complete the name, using the extension found in
 * the chosen filter line.
 */
#include "widgets/save_dialog.h"

#include "widgets/modal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// "A|*.a|B|*.b" -> {"A (*.a)", "B (*.b)"}.
QStringList filterLines(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList lines;
    // Parts are taken in pairs, so a last name without a pattern is dropped: "A|*.a|B" gives "A
    // (*.a)" alone, and an empty filter gives no lines.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) lines << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return lines;
}

void startAt(QFileDialog& dialog, const QString& initialPath) {
    if (initialPath.isEmpty()) return;
    const QFileInfo info(initialPath);
    if (info.isDir()) {
        dialog.setDirectory(initialPath);
    } else {
        // A proposed path whose folder is gone still supplies its file name; the dialog then keeps
        // its own starting folder.
        if (info.absoluteDir().exists()) dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
}

}  // namespace

SaveChoice askSaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix,
                       const QString& initialPath) {
    QFileDialog dialog(parent, title);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filterLines(filter));
    startAt(dialog, initialPath);
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString name = dialog.selectedFiles().front();
    if (!QFileInfo(name).absoluteDir().exists()) return {};
    // A name typed without an extension takes the chosen filter's.
    if (QFileInfo(name).suffix().isEmpty()) {
        // With "All (*.*)" chosen no extension is found, so "report" and a defaultSuffix of "csv"
        // give "report.csv".
        const QString ext = filterExtension(dialog.selectedNameFilter());
        name += QLatin1Char('.') + (ext.isEmpty() ? defaultSuffix : ext);
    }
    return {name, dialog.selectedNameFilter()};
}

QString askOpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& initialPath) {
    QFileDialog dialog(parent, title);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filterLines(filter));
    startAt(dialog, initialPath);
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QString filterExtension(const QString& filterLine) {
    static const QRegularExpression ext(QStringLiteral("\\*\\.(\\w+)"));
    const auto match = ext.match(filterLine);
    return match.hasMatch() ? match.captured(1) : QString();
}

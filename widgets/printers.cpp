/*
 * Sends reports to a printer chosen by name and wraps that as the stateless queue handed to the
 * logic; the test hook runs between a successful print and its answer.
 */
#include "widgets/printers.h"

#include <QPrinter>
#include <QPrinterInfo>

#include "platform/report_painter.h"

bool printReportTo(const Report& report, const QString& printerName, const QString& docName, QString* error) {
    const QPrinterInfo info = printerName.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(printerName);
    // Refused before a QPrinter exists, so no job is begun; error may be null.
    if (info.isNull()) {
        if (error) *error = QStringLiteral("No printer named \"%1\".").arg(printerName);
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    // Set before painting, because the job takes its name when painting begins.
    printer.setDocName(docName);
    return paintReport(report, printer, error);
}

QStringList installedPrinterNames() { return QPrinterInfo::availablePrinterNames(); }

void (*reportPrintedHook)() = nullptr;

namespace {

class SystemPrintQueue final : public PrintQueue {
public:
    QStringList printerNames() const override { return installedPrinterNames(); }
    bool print(const Report& report, const QString& printerName, const QString& jobName,
               QString* error) const override {
        if (!printReportTo(report, printerName, jobName, error)) return false;
        if (reportPrintedHook != nullptr) reportPrintedHook();
        return true;
    }
};

}  // namespace

const PrintQueue& systemPrintQueue() {
    // Built on the first call; later calls return the same object.
    static const SystemPrintQueue queue;
    return queue;
}

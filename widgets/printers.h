// The system's printers: reports printed on a named printer without a
// dialog, through Qt's print support (which stands on the widget libraries;
// logic reaches them as a PrintQueue, platform/print_queue.h).
//
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/print_queue.h"

// Prints the report on the named printer without a dialog, as job docName.
// An empty or unknown printer name is refused with a message; nothing prints.
bool printReportTo(const Report& report, const QString& printerName, const QString& docName, QString* error = nullptr);

// The names of the printers installed on this machine, as printReportTo
// takes them (empty when there is none).
QStringList installedPrinterNames();

// The two above as the PrintQueue the logic is handed.
const PrintQueue& systemPrintQueue();

// Tests only (null otherwise): called by systemPrintQueue().print() once a
// report has gone to the printer, before it answers; a test acts there,
// between a cheque on paper and the commit of its record.
extern void (*reportPrintedHook)();

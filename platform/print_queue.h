// The printers a report goes to without a dialog, as the logic sees them.
// Qt's print support stands on the widget libraries, so logic that prints
// (the cheque) is handed a PrintQueue instead of reaching the printers
// itself: the program hands it the system's queue (widgets/printers.h).
//
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

class Report;

class PrintQueue {
public:
    virtual ~PrintQueue() = default;
    // The names of the installed printers, as print() takes them.
    virtual QStringList printerNames() const = 0;
    // Prints the report on the named printer as job jobName. An empty or
    // unknown printer name is refused with a message; nothing prints then.
    virtual bool print(const Report& report, const QString& printerName, const QString& jobName,
                       QString* error) const = 0;
};

// The one painting routine of reports: the printer, the preview, PDF files and
// images all paint laid-out pages (Report::layout) through paintReportPage, so
// what is previewed is what prints.
//
// Sheets are A4 in the report's orientation with no margins of the device's
// own: the report's margins are part of its pages (ReportPage::originPx), so a
// report pixel lands at the same place on paper whatever the printer's
// hardware margins. Printers are reached through widgets/printers.h (Qt's
// print support stands on widgets); this file needs QtGui only.
//
// GUI thread only.
#pragma once

#include "platform/report.h"

#include <QImage>
#include <QString>
#include <QStringList>

class QPainter;
class QPagedPaintDevice;

// Paints one page; the painter's unit is one report pixel and its origin the
// sheet's top left corner.
void paintReportPage(QPainter& painter, const ReportPage& page);

// Paints every page of the report on the device, one sheet each, after setting
// the device's page layout (A4, the report's orientation, no margins). False
// and a message when the device cannot be painted on.
bool paintReport(const Report& report, QPagedPaintDevice& device, QString* error = nullptr);

// Writes the report as a PDF (title and creator "Vellaro") into a temporary
// file beside fileName that replaces it only once complete: a failure leaves
// an existing file as it was.
bool writeReportPdf(const Report& report, const QString& fileName, QString* error = nullptr);

// One page as an image at the given resolution (96 gives one pixel per report
// pixel), white where nothing is painted.
QImage renderReportPage(const ReportPage& page, double dpi = 96);

/*
 * Paints laid-out report pages on a QPainter and carries them to a paged device, a PDF file or an
 * image. paintReportPage moves the origin to the printable area and sends each object to the
 * helper for its type, so the helpers work in the page's own coordinates. paintReport and
 * renderReportPage only set the scale from report pixels to device pixels around that call, and
 * writeReportPdf runs paintReport on a PDF writer. Errors travel back as false plus a message,
 * which is written only when the caller passed a place for it.
 */
#include "platform/report_painter.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

void paintText(QPainter& p, const ReportText& t) {
    QFont font = t.font;
    // Bold is only ever added here: a font that is already bold stays bold when t.bold is false,
    // unlike in paintCell, where c.bold decides alone.
    if (t.bold) font.setBold(true);
    p.setFont(font);
    p.setPen(t.color);
    p.drawText(t.rectPx, int(t.alignment) | Qt::TextDontClip, t.text);
}

// Each line of the text that is wider than widthPx ends in "…" within it, so
// a cut text is never taken for a whole one.
QString elidedLines(const QString& text, const QFont& font, double widthPx) {
    // The font must be the one that is painted, bold included, or the measured widths would not
    // match the drawn ones.
    const QFontMetricsF metrics(font);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, widthPx);
    return lines.join(QLatin1Char('\n'));
}

void paintCell(QPainter& p, const ReportCell& c) {
    // The frame is drawn before the clip is set, because half of the pen's width lies outside the
    // rectangle and would be cut off.
    p.setPen(QPen(Qt::black, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(c.rectPx);
    p.save();
    p.setClipRect(c.rectPx);
    QFont font = c.font;
    font.setBold(c.bold);
    p.setFont(font);
    p.setPen(Qt::black);
    // The inset is taken at the left and right only: a cell 50 wide leaves 46 for its text.
    const QRectF inside = c.rectPx.adjusted(Report::cellPaddingPx, 0, -Report::cellPaddingPx, 0);
    p.drawText(inside, int(c.alignment) | Qt::AlignVCenter, elidedLines(c.text, font, inside.width()));
    p.restore();
}

// Strokes are given in whole pixels of a bitmap; a 1-pixel pen is centred on
// the pixel so that it covers exactly the pixels the bitmap would.
QPointF pixelCentre(const QPointF& p) { return p + QPointF(0.5, 0.5); }

void paintStroke(QPainter& p, const DrawingStroke& s) {
    p.setPen(s.pen);
    p.setBrush(s.brush);
    const QPolygonF& pts = s.points;
    switch (s.kind) {
        case DrawingStroke::Rectangle:
        case DrawingStroke::Ellipse: {
            if (pts.size() < 2) return;
            // The second corner is excluded, so it is moved back by one first: corners (0,0) and
            // (10,5) give a rectangle from (0.5,0.5) to (9.5,4.5), which a 1-pixel pen draws over
            // columns 0 to 9 and rows 0 to 4.
            const QRectF r(pixelCentre(pts[0]), pixelCentre(pts[1] - QPointF(1, 1)));
            if (s.kind == DrawingStroke::Rectangle)
                p.drawRect(r);
            else
                p.drawEllipse(r);
            return;
        }
        case DrawingStroke::Line:
        case DrawingStroke::Polyline: {
            // Unlike the shapes above, the last point is not moved back, so the line runs up to
            // the pixel it names.
            QPolygonF centred;
            for (const QPointF& pt : pts) centred << pixelCentre(pt);
            p.drawPolyline(centred);
            return;
        }
        case DrawingStroke::Text: {
            if (pts.isEmpty()) return;
            p.setFont(s.font);
            const QFontMetricsF metrics(s.font);
            const QRectF box(pts[0], QSizeF(metrics.horizontalAdvance(s.text), metrics.height()));
            p.fillRect(box, Qt::white);
            p.setPen(s.pen.color());
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s.text);
            return;
        }
    }
}

void paintPicture(QPainter& p, const ReportPicture& pic) {
    p.save();
    // The clip is set before the translation because rectPx is in page coordinates; the strokes
    // that follow count from the picture's own corner.
    p.setClipRect(pic.rectPx);
    p.translate(pic.rectPx.topLeft());
    if (!pic.image.isNull()) {
        if (pic.stretch)
            p.drawImage(QRectF(QPointF(0, 0), pic.rectPx.size()), pic.image);
        else
            p.drawImage(QPointF(0, 0), pic.image);
    }
    for (const DrawingStroke& s : pic.strokes) paintStroke(p, s);
    p.restore();
}

void paintLine(QPainter& p, const ReportLine& l) {
    p.setPen(QPen(l.color, l.widthPx));
    p.drawLine(l.fromPx, l.toPx);
}

// Joins the lambdas into one object whose overloads std::visit picks from by the object's type; a
// type added to ReportObject needs a lambda in paintReportPage or the code does not compile.
template <class... F>
struct Visit : F... {
    using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;  // clang 14 does not deduce it for aggregates

}  // namespace

void paintReportPage(QPainter& painter, const ReportPage& page) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(page.originPx);
    for (const ReportObject& object : page.objects) {
        std::visit(Visit{[&](const ReportText& t) { paintText(painter, t); },
                         [&](const ReportPicture& pic) { paintPicture(painter, pic); },
                         [&](const ReportLine& l) { paintLine(painter, l); },
                         [&](const ReportCell& c) { paintCell(painter, c); }},
                   object);
    }
    painter.restore();
}

bool paintReport(const Report& report, QPagedPaintDevice& device, QString* error) {
    // Full page: no margins of the device's own are kept out of the sheet.
    QPageLayout layout(QPageSize(QPageSize::A4), report.orientation, QMarginsF(0, 0, 0, 0));
    // The layout is set before the painter begins, so that the first sheet already has it.
    layout.setMode(QPageLayout::FullPageMode);
    if (!device.setPageLayout(layout)) {
        if (error) *error = QStringLiteral("The device takes no A4 page.");
        return false;
    }
    const std::vector<ReportPage> pages = report.layout();
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error) *error = QStringLiteral("The printer or file cannot be opened.");
        return false;
    }
    // A report pixel is 1/96 inch: at 1200 dots per inch the scale is 12.5.
    const double scale = device.logicalDpiX() / 96.0;
    for (size_t i = 0; i < pages.size(); ++i) {
        // The device starts on its first page by itself, so a new one is asked for only from the
        // second page on.
        if (i > 0 && !device.newPage()) {
            painter.end();
            if (error) *error = QStringLiteral("A new page could not be started.");
            return false;
        }
        painter.save();
        // Set afresh inside save and restore for each page, or the scales would multiply from page
        // to page.
        painter.scale(scale, scale);
        paintReportPage(painter, pages[i]);
        painter.restore();
    }
    if (!painter.end()) {
        if (error) *error = QStringLiteral("The pages could not be finished.");
        return false;
    }
    return true;
}

bool writeReportPdf(const Report& report, const QString& fileName, QString* error) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    {
        // The block ends the writer's life before commit() closes the file it writes to.
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Vellaro"));
        writer.setCreator(QStringLiteral("Vellaro"));
        writer.setResolution(1200);
        if (!paintReport(report, writer, error)) {
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

QImage renderReportPage(const ReportPage& page, double dpi) {
    const double scale = dpi / 96.0;
    // toSize() rounds to whole pixels: an upright A4 sheet of 793.7 by 1122.5 becomes 794 by 1123
    // at 96 dpi.
    QImage image((page.paperPx * scale).toSize(), QImage::Format_RGB32);
    // Dots per inch become dots per metre, rounded: 96 / 0.0254 = 3779.5 gives 3780.
    image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintReportPage(painter, page);
    return image;
}

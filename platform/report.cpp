/*
 * Turns a report into pages of placed texts and cells, without drawing them. layout starts the
 * first page with pageObjects, puts the title on it, lets layoutTable add rows and further pages
 * from there, and adds the footers last, when every page exists. Positions count from the corner
 * of the printable area, in report pixels. Column widths must be in the table before layout, for
 * instance from fitColumnWidths, since columns of width 0 or less are left out.
 */
#include "platform/report.h"

#include "platform/fonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

QFont reportFont(const QFont& font) {
    QFont f(font);
    // Shaping substitutes the CJK font's digits by glyphs its character map
    // does not name, and a PDF then cannot give those digits back as text.
    f.setStyleStrategy(QFont::PreferNoShaping);
    // A size in points is turned into pixels at 96 per inch, so 12 points give 16; the result is
    // at least 1, as Qt refuses a pixel size of 0.
    if (font.pixelSize() <= 0 && font.pointSizeF() > 0)
        f.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * 96.0 / 72.0))));
    return f;
}

QFont reportTitleFont() { return reportFont(chineseFont(19, true)); }
QFont reportCellFont() { return reportFont(chineseFont(13)); }

QSizeF Report::paperSizePx() const {
    const QSizeF portrait(a4WidthMm * reportPxPerMm, a4HeightMm * reportPxPerMm);
    return orientation == QPageLayout::Landscape ? portrait.transposed() : portrait;
}

QRectF Report::printableRectPx() const {
    const double m = marginMm * reportPxPerMm;
    const QSizeF paper = paperSizePx();
    return QRectF(m, m, paper.width() - 2 * m, paper.height() - 2 * m);
}

double Report::tableRowHeightPx() const { return std::ceil(QFontMetricsF(reportCellFont()).height()) + 4; }

ReportText& Report::addText(const QRectF& rectPx, const QString& text, const QFont& font, Qt::Alignment alignment,
                            bool autoWidth) {
    ReportText t{rectPx, text, reportFont(font), Qt::black, alignment};
    // Replaces the width given in rectPx by that of the widest line; left edge, top and height
    // stay.
    if (autoWidth) {
        const QFontMetricsF metrics(t.font);
        double widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        t.rectPx.setWidth(widest);
    }
    pageObjects.push_back(t);
    return std::get<ReportText>(pageObjects.back());
}

void ReportTable::fitColumnWidths() {
    QFont bold = reportCellFont();
    bold.setBold(true);
    const QFontMetricsF plain(reportCellFont()), titles(bold);
    widthsPx.clear();
    for (size_t r = 0; r < rows.size(); ++r) {
        const QFontMetricsF& metrics = int(r) < fixedRows ? titles : plain;
        // Rows may differ in length; the longest one sets the number of columns.
        if (widthsPx.size() < rows[r].size()) widthsPx.resize(rows[r].size(), 0);
        for (size_t c = 0; c < rows[r].size(); ++c)
            for (const QString& line : rows[r][c].split(QLatin1Char('\n')))
                widthsPx[c] =
                    std::max(widthsPx[c], std::ceil(metrics.horizontalAdvance(line)) + 2 * Report::cellPaddingPx);
    }
}

double Report::titleBandHeight() const {
    if (!titleLines) return 0;
    // Must add up as layoutTitle does, since the table starts at this height: the first line has
    // its place in titleBandHeightPx, and each later line that is not empty adds
    // headerLineHeightPx.
    double height = titleBandHeightPx;
    for (qsizetype i = 1; i < titleLines->size(); ++i)
        if (!titleLines->at(i).isEmpty()) height += headerLineHeightPx;
    return height;
}

void Report::layoutTitle(ReportPage& page) const {
    const double bandWidth = printableRectPx().width();
    const QString title = titleLines->isEmpty() ? QString() : titleLines->front();
    page.objects.push_back(
        ReportText{QRectF((bandWidth - titleTextWidthPx) / 2, titleTextTopPx, titleTextWidthPx, titleTextHeightPx),
                   title, reportTitleFont(), Qt::black, Qt::AlignHCenter | Qt::AlignTop});
    double y = titleBandHeightPx;
    for (qsizetype i = 1; i < titleLines->size(); ++i) {
        if (titleLines->at(i).isEmpty()) continue;
        page.objects.push_back(ReportText{QRectF(0, y, bandWidth, headerLineHeightPx), titleLines->at(i),
                                          reportCellFont(), Qt::black, Qt::AlignHCenter | Qt::AlignVCenter});
        y += headerLineHeightPx;
    }
}

namespace {

// Columns split into runs that fit the printable width side by side; a column
// wider than the page makes a run of its own. Columns of width 0 are left out.
std::vector<std::vector<int>> columnRuns(const ReportTable& table, double pageWidthPx) {
    // Starts with one empty run, so runs.back() exists even for a table without columns.
    std::vector<std::vector<int>> runs(1);
    double x = 0;
    for (int c = 0; c < int(table.widthsPx.size()); ++c) {
        const double w = table.widthsPx[size_t(c)];
        if (w <= 0) continue;
        // With a page of 700, widths 300, 300 and 200 give the runs {0, 1} and {2}. The 1e-6
        // forgives rounding in the sums.
        if (!runs.back().empty() && x + w > pageWidthPx + 1e-6) {
            runs.emplace_back();
            x = 0;
        }
        runs.back().push_back(c);
        x += w;
    }
    return runs;
}

}  // namespace

std::vector<ReportPage> Report::layout() const {
    const QRectF printable = printableRectPx();
    std::vector<ReportPage> pages{ReportPage{paperSizePx(), printable.topLeft(), pageObjects}};
    double top = 0;
    if (titleLines) {
        layoutTitle(pages.front());
        top = titleBandHeight();
    }
    if (table) layoutTable(pages, top);
    layoutFooters(pages);
    return pages;
}

void Report::layoutFooters(std::vector<ReportPage>& pages) const {
    if (footerText.isEmpty()) return;
    const QRectF printable = printableRectPx();
    const QRectF band(0, printable.height() - footerBandHeightPx, printable.width(), footerBandHeightPx);
    for (size_t i = 0; i < pages.size(); ++i) {
        QString text = footerText;
        text.replace(QLatin1String("[Page#]"), QString::number(i + 1));
        pages[i].objects.push_back(
            ReportText{band, text, reportCellFont(), Qt::black, Qt::AlignRight | Qt::AlignVCenter});
    }
}

void Report::layoutTable(std::vector<ReportPage>& pages, double top) const {
    const QRectF printable = printableRectPx();
    // Adding a page may move the earlier ones in memory, so page must be set from the returned
    // pointer each time. A new page repeats pageObjects but not the title.
    auto newPage = [&] {
        pages.push_back(ReportPage{paperSizePx(), printable.topLeft(), pageObjects});
        return &pages.back();
    };
    ReportPage* page = &pages.back();
    double y = top;
    const ReportTable& t = *table;
    const double lineHeight = QFontMetricsF(reportCellFont()).lineSpacing();
    auto rowHeightOf = [&](int r) {
        qsizetype lines = 1;
        for (const QString& text : t.rows[size_t(r)]) lines = std::max(lines, text.count(QLatin1Char('\n')) + 1);
        // A row is as high as its cell with the most lines needs: three lines add two line
        // spacings, rounded up.
        return tableRowHeightPx() + std::ceil((lines - 1) * lineHeight);
    };
    // The footer band is kept free even when there is no footer text.
    const double bottom = printable.height() - footerBandHeightPx;
    const QFont font = reportCellFont();
    const auto runs = columnRuns(t, printable.width());
    for (size_t run = 0; run < runs.size(); ++run) {
        // Each further run of columns starts on a page of its own and goes through all rows again,
        // fixed rows included.
        if (run > 0) {
            page = newPage();
            y = 0;
        }
        int dataRowsOnPage = 0;
        bool rowsOnPage = false;
        auto emitRow = [&](int r) {
            const double rowHeight = rowHeightOf(r);
            double x = 0;
            const auto& cells = t.rows[size_t(r)];
            for (int c : runs[run]) {
                const double w = t.widthsPx[size_t(c)];
                // A row shorter than the table still gets its cells, left empty.
                const QString text = size_t(c) < cells.size() ? cells[size_t(c)] : QString();
                const bool right = size_t(c) < t.rightAligned.size() && t.rightAligned[size_t(c)];
                page->objects.push_back(ReportCell{QRectF(x, y, w, rowHeight), text, font,
                                                   right ? Qt::AlignRight : Qt::AlignLeft, r < t.fixedRows});
                x += w;
            }
            y += rowHeight;
            rowsOnPage = true;
        };
        for (int r = 0; r < int(t.rows.size()); ++r) {
            const bool fits = y + rowHeightOf(r) <= bottom + 1e-6;
            // A row that does not fit opens a new page only when the page already holds a data
            // row, or when a table without fixed rows starts below the title. Otherwise it is
            // placed anyway, so a row taller than a page does not leave empty pages behind.
            if (r >= t.fixedRows && !fits && (dataRowsOnPage > 0 || (!rowsOnPage && y > 0))) {
                page = newPage();
                y = 0;
                dataRowsOnPage = 0;
                for (int f = 0; f < std::min(t.fixedRows, int(t.rows.size())); ++f) emitRow(f);
            }
            emitRow(r);
            if (r >= t.fixedRows) ++dataRowsOnPage;
        }
    }
    // The closing lines end at the right edge of the last run of columns, the one just laid out.
    double tableWidth = 0;
    for (int c : runs.back()) tableWidth += t.widthsPx[size_t(c)];
    for (const QString& line : closingLines) {
        if (y + headerLineHeightPx > bottom + 1e-6) {
            // A page opened for closing lines does not repeat the fixed rows.
            page = newPage();
            y = 0;
        }
        page->objects.push_back(ReportText{QRectF(0, y, tableWidth, headerLineHeightPx), line, font, Qt::black,
                                           Qt::AlignRight | Qt::AlignVCenter});
        y += headerLineHeightPx;
    }
}

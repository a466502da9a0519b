// Test helpers for printed pages: the words of a PDF with their boxes
// (pdftotext -bbox, for Qt's own PDF output), a PDF page rendered at 96 dpi
// (pdftoppm), and waiting for the PDF that the "VellaroPDF" CUPS queue
// (cups-pdf) writes for a print job. See shared PRINTING.md for what each can
// tell: texts and places come from Qt's PDF, the queue's PDF is checked by its
// ink only.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <vector>

struct PdfWord {
    int page;  // from 0
    QString text;
    double xMinPx, yMinPx, xMaxPx, yMaxPx;  // report pixels (points / 0.75)
};

inline QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

// The words of every page, in reading order. Texts are NFKC-normalised: some
// CJK fonts map characters to radicals in extracted text.
inline std::vector<PdfWord> pdfWords(const QString& pdf) {
    const QString html =
        QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    std::vector<PdfWord> words;
    static const QRegularExpression pageRe(QStringLiteral("<page "));
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    const QStringList pages = html.split(pageRe);
    for (qsizetype p = 1; p < pages.size(); ++p) {
        auto it = wordRe.globalMatch(pages[p]);
        while (it.hasNext()) {
            const auto m = it.next();
            QString text = m.captured(5);
            text.replace(QLatin1String("&amp;"), QLatin1String("&"))
                .replace(QLatin1String("&lt;"), QLatin1String("<"))
                .replace(QLatin1String("&gt;"), QLatin1String(">"))
                .replace(QLatin1String("&quot;"), QLatin1String("\""));
            words.push_back({int(p - 1), text.normalized(QString::NormalizationForm_KC),
                             m.captured(1).toDouble() / 0.75, m.captured(2).toDouble() / 0.75,
                             m.captured(3).toDouble() / 0.75, m.captured(4).toDouble() / 0.75});
        }
    }
    return words;
}

inline const PdfWord* findWord(const std::vector<PdfWord>& words, const QString& text, int page = -1) {
    for (const PdfWord& w : words)
        if (w.text == text && (page < 0 || w.page == page)) return &w;
    return nullptr;
}

inline int pdfPageCount(const QString& pdf) {
    static const QRegularExpression pagesRe(QStringLiteral("Pages:\\s+(\\d+)"));
    return pagesRe.match(QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}))).captured(1).toInt();
}

// Page `page` (from 1) rendered at the resolution, as an image.
inline QImage renderPdfPage(const QString& pdf, const QString& outStem, int page = 1, int dpi = 96) {
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, outStem});
    return QImage(outStem + QStringLiteral(".png"));
}

// The complete PDFs cups-pdf wrote for jobs titled docName, by name: waits
// up to 30 s for count of them (fewer when they do not come).
inline QStringList waitForQueuePdfs(const QString& docName, int count) {
    const QDir out(QDir::homePath() + QStringLiteral("/PDF"));
    QStringList found;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        found.clear();
        for (const QString& name : out.entryList({docName + QStringLiteral("*.pdf")}, QDir::Files)) {
            const QString path = out.filePath(name);
            // cups-pdf writes the file in place: wait until its end is there.
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
                f.seek(std::max<qint64>(0, f.size() - 32));
                if (f.readAll().contains("%%EOF")) found << path;
            }
        }
        if (found.size() >= count) return found;
        QThread::msleep(100);
    }
    return found;
}

// The PDF cups-pdf wrote for the job titled docName (waits up to 30 s).
inline QString waitForQueuePdf(const QString& docName) { return waitForQueuePdfs(docName, 1).value(0); }

// The bounding box of the dark pixels inside the region (empty when none).
inline QRect inkBox(const QImage& image, const QRect& region, int darkBelow = 160) {
    QRect box;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < darkBelow) box |= QRect(x, y, 1, 1);
    return box;
}

/*
 * Builds a dialog that shows a report page by page and sends it to a printer or a PDF file. The
 * view holds no report of its own: whenever it needs pages it emits paintRequested, and the dialog
 * paints report_ onto the printer it is given. Printing and PDF export start again from the same
 * report_, so zoom and page position do not affect them. Captions and messages pass through the
 * owner's hooks where these are set, and the dialogs opened here with runModal can be answered by
 * tests.
 */
#include "widgets/report_preview.h"

#include "platform/report_painter.h"
#include "platform/shell_open.h"
#include "widgets/focus_frame.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/save_dialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

// hooks_ must be filled before the body runs, because text() uses it from the window title on.
ReportPreview::ReportPreview(Report report, QWidget* parent, PreviewHooks hooks)
    : QDialog(parent), report_(std::move(report)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(text("列印報表"));
    resize(900, 700);

    printer_ = new QPrinter(QPrinter::HighResolution);
    // Zero margins and full page put the painter's origin at the corner of the sheet. This printer
    // serves the preview alone; printWithDialog makes its own.
    printer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), report_.orientation, QMarginsF(0, 0, 0, 0)));
    printer_->setFullPage(true);
    view = new QPrintPreviewWidget(printer_, this);
    view->setZoomMode(QPrintPreviewWidget::FitToWidth);
    pagesFrame = new FocusFrame(view, this);
    // Runs again at each refresh of the view, so the report is read from the member and not from a
    // copy.
    connect(view, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* printer) { paintReport(report_, *printer); });
    connect(view, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::showPageNumbers);

    // Tab reaches every button and the pages; Enter or Space presses the
    // button with the focus.
    auto button = [this](const char* caption, const char* name) {
        // The caption is translated but the object name is fixed, so lookups by name work in any
        // language.
        auto* b = new GlyphButton(text(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    printButton = button("列印", "printButton");
    pdfButton = button("PDF", "pdfButton");
    exportButton = button("輸出", "exportButton");
    firstButton = button("最前", "uFirst");
    previousButton = button("前頁", "uPrevious");
    nextButton = button("後頁", "uNext");
    lastButton = button("最後", "uLast");
    zoomInButton = button("放大", "zoomIn");
    zoomOutButton = button("縮小", "zoomOut");
    closeButton = button("關閉 Esc", "CloseBtn");
    pageLabel = new QLabel(this);
    // Stays hidden until setOwnerExport supplies a handler.
    exportButton->hide();

    connect(printButton, &QPushButton::clicked, this, &ReportPreview::printWithDialog);
    connect(pdfButton, &QPushButton::clicked, this, &ReportPreview::exportPdf);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the test.
        if (ownerExport_) ownerExport_();
    });
    connect(firstButton, &QPushButton::clicked, this, [this] {
        view->setCurrentPage(1);
        showPageNumbers();
    });
    connect(previousButton, &QPushButton::clicked, this, [this] {
        // No bound is checked here; the label is then read back from the view, so it shows the
        // page the view really stands on.
        view->setCurrentPage(view->currentPage() - 1);
        showPageNumbers();
    });
    connect(nextButton, &QPushButton::clicked, this, [this] {
        view->setCurrentPage(view->currentPage() + 1);
        showPageNumbers();
    });
    connect(lastButton, &QPushButton::clicked, this, [this] {
        view->setCurrentPage(view->pageCount());
        showPageNumbers();
    });
    connect(zoomInButton, &QPushButton::clicked, this, [this] { view->zoomIn(); });
    connect(zoomOutButton, &QPushButton::clicked, this, [this] { view->zoomOut(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* bar = new QHBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(printButton), static_cast<QWidget*>(pdfButton), static_cast<QWidget*>(exportButton),
          static_cast<QWidget*>(firstButton), static_cast<QWidget*>(previousButton), static_cast<QWidget*>(nextButton),
          static_cast<QWidget*>(lastButton), static_cast<QWidget*>(zoomInButton), static_cast<QWidget*>(zoomOutButton)})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(pageLabel);
    bar->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(pagesFrame, 1);
    // The bar from left to right, then the pages (their arrows and page keys scroll).
    QWidget* previous = printButton;
    // setTabOrder links one pair at a time, so each widget becomes the start of the next link. The
    // export button is linked although hidden: Tab skips it until it is shown, and then it is
    // already in its place.
    for (QWidget* w :
         {static_cast<QWidget*>(pdfButton), static_cast<QWidget*>(exportButton), static_cast<QWidget*>(firstButton),
          static_cast<QWidget*>(previousButton), static_cast<QWidget*>(nextButton), static_cast<QWidget*>(lastButton),
          static_cast<QWidget*>(zoomInButton), static_cast<QWidget*>(zoomOutButton), static_cast<QWidget*>(closeButton),
          static_cast<QWidget*>(view)}) {
        setTabOrder(previous, w);
        previous = w;
    }
    printButton->setFocus();

    // Must follow the paintRequested connection, which supplies the pages, and the creation of
    // pageLabel, which the previewChanged handler writes to.
    view->updatePreview();
    showPageNumbers();
}

void ReportPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is framed from the start, as after a Tab (the style frames a
    // button's focus only once the keys have moved it).
    setAttribute(Qt::WA_KeyboardFocusChange);
}

ReportPreview::~ReportPreview() {
    // Qt deletes child widgets in the base class destructor, after this body, when the printer
    // would already be gone. Deleting the view here also takes it off its parent's list, so it is
    // not deleted twice.
    delete view;  // before the printer it paints on
    delete printer_;
}

QString ReportPreview::text(const char* utf8) const {
    const QString s = QString::fromUtf8(utf8);
    return hooks_.translate ? hooks_.translate(s) : s;
}

// The hook gets the message as it stands; without a hook, the message box shows it after text().
void ReportPreview::inform(const QString& message) {
    if (hooks_.inform) {
        hooks_.inform(message);
        return;
    }
    QMessageBox box(QMessageBox::Information, windowTitle(), text(message.toUtf8().constData()), QMessageBox::Ok, this);
    runModal(box);
}

bool ReportPreview::ask(const QString& question) {
    if (hooks_.ask) return hooks_.ask(question);
    QMessageBox box(QMessageBox::Question, windowTitle(), text(question.toUtf8().constData()),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Any other way of ending the box, Esc included, counts as no.
    return runModal(box) == QMessageBox::Yes;
}

void ReportPreview::setOwnerExport(std::function<void()> handler) {
    ownerExport_ = std::move(handler);
    // This setter and setExportsShown both test the handler and the flag, so they may be called in
    // either order. An empty handler hides the button again.
    exportButton->setVisible(ownerExport_ && exportsShown_);
}

void ReportPreview::setExportsShown(bool shown) {
    exportsShown_ = shown;
    pdfButton->setVisible(shown);
    exportButton->setVisible(shown && ownerExport_);
}

int ReportPreview::pageCount() const { return view->pageCount(); }
int ReportPreview::currentPage() const { return view->currentPage(); }

void ReportPreview::showPageNumbers() {
    // A translation has to keep both markers: %1 takes the page count and %2 the current page, so
    // page 2 of 3 reads 總3頁  第2頁.
    pageLabel->setText(text("總%1頁  第%2頁").arg(view->pageCount()).arg(view->currentPage()));
}

void ReportPreview::printWithDialog() {
    // A separate printer, so that choices made in the dialog do not change the preview's page
    // layout.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName_.isEmpty() ? windowTitle() : docName_);
    QPrintDialog dialog(&printer, this);
    // Cancelling ends quietly; a message appears when painting fails.
    if (runModal(dialog) != QDialog::Accepted) return;
    QString error;
    if (!paintReport(report_, printer, &error)) inform(QStringLiteral("列印失敗: ") + error);
}

void ReportPreview::exportPdf() {
    const SaveChoice choice = askSaveFile(this, text("輸出"), QStringLiteral("PDF|*.pdf"), QStringLiteral("pdf"));
    if (choice.fileName.isEmpty()) return;
    // Asked before anything is written, so answering no leaves the existing file as it was.
    if (QFileInfo::exists(choice.fileName) && !ask(QStringLiteral("檔案存在, 取代它嗎?"))) return;
    QString error;
    if (!writeReportPdf(report_, choice.fileName, &error)) {
        inform(QStringLiteral("輸出失敗: ") + error);
        return;
    }
    // Reached after a successful write only, so a failed export opens nothing.
    shellOpen(choice.fileName);
}

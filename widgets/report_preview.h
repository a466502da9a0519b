// ReportPreview: the modal preview of a report, on QPrintPreviewWidget, with
// printing through the print dialog, page navigation, zoom, export to PDF and,
// when its owner gives one, the owner's own export ("輸出").
//
// The preview paints through the report painter, as the printer and the PDF
// file do. Its captions and messages go through the owner's hooks (the
// program's caption translation, message and question windows), which get the
// texts untranslated; without hooks the texts stand as given and messages use
// a plain message box.
//
// By keys: Tab reaches every button and the pages, Enter or Space presses
// the button with the focus, Esc closes; the focus starts on 列印. The
// focus is framed wherever it is, on the pages too (pagesFrame).
//
// GUI thread only.
#pragma once

#include "platform/report.h"

#include <QDialog>

#include <functional>

class FocusFrame;
class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

struct PreviewHooks {
    std::function<QString(const QString&)> translate;
    std::function<void(const QString&)> inform;
    std::function<bool(const QString&)> ask;
};

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(Report report, QWidget* parent = nullptr, PreviewHooks hooks = {});
    ~ReportPreview() override;

    // The owner's export, run by exportButton; the button shows only when set.
    void setOwnerExport(std::function<void()> handler);
    // Shows or hides every export (PDF and the owner's).
    void setExportsShown(bool shown);

    // The print job's title (the window's title when not set).
    void setDocName(const QString& name) { docName_ = name; }

    const Report& report() const { return report_; }
    int pageCount() const;
    int currentPage() const;  // from 1

    // Asks for the printer through the print dialog and prints on it.
    void printWithDialog();
    // Asks for a file name and writes the report there as PDF, then opens it.
    void exportPdf();

    QPrintPreviewWidget* view;
    FocusFrame* pagesFrame;  // round view
    QPushButton* printButton;
    QPushButton* pdfButton;
    QPushButton* exportButton;
    QPushButton* firstButton;
    QPushButton* previousButton;
    QPushButton* nextButton;
    QPushButton* lastButton;
    QPushButton* zoomInButton;
    QPushButton* zoomOutButton;
    QPushButton* closeButton;
    QLabel* pageLabel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(const char* utf8) const;
    void inform(const QString& message);
    bool ask(const QString& question);
    void showPageNumbers();

    Report report_;
    PreviewHooks hooks_;
    std::function<void()> ownerExport_;
    bool exportsShown_ = true;
    QString docName_;
    QPrinter* printer_;
};

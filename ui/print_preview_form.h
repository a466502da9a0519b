// TPrintPreviewForm: the report window through which lists are printed and
// cheque layouts previewed. Its users create it, give it content (a grid with
// header lines, or the controls of a panel through addControlsToReport) and
// call printButtonClick, which opens the report's modal preview; from there
// the user prints, exports PDF, or exports the bound grid (.xls or .csv).
//
// The report: title band with header1, the table made from reportGrid (cell
// for cell, title row bold, columns after lastLeftColumn right-aligned, widths
// from boundGrid, landscape when the grid's columns add up to more than 700
// pixels), and whatever objects were added on the page. buildReport() makes
// it afresh from the current content at every preview.
//
// Nothing in the program shows the window itself; shown, it offers the printer
// list, a page range, page navigation over its own preview and the export.
//
// GUI thread only.
#pragma once

#include "platform/report.h"
#include "ui/window_base.h"

#include <string>

class ActionList;
class GlyphButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrintPreviewWidget;
class QPrinter;
class QStatusBar;
class StringGrid;

class TPrintPreviewForm : public TLForm {
    Q_OBJECT
public:
    explicit TPrintPreviewForm(QWidget* owner);
    ~TPrintPreviewForm() override;

    void setHeaders(const QString& text1, const QString& text2, const QString& text3);
    // boundGrid := grid; lastLeftColumn := lastLeft, or the grid's last column
    // for -1; a column 0 narrower than 5 pixels gets width 0.
    void bindGrid(StringGrid* grid, int lastLeft);
    void addControlsToReport(QWidget* container, int leftOffsetPx, int topOffsetPx, bool byComponents);
    bool addControlToReport(QWidget* control, int leftOffsetPx, int topOffsetPx);

    // The report as it prints now.
    Report buildReport() const;
    // Opens the report's modal preview; returns when it is closed.
    void printButtonClick();

    void FormShow();
    void exportButtonClick();
    void fromPageKeyPress();
    void printCurrentButtonClick() {}
    void NoActionExecute();
    void uFirstClick();
    void uPreviousClick();
    void uNextClick();
    void uLastClick();

    QString header1, header2, header3;
    // Printed under the table (a list's count and total).
    QStringList closingLines;
    StringGrid* reportGrid = nullptr;
    StringGrid* boundGrid = nullptr;
    int lastLeftColumn = -1;
    // The page template: orientation and the objects added from controls.
    Report frxReport1;
    // False hides the preview's exports (the layout designer's preview).
    bool previewExports = true;

    QComboBox* printer;
    QLineEdit* fromPage;
    QLineEdit* toPage;
    GlyphButton* printButton;
    GlyphButton* exportButton;
    GlyphButton* CloseBtn;
    GlyphButton* printCurrentButton;
    GlyphButton* zoomIn;
    GlyphButton* zoomOut;
    GlyphButton* uFirst;
    GlyphButton* uPrevious;
    GlyphButton* uNext;
    GlyphButton* uLast;
    QLabel* pagesPanel;
    QLabel* pagePanel;
    QPrintPreviewWidget* GmPreview1;
    ActionList* actions;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the bound grid's export; "" or the message to show (the old file
    // is then untouched).
    std::string writeXlsExport(const std::string& fileName) const;
    std::string writeCsvExport(const std::string& fileName) const;

    QPrinter* previewPrinter_;
    bool formShown_ = false;
};

/*
 * Turns a list grid with its header lines, or controls laid on a page, into a Report, and offers
 * it for preview, printing and export. The setters and public members just store content, which
 * buildReport reads afresh for each preview, so the content has to be set before printButtonClick
 * is called. reportGrid supplies the printed cells; boundGrid supplies the printed widths and is
 * the source of both exports. A column index, and with it lastLeftColumn, must therefore mean the
 * same column in both grids.
 */
#include "ui/print_preview_form.h"

#include "money/money.h"
#include "platform/csv_file.h"
#include "platform/grid_export.h"
#include "platform/korvex_excel.h"
#include "platform/report_painter.h"
#include "platform/shell_open.h"
#include "store/the_database.h"
#include "ui/captions.h"
#include "ui/dialogs.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/report_controls.h"
#include "widgets/report_preview.h"
#include "widgets/save_dialog.h"
#include "widgets/string_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

#include <numeric>

namespace {

// The limit itself still fits the template's orientation: columns adding up to 700 leave it alone,
// 701 turn the page to landscape.
constexpr int landscapeAbovePx = 700;
// A column 0 of width 4 is hidden by bindGrid, one of width 5 is kept.
constexpr int hiddenIdColumnBelowPx = 5;

QLabel* addLabel(QWidget* parent, const char* name, const QRect& geometry, const char* caption) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

GlyphButton* addButton(QWidget* parent, const char* name, const QRect& geometry, const char* caption,
                       const char* hint = nullptr) {
    auto* button = new GlyphButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    if (hint) button->setToolTip(QString::fromUtf8(hint));
    return button;
}

// Position in the result equals the grid's column index, which lets the exports use what
// exportedColumns returns as indexes into the grid.
std::vector<int> columnWidths(const StringGrid& grid) {
    std::vector<int> widths;
    for (int c = 0; c < grid.colCount(); ++c) widths.push_back(grid.colWidth(c));
    return widths;
}

// Takes the widths as they are now, so a column that bindGrid set to width 0 adds nothing to the
// sum.
int sumOfWidths(const StringGrid& grid) {
    int sum = 0;
    for (int c = 0; c < grid.colCount(); ++c) sum += grid.colWidth(c);
    return sum;
}

}  // namespace

TPrintPreviewForm::TPrintPreviewForm(QWidget* owner) : TLForm(owner, QStringLiteral("PrintPreviewForm")) {
    setWindowTitle(QStringLiteral("列印報表"));
    resize(1000, 700);

    addLabel(this, "Label1", QRect(8, 12, 60, 22), "列印機:");
    printer = new QComboBox(this);
    printer->setObjectName(QStringLiteral("printer"));
    printer->setGeometry(70, 8, 260, 28);
    addLabel(this, "Label2", QRect(350, 12, 60, 22), "頁數由:");
    fromPage = new QLineEdit(QStringLiteral("1"), this);
    fromPage->setObjectName(QStringLiteral("fromPage"));
    fromPage->setGeometry(412, 8, 50, 28);
    fromPage->installEventFilter(this);
    addLabel(this, "Label3", QRect(470, 12, 24, 22), "至");
    toPage = new QLineEdit(QStringLiteral("1"), this);
    toPage->setObjectName(QStringLiteral("toPage"));
    toPage->setGeometry(496, 8, 50, 28);

    int x = 8;
    // Each call gives the next 92-pixel slot and moves on by 96, which leaves a gap of 4. The ten
    // buttons start at 8, 104, 200 and so on; the last runs from 872 to 964, inside the window's
    // 1000.
    auto next = [&x] {
        const QRect r(x, 44, 92, 32);
        x += 96;
        return r;
    };
    printButton = addButton(this, "printButton", next(), "列印", "列印報表");
    exportButton = addButton(this, "exportButton", next(), "輸出");
    printCurrentButton = addButton(this, "printCurrentButton", next(), "此頁");
    zoomIn = addButton(this, "zoomIn", next(), "放大");
    zoomOut = addButton(this, "zoomOut", next(), "縮小");
    uFirst = addButton(this, "uFirst", next(), "最前", "最前一頁");
    uPrevious = addButton(this, "uPrevious", next(), "前頁", "前一頁");
    uNext = addButton(this, "uNext", next(), "後頁", "後一頁");
    uLast = addButton(this, "uLast", next(), "最後", "最後一頁");
    CloseBtn = addButton(this, "CloseBtn", next(), "關閉 Esc", "退出");

    // QPrinter is no QObject and so has no parent to delete it; the destructor does that.
    previewPrinter_ = new QPrinter(QPrinter::HighResolution);
    GmPreview1 = new QPrintPreviewWidget(previewPrinter_, this);
    GmPreview1->setObjectName(QStringLiteral("GmPreview1"));
    GmPreview1->setGeometry(8, 84, 984, 580);
    GmPreview1->setZoomFactor(0.8);
    // Runs whenever the preview widget lays out its pages, and builds the report anew each time,
    // so updatePreview() is enough to show changed content.
    connect(GmPreview1, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* device) { paintReport(buildReport(), *device); });
    // The status bar's two panels; like the original they are not updated.
    pagesPanel = new QLabel(QStringLiteral("總30頁"), this);
    pagesPanel->setGeometry(8, 672, 120, 22);
    pagePanel = new QLabel(QStringLiteral("第1頁"), this);
    pagePanel->setGeometry(132, 672, 120, 22);

    actions = new ActionList(this);
    // TLForm gives Esc no meaning of its own, so this action is what lets the key close the
    // window.
    QAction* no = actions->add(QStringLiteral("NoAction"), QKeySequence(Qt::Key_Escape), [this] { NoActionExecute(); });
    actions->add(QStringLiteral("YesAction"), QKeySequence(Qt::Key_F4), [] {});
    ActionList::bind(CloseBtn, no);
    connect(printButton, &QPushButton::clicked, this, &TPrintPreviewForm::printButtonClick);
    connect(exportButton, &QPushButton::clicked, this, &TPrintPreviewForm::exportButtonClick);
    connect(uFirst, &QPushButton::clicked, this, &TPrintPreviewForm::uFirstClick);
    connect(uPrevious, &QPushButton::clicked, this, &TPrintPreviewForm::uPreviousClick);
    connect(uNext, &QPushButton::clicked, this, &TPrintPreviewForm::uNextClick);
    connect(uLast, &QPushButton::clicked, this, &TPrintPreviewForm::uLastClick);

    loadCaptions();

    // No printer installed leaves the list empty; the window works all the same.
    const QStringList names = QPrinterInfo::availablePrinterNames();
    printer->addItems(names);
    const int current = names.indexOf(QPrinterInfo::defaultPrinterName());
    // indexOf gives -1 when the default printer is not in the list; the first entry is then
    // chosen, or no entry at all when the list is empty.
    printer->setCurrentIndex(current >= 0 ? current : (names.isEmpty() ? -1 : 0));
}

TPrintPreviewForm::~TPrintPreviewForm() {
    delete GmPreview1;  // before the printer it paints on
    delete previewPrinter_;
}

void TPrintPreviewForm::setHeaders(const QString& text1, const QString& text2, const QString& text3) {
    header1 = text1;
    header2 = text2;
    header3 = text3;
}

// With -1 and a grid of 10 columns lastLeftColumn becomes 9, and since no index is greater, no
// column is right-aligned or exported as an amount. The number is worked out once, here, so
// columns added to the grid later need another call.
void TPrintPreviewForm::bindGrid(StringGrid* grid, int lastLeft) {
    boundGrid = grid;
    lastLeftColumn = lastLeft == -1 && grid ? grid->colCount() - 1 : lastLeft;
    // This changes the caller's own grid, so the column stays hidden there after the report is
    // done.
    if (grid && grid->colCount() > 0 && grid->colWidth(0) < hiddenIdColumnBelowPx) grid->setColWidth(0, 0);
}

// The leading :: in the body picks the free function; without it the name would resolve to this
// member, whose parameters differ.
void TPrintPreviewForm::addControlsToReport(QWidget* container, int leftOffsetPx, int topOffsetPx, bool byComponents) {
    ::addControlsToReport(frxReport1, *container, QPoint(leftOffsetPx, topOffsetPx), byComponents);
}

bool TPrintPreviewForm::addControlToReport(QWidget* control, int leftOffsetPx, int topOffsetPx) {
    return ::addControlToReport(frxReport1, *control, QPoint(leftOffsetPx, topOffsetPx));
}

// Titles and table go into a copy, so frxReport1 keeps just its page objects and orientation, and
// repeated previews do not pile up content.
Report TPrintPreviewForm::buildReport() const {
    Report report = frxReport1;
    report.titleLines = QStringList{header1, header2, header3};
    // A page made from controls alone ends here: it gets the title lines but neither a table nor
    // the closing lines.
    if (!reportGrid) return report;
    if (sumOfWidths(*reportGrid) > landscapeAbovePx) report.orientation = QPageLayout::Landscape;

    ReportTable table;
    table.fixedRows = 1;
    // Counted on reportGrid but also used below to read boundGrid's widths, so the bound grid
    // needs at least as many columns.
    const int columns = reportGrid->colCount();
    for (int r = 0; r < reportGrid->rowCount(); ++r) {
        std::vector<QString> row;
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) row.push_back(reportGrid->cell(c, r));
        table.rows.push_back(std::move(row));
    }
    // With lastLeftColumn 2, columns 0 to 2 stay on the left and column 3 onwards goes to the
    // right.
    for (int c = 0; c < columns; ++c) table.rightAligned.push_back(c > lastLeftColumn);
    // Without a bound grid each column is as wide as its widest text.
    if (boundGrid)
        for (int c = 0; c < columns; ++c) table.widthsPx.push_back(boundGrid->colWidth(c));
    else
        table.fitColumnWidths();
    report.table = std::move(table);
    report.closingLines = closingLines;
    return report;
}

// The hooks and the export callback capture this window. That holds because the preview is a local
// object and runModal returns before it is destroyed.
void TPrintPreviewForm::printButtonClick() {
    PreviewHooks hooks{
        [](const QString& text) { return translateText(text); },
        [this](const QString& text) { showInfo(text, this); },
        [this](const QString& text) { return askYesNo(text, this); },
    };
    ReportPreview preview(buildReport(), this, std::move(hooks));
    // Without a bound grid exportButtonClick could do no more than show its refusal, so the
    // preview is not given the callback.
    if (boundGrid) preview.setOwnerExport([this] { exportButtonClick(); });
    preview.setExportsShown(previewExports);
    runModal(preview);
}

void TPrintPreviewForm::showEvent(QShowEvent* event) {
    TLForm::showEvent(event);
    // FormShow opens a modal preview, which would otherwise run inside the show event and hold it
    // up until the preview is closed. The zero timer lets the event finish first. With this window
    // as its context the timer call is dropped if the window is destroyed, and the isVisible test
    // covers a window hidden again in the meantime.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) FormShow();
    });
}

// Looks at boundGrid at this moment, so bindGrid has to be called before the window is shown for
// the export button to appear.
void TPrintPreviewForm::FormShow() {
    exportButton->setVisible(boundGrid != nullptr);
    GmPreview1->updatePreview();
    printButtonClick();
}

bool TPrintPreviewForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fromPage && isEnterPress(event)) {
        fromPageKeyPress();
        // Returning true keeps Enter from the edit field; other keys, and other watched objects,
        // go on to the base class.
        return true;
    }
    return TLForm::eventFilter(watched, event);
}

// "0" or "-3" brings the message, while text that is no number passes without one. In each case
// the text ends up selected and the field keeps the focus, ready to be typed over.
void TPrintPreviewForm::fromPageKeyPress() {
    bool number = false;
    const int page = fromPage->text().toInt(&number);
    if (number && page <= 0) showInfo(QStringLiteral("頁數不能少過零."), this);
    fromPage->selectAll();
    fromPage->setFocus();
}

void TPrintPreviewForm::NoActionExecute() { close(); }
// Pages count from 1, which is why uLastClick can pass pageCount() as it is.
void TPrintPreviewForm::uFirstClick() { GmPreview1->setCurrentPage(1); }
void TPrintPreviewForm::uPreviousClick() { GmPreview1->setCurrentPage(GmPreview1->currentPage() - 1); }
void TPrintPreviewForm::uNextClick() { GmPreview1->setCurrentPage(GmPreview1->currentPage() + 1); }
void TPrintPreviewForm::uLastClick() { GmPreview1->setCurrentPage(GmPreview1->pageCount()); }

// All questions and refusals come before the first byte is written: a bound grid, a chosen name, a
// known kind, not the database, and consent to replace an existing file. Leaving at any of these
// steps changes no file.
void TPrintPreviewForm::exportButtonClick() {
    if (!boundGrid) {
        showInfo(QStringLiteral("無法使用這功能."), this);
        return;
    }
    const SaveChoice choice =
        askSaveFile(this, translateText(QStringLiteral("輸出")),
                    QStringLiteral("Excel File|*.xls|Comma 分隔檔案|*.csv"), QStringLiteral("xls"));
    if (choice.fileName.isEmpty()) return;
    QString fileName = choice.fileName;
    // A name of neither kind takes the chosen filter's extension.
    if (exportKindOf(fileName.toStdU16String()) == ExportKind::None)
        fileName += QLatin1Char('.') + filterExtension(choice.selectedFilter);
    // Asked again because the name may just have gained its extension: "list" with the csv filter
    // is now "list.csv". If the kind is still unknown, the export ends without a message.
    const ExportKind kind = exportKindOf(fileName.toStdU16String());
    if (kind == ExportKind::None) return;
    // Comes before the question about replacing, so that a quick yes cannot overwrite the
    // database. filePath() is tested first to keep a null path from sameFile.
    if (theDatabase.filePath() && sameFile(fileName.toStdString(), theDatabase.filePath())) {
        showInfo(QStringLiteral("不能輸出到資料庫檔案."), this);
        return;
    }
    if (QFileInfo::exists(fileName) && !askYesNo(QStringLiteral("檔案存在, 取代它嗎?"), this)) return;

    // Override cursors stack, so each set needs its restore. The writers report failure through
    // their result, and the cursor is restored before any message opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string path = fileName.toStdString();
    const std::string error = kind == ExportKind::Xls ? writeXlsExport(path) : writeCsvExport(path);
    QApplication::restoreOverrideCursor();
    if (!error.empty()) {
        showInfo(QString::fromStdString(error), this);
        return;
    }
    if (askYesNo(QStringLiteral("資料已成功輸出, 開啟嗎?"), this)) shellOpen(fileName);
}

// Expects boundGrid to be set, which exportButtonClick checks. The header lines go to rows 1 to 3
// of the first column, row 4 stays empty, and the grid starts at row 5 with its title row.
std::string TPrintPreviewForm::writeXlsExport(const std::string& fileName) const {
    const std::vector<int> columns = exportedColumns(columnWidths(*boundGrid));
    TKorvexExcel excel(fileName);
    if (!excel.workbookOpen()) return "必須安裝Excel才能使用此功能.";
    // The export replaces the file: start from an empty workbook, never from
    // the cells of the file it replaces.
    excel.closeWorkbook();
    excel.newWorkbook();
    // Sheet columns count from 1, hence i + 1. The division drops the remainder: 100 pixels give
    // 14.
    for (size_t i = 0; i < columns.size(); ++i) excel.setColumnWidth(int(i) + 1, boundGrid->colWidth(columns[i]) / 7);
    excel.setVisible(false);
    const QString headers[] = {header1, header2, header3};
    for (int r = 0; r < 3; ++r) excel.setCellValue(1, r + 1, headers[r].toStdU16String());
    for (size_t i = 0; i < columns.size(); ++i) {
        // i is the place in the sheet and c the column in the grid. If columns were {1, 3}, grid
        // column 3 would go to sheet column 2, so columns left out leave no gap.
        const int c = columns[i];
        // A date column stays text: the apostrophe keeps a spreadsheet from reading it as a date.
        const bool dates = boundGrid->cell(c, 0).contains(QStringLiteral("日期"));
        // The right-aligned columns hold amounts: numbers, below their title.
        const bool amounts = c > lastLeftColumn;
        if (amounts) excel.setAmountColumn(int(i) + 1);
        for (int r = 0; r < boundGrid->rowCount(); ++r) {
            const std::u16string text = boundGrid->wideCell(c, r);
            const Money::Reading amount = Money::read(text);
            // Row 0 is the title and stays text even above amounts. A cell below it that does not
            // read as an amount, an empty one for example, is written as text instead of being
            // dropped.
            if (amounts && r > 0 && amount.ok())
                excel.setCellValue(int(i) + 1, r + 5, amount.money.stored());
            else
                excel.setCellValue(int(i) + 1, r + 5, ((dates ? u"'" : u"") + text));
        }
    }
    // The result is kept and not returned at once, so that quit() also runs after a failed save.
    const std::string error = excel.save(fileName);
    excel.quit();
    return error;
}

// Unlike the .xls export this writes neither header lines nor an apostrophe before dates: the
// grid's title row is the first line of the file. It expects boundGrid to be set as well.
std::string TPrintPreviewForm::writeCsvExport(const std::string& fileName) const {
    const std::vector<int> columns = exportedColumns(columnWidths(*boundGrid));
    TextRows rows;
    for (int r = 0; r < boundGrid->rowCount(); ++r) {
        std::vector<std::u16string> row;
        for (int c : columns) {
            std::u16string text = boundGrid->wideCell(c, r);
            // An amount loses its thousands separators ("1,234.50" is written
            // 1234.50, a number to whatever reads the file); any other text,
            // a name with a comma included, is written as the list shows it.
            if (c > lastLeftColumn && r > 0 && Money::read(text).ok()) std::erase(text, u',');
            row.push_back(std::move(text));
        }
        rows.push_back(std::move(row));
    }
    return writeCsv(rows, fileName);
}

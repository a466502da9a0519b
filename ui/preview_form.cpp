/*
 * Lays out a window of sample controls and makes a report from two of them and a grid.
 * Button1Click adds the two controls to the template frxReport1, refills the grid, stores the
 * result of prepareReport in prepared_ and previews it. Button2Click prints prepared_, so it
 * prints the report last previewed, and later changes to the grid do not reach the paper until
 * Button1Click runs again.
 */
#include "ui/preview_form.h"

#include "platform/report_painter.h"
#include "ui/dialogs.h"
#include "widgets/modal.h"
#include "widgets/panel.h"
#include "widgets/printers.h"
#include "widgets/report_controls.h"
#include "widgets/report_preview.h"
#include "widgets/shape.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace {

// Hands the control back with its own type, so that one expression can create, parent, name and
// position it and still be assigned to a typed member. The parent owns the control from here on
// and deletes it.
template <class W>
W* place(W* control, QWidget* parent, const char* name, const QRect& geometry) {
    control->setParent(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

}  // namespace

TPreviewForm::TPreviewForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("PreviewForm"));
    resize(1059, 672);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    Label1 = place(new QLabel(QStringLiteral("Label1")), this, "Label1", {16, 16, 80, 16});
    Image1 = place(new QLabel, this, "Image1", {120, 16, 64, 48});
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(0, 128, 255));
    Image1->setPixmap(QPixmap::fromImage(picture));
    Shape1 = place(new Shape, this, "Shape1", {200, 16, 80, 48});
    ComboBox1 = place(new QComboBox, this, "ComboBox1", {296, 16, 145, 24});
    ComboBox1->addItem(QStringLiteral("ComboBox1"));
    CheckBox1 = place(new QCheckBox(QStringLiteral("CheckBox1")), this, "CheckBox1", {16, 80, 97, 17});
    CheckBox1->setChecked(true);
    Memo1 = place(new WideMemo(QStringLiteral("Memo1\nMemo2\nMemo3")), this, "Memo1", {16, 112, 185, 89});
    RichEdit1 = place(new QTextEdit, this, "RichEdit1", {216, 112, 185, 89});
    RichEdit1->setPlainText(QStringLiteral("RichEdit1\nRichEdit2\nRichEdit3"));
    RadioButton1 = place(new QRadioButton(QStringLiteral("RadioButton1")), this, "RadioButton1", {120, 80, 113, 17});
    RadioButton1->setChecked(true);
    DateTimePicker1 = place(new QDateEdit(QDate::currentDate()), this, "DateTimePicker1", {456, 16, 186, 21});
    MaskEdit1 = place(new QLineEdit, this, "MaskEdit1", {456, 48, 121, 21});
    // The mask has nine required positions, and the nine characters of "MaskEdit1" fill them
    // exactly.
    MaskEdit1->setInputMask(QStringLiteral("XXXXXXXXX"));
    MaskEdit1->setText(QStringLiteral("MaskEdit1"));
    Panel1 = place(new Panel, this, "Panel1", {416, 112, 185, 41});
    Panel1->setCaption(QStringLiteral("Panel1"));
    GroupBox1 = place(new QGroupBox(QStringLiteral("GroupBox1")), this, "GroupBox1", {616, 112, 185, 105});
    TntEdit1 = place(new WideEdit(QStringLiteral("abc变数")), this, "TntEdit1", {656, 16, 121, 21});
    TntMemo1 = place(new WideMemo(QStringLiteral("TntMemo1\nabc变数")), this, "TntMemo1", {816, 16, 185, 89});
    AdvStringGrid1 = place(new StringGrid, this, "AdvStringGrid1", {16, 232, 1025, 345});
    printer = place(new QComboBox, this, "printer", {16, 600, 321, 24});
    Button1 = place(new QPushButton(QStringLiteral("ShowReport")), this, "Button1", {360, 600, 97, 28});
    Button2 = place(new QPushButton(QStringLiteral("Print")), this, "Button2", {472, 600, 97, 28});
    connect(Button1, &QPushButton::clicked, this, &TPreviewForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TPreviewForm::Button2Click);
    // activated comes from a choice by the user, not from filling the list, so reportPrinter stays
    // empty until someone picks a printer.
    connect(printer, &QComboBox::activated, this, &TPreviewForm::printerClick);

    frxReport1.footerText = QStringLiteral("[Page#]");

    AdvStringGrid1->setColCount(10);
    AdvStringGrid1->setRowCount(2);
    // Cells are addressed column first, then row: this writes the first cell of the second row,
    // and the loop below fills columns 1 to 9 beside it.
    AdvStringGrid1->setCell(0, 1, AdvStringGrid1->cell(0, 0) + TntEdit1->text() + QLatin1Char(' '));
    for (int c = 1; c < 10; ++c) AdvStringGrid1->setCell(c, 1, TntMemo1->toPlainText());

    FormCreate();
}

void TPreviewForm::FormCreate() {
    // The report prints without a print dialog (Button2Click).
    printer->addItems(QPrinterInfo::availablePrinterNames());
}

void TPreviewForm::printerClick() { reportPrinter = printer->currentText(); }

bool TPreviewForm::addControlToReportInPlace(QWidget* control) {
    return addControlToReport(frxReport1, *control, QPoint(0, 0), ControlPlacement::InPlace);
}

// Works on a copy of frxReport1, so the template never receives a table and each call starts from
// the same page objects.
Report TPreviewForm::prepareReport() const {
    Report report = frxReport1;
    ReportTable table;
    table.fixedRows = 0;  // the cross-tab has no headers: every row prints alike
    for (int r = 0; r < AdvStringGrid1->rowCount(); ++r) {
        std::vector<QString> row;
        for (int c = 0; c < AdvStringGrid1->colCount(); ++c) row.push_back(AdvStringGrid1->cell(c, r));
        table.rows.push_back(std::move(row));
    }
    table.fitColumnWidths();
    // Has to follow fitColumnWidths, which works the widths out from the rows. Column 0 keeps its
    // text in the rows but gets no width.
    if (!table.widthsPx.empty()) table.widthsPx[0] = 0;
    table.rightAligned.assign(table.widthsPx.size(), false);
    // Index 7 is the eighth of the grid's ten columns; the size check covers a grid with fewer.
    if (table.rightAligned.size() > 7) table.rightAligned[7] = true;
    report.table = std::move(table);
    return report;
}

void TPreviewForm::Button1Click() {
    addControlToReportInPlace(TntEdit1);
    addControlToReportInPlace(TntMemo1);
    // The third row must exist before the second loop writes to it. Row 0 keeps its text, row 1
    // becomes "123" in each column, and row 2 takes the memo's text from column 1 on.
    AdvStringGrid1->setRowCount(3);
    for (int c = 0; c < AdvStringGrid1->colCount(); ++c) AdvStringGrid1->setCell(c, 1, QStringLiteral("123"));
    for (int c = 1; c < 10; ++c) AdvStringGrid1->setCell(c, 2, TntMemo1->toPlainText());
    // Stored in the member rather than in a local, so that Button2Click can print this same report
    // after the preview is closed.
    prepared_ = prepareReport();
    ReportPreview preview(*prepared_, this);
    runModal(preview);
}

void TPreviewForm::Button2Click() {
    // Without an earlier preview the report is made from the grid as it stands.
    if (!prepared_) prepared_ = prepareReport();
    const QString name = reportPrinter.isEmpty() ? QPrinterInfo::defaultPrinterName() : reportPrinter;
    QString error;
    if (!printReportTo(*prepared_, name, jobName, &error)) showInfo(error, this);
}

// TPreviewForm: a trial bench of the report layer, created at start-up and
// freed at exit but never shown. It holds a sample of every kind of control
// the report's control conversion knows, a sample grid, and a report whose
// table is filled from that grid; its two buttons put two of the controls on
// the report in place and preview it (Button1) and print the prepared report
// on the chosen printer without a dialog (Button2).
//
// A plain window (not a TLForm): its captions are not translated.
//
// GUI thread only.
#pragma once

#include "platform/report.h"

#include <QDialog>

#include <optional>

class Panel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class Shape;
class StringGrid;
class WideEdit;
class WideMemo;

class TPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreviewForm(QWidget* owner);

    void FormCreate();
    void printerClick();
    // Adds TntEdit1 and TntMemo1 in place, refills the grid and previews the report.
    void Button1Click();
    // Prints the prepared report (prepared now when none is).
    void Button2Click();
    bool addControlToReportInPlace(QWidget* control);

    // The report as prepared: the page template with the grid's table.
    Report prepareReport() const;
    const std::optional<Report>& preparedReport() const { return prepared_; }

    QLabel* Label1;
    QLabel* Image1;
    Shape* Shape1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    WideMemo* Memo1;
    QTextEdit* RichEdit1;
    QRadioButton* RadioButton1;
    QDateEdit* DateTimePicker1;
    QLineEdit* MaskEdit1;
    Panel* Panel1;
    QGroupBox* GroupBox1;
    WideEdit* TntEdit1;
    WideMemo* TntMemo1;
    StringGrid* AdvStringGrid1;
    QComboBox* printer;
    QPushButton* Button1;
    QPushButton* Button2;

    // Page1 of the report: the objects added in place and the page number in
    // its footer.
    Report frxReport1;
    // The printer the report prints on; empty: the system's default printer.
    QString reportPrinter;
    // The print job's title.
    QString jobName = QStringLiteral("PreviewForm");

private:
    std::optional<Report> prepared_;
};

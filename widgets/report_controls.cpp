/*
 * Converts live widgets into page objects of a report. addControlsToReport walks a container and
 * hands each child to addControlToReport, which works out the place on the page once and then
 * picks the conversion by the widget's class. Text controls become text objects; the others become
 * a picture whose strokes are in coordinates relative to the picture's own top left corner.
 * Objects are appended as the children are visited, so child order is also the order in the
 * report. The widgets are only read.
 */
#include "widgets/report_controls.h"

#include "widgets/panel.h"
#include "widgets/shape.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

namespace {

// width already holds the 5 pixels that Widened adds; height is the control's own, so code that
// needs a taller object adds to it.
struct Place {
    QPoint topLeft;  // on the page
    int width;       // of the object and of a picture's drawing area
    int height;      // of the control
};

// A text object takes the control's font and its colour.
void addText(Report& report, const Place& at, const QString& text, const QWidget& control) {
    // addText returns the new text object, so the colour can be set on it in the same statement.
    report.addText(QRectF(at.topLeft, QSizeF(at.width, at.height)), text, control.font()).color =
        control.palette().color(QPalette::Text);
}

DrawingStroke stroke(DrawingStroke::Kind kind, QPolygonF points, const QPen& pen = QPen(Qt::black, 1),
                     const QBrush& brush = Qt::NoBrush) {
    DrawingStroke s;
    s.kind = kind;
    s.points = std::move(points);
    s.pen = pen;
    s.brush = brush;
    return s;
}

DrawingStroke textStroke(QPointF at, const QString& text, const QFont& font) {
    // A text stroke has a single point, the place of the text; pen and brush keep the defaults of
    // stroke().
    DrawingStroke s = stroke(DrawingStroke::Text, QPolygonF{at});
    s.text = text;
    s.font = reportFont(font);
    return s;
}

// Two opposite corners for a rectangle or an ellipse, the two ends for a line.
QPolygonF corners(double x1, double y1, double x2, double y2) { return QPolygonF{QPointF(x1, y1), QPointF(x2, y2)}; }

// The height is passed separately because a group box needs a picture taller than the control.
ReportPicture picture(const Place& at, int height) {
    ReportPicture pic;
    pic.rectPx = QRectF(at.topLeft, QSizeF(at.width, height));
    return pic;
}

void addCheckBox(Report& report, const QCheckBox& box, const Place& at) {
    ReportPicture pic = picture(at, at.height);
    pic.strokes.push_back(textStroke({23, 1}, box.text(), box.font()));
    // The box follows the control's height while its width is fixed: a check box 17 high gets a
    // box from (3, 1) to (16, 14) and a tick running (3, 3), (9, 12), (15, 3).
    pic.strokes.push_back(stroke(DrawingStroke::Rectangle, corners(3, 1, 16, at.height - 3)));
    if (box.isChecked())
        pic.strokes.push_back(
            stroke(DrawingStroke::Polyline, QPolygonF{QPointF(3, 3), QPointF(9, at.height - 5), QPointF(15, 3)}));
    report.pageObjects.push_back(std::move(pic));
}

void addRadioButton(Report& report, const QRadioButton& radio, const Place& at) {
    ReportPicture pic = picture(at, at.height);
    pic.strokes.push_back(textStroke({23, 1}, radio.text(), radio.font()));
    // Unlike the check box, the circle has a fixed size whatever the control's height; the checked
    // dot lies 2 to 3 pixels inside it.
    pic.strokes.push_back(stroke(DrawingStroke::Ellipse, corners(3, 3, 16, 16)));
    if (radio.isChecked())
        pic.strokes.push_back(stroke(DrawingStroke::Ellipse, corners(5, 5, 13, 13), QPen(Qt::black, 1), Qt::black));
    report.pageObjects.push_back(std::move(pic));
}

void addPanel(Report& report, const Panel& panel, const Place& at) {
    ReportPicture pic = picture(at, at.height);
    // One plain frame stands for either bevel, raised or lowered, and for both together.
    if (panel.bevelOuter() != Panel::BevelNone || panel.bevelInner() != Panel::BevelNone)
        pic.strokes.push_back(stroke(DrawingStroke::Rectangle, corners(1, 1, at.width, at.height)));
    if (!panel.caption().isEmpty()) pic.strokes.push_back(textStroke({20, 7}, panel.caption(), panel.font()));
    report.pageObjects.push_back(std::move(pic));
}

void addGroupBox(Report& report, const QGroupBox& box, const Place& at) {
    // The frame still ends at the control's own height: a box 100 high gives a picture 116 high
    // with the frame from 8 to 100.
    ReportPicture pic = picture(at, at.height + 16);
    pic.strokes.push_back(
        stroke(DrawingStroke::Rectangle, corners(1, 8, at.width, at.height), QPen(QColor(192, 192, 192), 1)));
    // The title is padded with a space on both sides and starts above the frame's top line.
    pic.strokes.push_back(textStroke({5, 1}, QLatin1Char(' ') + box.title() + QLatin1Char(' '), box.font()));
    report.pageObjects.push_back(std::move(pic));
}

void addShape(Report& report, const Shape& shape, const Place& at) {
    ReportPicture pic = picture(at, at.height);
    // Tested before the height, so an ellipse one pixel high is still drawn as an ellipse and not
    // as a line.
    if (shape.isEllipse())
        pic.strokes.push_back(
            stroke(DrawingStroke::Ellipse, corners(1, 1, at.width, at.height), shape.pen(), shape.brush()));
    else if (at.height == 1)  // a line along the picture's one row, as long as the picture
        pic.strokes.push_back(stroke(DrawingStroke::Line, corners(0, 0, at.width, 0), shape.pen()));
    else
        pic.strokes.push_back(
            stroke(DrawingStroke::Rectangle, corners(1, 1, at.width, at.height), shape.pen(), shape.brush()));
    report.pageObjects.push_back(std::move(pic));
}

}  // namespace

bool addControlToReport(Report& report, const QWidget& control, QPoint offsetPx, ControlPlacement placement) {
    // isHidden() is true for a control that was itself hidden, not for one whose window has yet to
    // be shown; isVisible() here would leave out everything in an unshown window.
    if (control.isHidden()) return false;
    const bool widened = placement == ControlPlacement::Widened;
    const QRect g = control.geometry();
    // For example, a control at (10, 20) sized 100 by 24 with offset (5, 5) gets the place (15,
    // 25), 105 wide when Widened or 100 InPlace, and 24 high either way.
    const Place at{g.topLeft() + offsetPx, g.width() + (widened ? 5 : 0), g.height()};

    if (auto* edit = qobject_cast<const QLineEdit*>(&control)) {
        // A masked edit passes even when its text is empty, so it still adds an object and returns
        // true.
        if (edit->inputMask().isEmpty() && edit->text().isEmpty()) return false;
        addText(report, at, edit->text(), *edit);
    } else if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        if (combo->currentText().isEmpty()) return false;
        addText(report, at, combo->currentText(), *combo);
    } else if (auto* memo = qobject_cast<const QPlainTextEdit*>(&control)) {
        if (memo->toPlainText().isEmpty()) return false;
        addText(report, at, memo->toPlainText(), *memo);
    } else if (auto* rich = qobject_cast<const QTextEdit*>(&control)) {
        if (rich->toPlainText().isEmpty()) return false;
        addText(report, at, rich->toPlainText(), *rich);
    } else if (auto* date = qobject_cast<const QDateTimeEdit*>(&control)) {
        // The time of day is dropped, and there is no emptiness test: a date control that is not
        // hidden always adds a text.
        addText(report, at, QLocale::system().toString(date->date(), QLocale::ShortFormat), *date);
    } else if (auto* label = qobject_cast<const QLabel*>(&control)) {
        const QPixmap pixmap = label->pixmap();
        // A pixmap wins over text and skips the grey test. Its rectangle is the label's exact
        // size, without the 5 extra pixels, so a stretched image keeps the proportions it has on
        // screen.
        if (!pixmap.isNull()) {
            ReportPicture pic;
            pic.rectPx = QRectF(at.topLeft, g.size());
            pic.image = pixmap.toImage();
            pic.stretch = label->hasScaledContents();
            report.pageObjects.push_back(std::move(pic));
            return true;
        }
        const QColor color = label->palette().color(QPalette::WindowText);
        // Just this exact grey is left out; a slightly different shade is printed. Labels take
        // their colour from WindowText, whereas addText uses Text.
        if (label->text().isEmpty() || color == greyLabelColor) return false;
        // The label's vertical alignment is discarded: its text starts at the top of the
        // rectangle.
        const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
        report
            .addText(QRectF(at.topLeft, QSizeF(at.width, at.height + (widened ? 5 : 0))), label->text(), label->font(),
                     horizontal | Qt::AlignTop, widened)
            .color = color;
    } else if (auto* check = qobject_cast<const QCheckBox*>(&control)) {
        addCheckBox(report, *check, at);
    } else if (auto* radio = qobject_cast<const QRadioButton*>(&control)) {
        addRadioButton(report, *radio, at);
    } else if (auto* panel = qobject_cast<const Panel*>(&control)) {
        addPanel(report, *panel, at);
    } else if (auto* box = qobject_cast<const QGroupBox*>(&control)) {
        addGroupBox(report, *box, at);
    } else if (auto* shape = qobject_cast<const Shape*>(&control)) {
        addShape(report, *shape, at);
    } else {
        // A push button, for example, ends here and leaves the report unchanged.
        return false;
    }
    return true;
}

void addControlsToReport(Report& report, const QWidget& container, QPoint offsetPx, bool byComponents,
                         ControlPlacement placement) {
    // The container itself is not converted in either mode. Controls that add nothing are passed
    // over, as the result of addControlToReport is not used.
    const auto options = byComponents ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly;
    for (const QWidget* child : container.findChildren<QWidget*>(QString(), options))
        addControlToReport(report, *child, offsetPx, placement);
}

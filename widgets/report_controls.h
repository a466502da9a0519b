// Turning the controls of a window into report objects at their places: texts
// for the text controls, pictures drawn as the controls look for check boxes,
// radio buttons, panels, group boxes and shapes, the image of an image label.
//
// Which control is which kind (the class decides, the most specific first):
//   WideEdit, QLineEdit  edit: its text, when not empty; with an input mask a
//                        masked edit: its text, also when empty
//   QComboBox            its current text, when not empty
//   QPlainTextEdit       memo (WideMemo too): its text, when not empty
//   QTextEdit            rich edit: its plain text, when not empty
//   QDateTimeEdit        date picker: its date in the system's short format
//   QLabel with a pixmap image: the pixmap, stretched when the label scales it
//   QLabel, WideLabel    label: its text, unless empty or in grey (128,128,128)
//   QCheckBox, QRadioButton, Panel, QGroupBox, Shape   pictures (below)
// Controls of other classes add nothing, and the children of a converted
// panel or group box are not visited. Only controls not hidden are converted
// (the window itself need not be shown).
//
// Places are the control's geometry in its parent plus the offset, in report
// pixels (screen pixels are report pixels). Widened (the print preview's way):
// texts and pictures are 5 pixels wider than the control, labels also 5 higher
// and as wide as their text; InPlace (the prototype window's way): the
// control's own width and height, labels keep their width. A group box's
// picture is 16 pixels higher than the box either way.
//
// GUI thread only.
#pragma once

#include "platform/report.h"

#include <QPoint>

class QWidget;

enum class ControlPlacement { Widened, InPlace };

// The label colour that keeps a label off the report (a hint, not content).
inline const QColor greyLabelColor(128, 128, 128);

// Adds the report object of one control; false when the control adds none.
bool addControlToReport(Report& report, const QWidget& control, QPoint offsetPx,
                        ControlPlacement placement = ControlPlacement::Widened);

// Runs addControlToReport for each direct child widget of the container in
// child order, or, byComponents, for every widget it holds at any depth.
void addControlsToReport(Report& report, const QWidget& container, QPoint offsetPx, bool byComponents,
                         ControlPlacement placement = ControlPlacement::Widened);

// The design shared by the question and input windows: an 800 x 600 white
// window centred on the screen, a bold black 20-pixel message label and
// 140 x 35 glyph buttons, placed at the designed pixel positions.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class GlyphButton;
class QLabel;
class TLForm;

void designDialogWindow(TLForm& window, const QString& title);
QLabel* addMessageLabel(TLForm& window, const QString& name, const QRect& geometry, const QString& text);
GlyphButton* addDialogButton(TLForm& window, const QString& name, const QPoint& topLeft, const QString& caption);

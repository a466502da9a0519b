// What the program's windows share of their design, placed at the designed
// pixel positions: the frames of the question and input windows, of the
// fixed-size windows and of the list windows, the editors' button row, field
// captions, glyph buttons and the focused field's colour.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class ActionList;
class GlyphButton;
class QColor;
class QLabel;
class QVBoxLayout;
class QWidget;
class TLForm;

// The question and input windows: an 800 x 600 white window centred on the
// screen, a bold black 20-pixel message label and 140 x 35 glyph buttons.
void designDialogWindow(TLForm& window, const QString& title);
QLabel* addMessageLabel(TLForm& window, const QString& name, const QRect& geometry, const QString& text);
GlyphButton* addDialogButton(TLForm& window, const QString& name, const QPoint& topLeft, const QString& caption);

// The background of a one-line field (FocusEdit) while it has the focus, the
// same pale yellow in every window.
QColor fieldFocusColor();

// A glyph button of any size at a designed place.
GlyphButton* addGlyphButton(QWidget* parent, const QString& name, const QRect& place, const QString& caption);
// The editors' row of "說明 F1", "儲存 F4" and "取消 Esc" (ShowBtn, SaveBtn,
// CloseBtn) at height `top`, run by the actions helpAction (F1), saveAction
// (F4) and cancelAction (Esc) added to `actions`.
struct EditorButtons {
    GlyphButton* show;
    GlyphButton* save;
    GlyphButton* close;
};
EditorButtons addEditorButtons(TLForm& window, ActionList& actions, int top, std::function<void()> save,
                               std::function<void()> cancel, std::function<void()> help);

// A window of a fixed size, centred on the screen, in the Chinese font of
// fontPx pixels (its controls placed at designed pixel positions).
void designFixedWindow(TLForm& window, const QString& title, QSize size, int fontPx);

// The frame of a list window: an 800 x 600 window centred on the screen in
// the 16-pixel Chinese font, whose panels stack from the top with no margins
// (add them to the returned layout), and its button bar "actionPanel",
// 65 pixels high, already added.
struct ListWindowFrame {
    QVBoxLayout* layout;
    QWidget* actionPanel;
};
ListWindowFrame designListWindow(TLForm& window, const QString& title);

// A field's caption, right-aligned before the field.
QLabel* addFieldLabel(QWidget* parent, const QString& name, const QRect& place, const QString& caption);

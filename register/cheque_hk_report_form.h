// TChequeHKReportForm (component name "ChequeHKReportForm"): the register of
// printed cheques. It lists the records of a date range narrowed by the
// filters (cheque_report.h), shows their count and total, changes one record
// through the record editor, deletes the selected ones and prints the list
// through the print preview. Its column widths are ColWidth rows of type 1,
// stored whenever the window ends (Esc, the button or the title bar).
//
// At the default widths no date or amount is cut: while the date or amount
// column has its default width it grows to the widest text listed (the
// default is what is stored). At a width the user chose an amount too wide
// for it shows "…" alone. While the
// description column has its default width, it gives way (down to half that
// width) so that the columns after it stay in view beside the vertical scroll
// bar; its default is what is stored. Past that, Left and Right scroll the
// grid sideways.
//
// The row actions (change F3, delete F4, F9, print F11) are enabled exactly
// while the last query found rows. Enter in the cheque-number, description
// or payee edit runs the query with that text and then empties the edit.
//
// By keys: the grid has the focus when the window opens and again when a
// window an action opened over it closes; Up, Down, Home, End, PgUp and PgDn
// move the selected row, on which F3 (or Enter) and F4 act. After a
// change is saved the changed record stays selected and in view, wherever
// its new date puts it in the list.
//
// GUI thread only.
#pragma once

#include <map>
#include <vector>

#include "ui/window_base.h"

class ActionList;
class FocusEdit;
class GlyphButton;
class QAction;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QWidget;
class StringGrid;
class WideEdit;

class TChequeHKReportForm : public TLForm {
    Q_OBJECT
public:
    explicit TChequeHKReportForm(QWidget* owner);

    QWidget* actionPanel;
    GlyphButton* EditBtn;
    GlyphButton* DelBtn;
    GlyphButton* SaveBtn;
    GlyphButton* ShowBtn;
    GlyphButton* CloseBtn;
    QLabel* count;
    QLabel* amount;
    QWidget* Panel1;
    QDateTimeEdit* fromDate;
    QDateTimeEdit* toDate;
    QComboBox* setup;
    QComboBox* category;
    FocusEdit* chequeNo;
    WideEdit* description;
    WideEdit* customerName;
    GlyphButton* FindBtn;
    StringGrid* grid;
    ActionList* actions;
    QAction* updateAction;
    QAction* deleteAction;
    QAction* saveAction;
    QAction* printAction;

    void queryActionExecute();
    void updateActionExecute();
    void deleteActionExecute();
    void printActionExecute();
    void selectAllActionExecute();
    void helpActionExecute();
    void exitActionExecute();
    void FormClose();

    // Ends the window; the column widths are stored first.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setRowActionsEnabled(bool enabled);
    // Narrows the description column at its default width to the room the
    // view leaves beside the other columns (see above).
    void fitColumns();
    // The description column's width to store: the one it had before it gave
    // way, or any it was given since.
    int descriptionWidthChosenPx() const;
    bool closed_ = false;
    std::map<int, int> grownWidthChosenPx_;  // date and amount: stored, or dragged by the user
    int descriptionWidthChosenPx_ = 0;       // likewise
    int descriptionFittedPx_ = -1;           // the width it last gave way to; -1 when none
};

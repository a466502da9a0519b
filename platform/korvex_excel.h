// TKorvexExcel: the spreadsheet wrapper the print preview's export writes its
// .xls file through. No spreadsheet application is started: the workbook is
// held in memory (platform/workbook.h), read from an existing file with
// readXls and written with writeXls.
//
// States: not connected -> connected (connect) -> workbook open (openWorkbook
// or newWorkbook) -> workbook closed (closeWorkbook) -> not connected (quit).
// Connecting always succeeds. Every operation on the workbook does nothing
// while no workbook is open, and none throws.
//
// Units: rows and columns count from 1 (row 1, column 1 is cell A1); column
// widths are in characters of the default font.
//
// GUI thread only; an object lives on the stack of one export.
#pragma once

#include "platform/workbook.h"

#include <string>

class TKorvexExcel {
public:
    // Stores the file name (a path in UTF-8), then connect, openWorkbook and
    // selectSheet(1).
    explicit TKorvexExcel(std::string fileName);
    ~TKorvexExcel();  // quit
    TKorvexExcel(const TKorvexExcel&) = delete;
    TKorvexExcel& operator=(const TKorvexExcel&) = delete;

    void connect();
    // Closes the workbook without saving and disconnects.
    void quit();
    // There is no application window to show or hide; kept for the export's
    // sequence of calls.
    void setVisible(bool visible);
    // Reads the workbook of fileName(); a file that is missing or cannot be
    // read gives a new, empty workbook instead.
    void openWorkbook();
    // An empty workbook of one sheet, "Sheet1", never saved (fileName() empty).
    void newWorkbook();
    // Drops the workbook without saving it.
    void closeWorkbook();
    // Writes the workbook: to fileName() when `fileName` is that name ("Save"),
    // else to `fileName`, which becomes the workbook's name ("SaveAs").
    // Returns "" when the file was written, else the reason it was not (no
    // workbook open, no name, or the message of writeXls); a failed write
    // leaves the file and the stored name as they were.
    std::string save(const std::string& fileName);
    // Makes sheet n (from 1) the active one; does nothing for 0 or a number
    // above the sheet count.
    void selectSheet(int n);
    // Sets a cell of the active sheet. A text that begins with "'" is stored
    // without it (the typed-input mark that keeps a text as text); other texts
    // are stored as they are, numbers as numbers. An 8-bit text is Big5.
    // A row or column outside the sheet does nothing.
    void setCellValue(int column, int row, double value);
    void setCellValue(int column, int row, const std::u16string& value);
    void setCellValue(int column, int row, const std::string& value);
    // Width of a column of the active sheet, in characters (0 to 255).
    void setColumnWidth(int column, double width);
    // Makes a column of the active sheet one of amounts: its numbers show
    // "," separators and two decimals.
    void setAmountColumn(int column);

    bool connected() const { return connected_; }
    bool workbookOpen() const { return workbookOpen_; }
    const std::string& fileName() const { return fileName_; }
    // The workbook while one is open, and the index (from 0) of its active sheet.
    const Workbook& workbook() const { return workbook_; }
    size_t activeSheet() const { return activeSheet_; }

private:
    Worksheet* cellSheet(int column, int row);

    bool connected_ = false;
    bool workbookOpen_ = false;
    Workbook workbook_;
    size_t activeSheet_ = 0;
    std::string fileName_;
};

/*
 * Keeps one workbook in memory and guards its operations by two flags, connected_ and
 * workbookOpen_. The constructor runs the whole opening sequence, so a new object starts with a
 * workbook: the file's, or an empty one when reading fails. Rows and columns counted from 1 are
 * turned into the sheet's indexes from 0 here, with cellSheet as the range check for cells.
 */
#include "platform/korvex_excel.h"

#include "engine/ansi_codec.h"
#include "platform/xls_reader.h"
#include "platform/xls_writer.h"

TKorvexExcel::TKorvexExcel(std::string fileName) : fileName_(std::move(fileName)) {
    connect();
    openWorkbook();
    selectSheet(1);
}

TKorvexExcel::~TKorvexExcel() { quit(); }

void TKorvexExcel::connect() { connected_ = true; }

void TKorvexExcel::quit() {
    if (!connected_) return;
    closeWorkbook();
    connected_ = false;
}

void TKorvexExcel::setVisible(bool) {}

void TKorvexExcel::openWorkbook() {
    if (!connected_) return;
    closeWorkbook();
    Workbook read;
    // readXls gives a reason on failure and an empty text on success. On failure newWorkbook also
    // clears fileName_, so the name that could not be read is not kept.
    if (fileName_.empty() || !readXls(fileName_, read).empty()) {
        newWorkbook();
        return;
    }
    workbook_ = std::move(read);
    activeSheet_ = 0;
    workbookOpen_ = true;
}

void TKorvexExcel::newWorkbook() {
    workbook_ = Workbook{{Worksheet{u"Sheet1", {}, {}}}};
    activeSheet_ = 0;
    workbookOpen_ = true;
    fileName_.clear();
}

void TKorvexExcel::closeWorkbook() {
    if (!workbookOpen_) return;
    workbook_ = Workbook{};
    activeSheet_ = 0;
    workbookOpen_ = false;
}

std::string TKorvexExcel::save(const std::string& fileName) {
    if (!workbookOpen_) return "沒有開啟的活頁簿.";
    if (fileName.empty()) return "沒有檔案名稱.";
    if (auto why = writeXls(workbook_, fileName); !why.empty()) return why;
    fileName_ = fileName;  // after "SaveAs" the workbook goes by its new name
    return {};
}

void TKorvexExcel::selectSheet(int n) {
    if (workbookOpen_ && n >= 1 && size_t(n) <= workbook_.sheets.size()) activeSheet_ = size_t(n - 1);
}

// Null means no open workbook or a cell outside the sheet; the callers then do nothing.
Worksheet* TKorvexExcel::cellSheet(int column, int row) {
    if (!workbookOpen_ || column < 1 || uint32_t(column) > xlsMaxColumns || row < 1 || uint32_t(row) > xlsMaxRows)
        return nullptr;
    return &workbook_.sheets[activeSheet_];
}

void TKorvexExcel::setCellValue(int column, int row, double value) {
    if (Worksheet* sheet = cellSheet(column, row)) sheet->set(uint32_t(row - 1), uint16_t(column - 1), value);
}

void TKorvexExcel::setCellValue(int column, int row, const std::u16string& value) {
    Worksheet* sheet = cellSheet(column, row);
    if (!sheet) return;
    // Only the first mark is dropped: "'007" is stored as the text 007.
    const bool markedText = !value.empty() && value.front() == u'\'';
    sheet->set(uint32_t(row - 1), uint16_t(column - 1), markedText ? value.substr(1) : value);
}

void TKorvexExcel::setCellValue(int column, int row, const std::string& value) {
    setCellValue(column, row, AnsiCodec::toWide(value));
}

void TKorvexExcel::setAmountColumn(int column) {
    // Row 1 is passed only to have the column checked.
    if (Worksheet* sheet = cellSheet(column, 1)) sheet->amountColumns.insert(uint16_t(column - 1));
}

void TKorvexExcel::setColumnWidth(int column, double width) {
    // The range is written as a negation so that NaN is refused too.
    if (!workbookOpen_ || column < 1 || uint32_t(column) > xlsMaxColumns || !(width >= 0 && width <= 255)) return;
    workbook_.sheets[activeSheet_].columnWidths[uint16_t(column - 1)] = width;
}

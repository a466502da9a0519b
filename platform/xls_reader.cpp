#include "platform/xls_reader.h"

#include <freexl.h>

#include <QString>

#include <memory>

namespace {

constexpr std::string_view compoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Cells the reader will take from one file; beyond that it is refused
// rather than exhaust memory (the format allows 65,536 x 256 per sheet).
constexpr uint64_t maxCellsRead = 4'000'000;

std::u16string fromUtf8(const char* text) {
    const QString s = QString::fromUtf8(text);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

std::string openMessage(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "無法開啟檔案.";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "不是試算表檔案.";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "檔案不完整.";
    case FREEXL_INSUFFICIENT_MEMORY: return "檔案太大.";
    default: return "檔案已損壞.";
    }
}

struct Closer {
    void operator()(const void* handle) const { freexl_close(handle); }
};

}  // namespace

bool looksLikeCompoundFile(std::string_view bytes) { return bytes.starts_with(compoundSignature); }

std::string readXls(const std::string& path, Workbook& book) {
    const void* raw = nullptr;
    const int opened = freexl_open(path.c_str(), &raw);
    std::unique_ptr<const void, Closer> handle(raw);  // closed even after a failed open
    if (opened != FREEXL_OK) return openMessage(opened);
    if (!raw) return "檔案已損壞.";  // the library gives up on some damage this way

    unsigned int info = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK || info == FREEXL_BIFF_OBFUSCATED)
        return "檔案有密碼保護.";
    unsigned int sheetCount = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK || sheetCount == 0)
        return "檔案沒有工作表.";

    Workbook read;
    uint64_t cellsSeen = 0;
    for (unsigned int s = 0; s < sheetCount && s <= 0xFFFF; ++s) {
        Worksheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(raw, (unsigned short)s, &name) == FREEXL_OK && name) sheet.name = fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(raw, (unsigned short)s) != FREEXL_OK ||
            freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK)
            return "檔案已損壞.";
        cellsSeen += uint64_t(rows) * columns;
        if (cellsSeen > maxCellsRead) return "檔案太大.";
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(raw, r, c, &cell) != FREEXL_OK) return "檔案已損壞.";
                switch (cell.type) {
                case FREEXL_CELL_INT: sheet.set(r, c, double(cell.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: sheet.set(r, c, cell.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (cell.value.text_value) sheet.set(r, c, fromUtf8(cell.value.text_value));
                    break;
                default: break;  // empty
                }
            }
        read.sheets.push_back(std::move(sheet));
    }
    book = std::move(read);
    return {};
}

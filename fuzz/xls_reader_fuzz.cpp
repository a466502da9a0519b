// Feeds files to the workbook readers (and the reading of the string table,
// xls_string_table.h, in this process). Whatever the bytes, a read either
// succeeds or returns a message and leaves the caller's rows and workbook
// exactly as they were; a workbook read successfully can be handed to the
// writer, which writes it or refuses it with a message.
//
// Input: one mode byte, then the content.
//   mode % 3 == 0: the content is the file itself, read as .xls;
//   mode % 3 == 1: the content is a BIFF record stream, wrapped in a sound
//                  compound file first, so the records themselves are reached;
//   mode % 3 == 2: the content is a .csv file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/sandbox.h"
#include "platform/csv_file.h"
#include "platform/sheet_rows.h"
#include "platform/xls_reader.h"
#include "platform/xls_string_table.h"
#include "platform/xls_writer.h"

namespace fs = std::filesystem;

namespace {

const TextRows sentinelRows = {{u"sentinel"}};

Workbook sentinelBook() {
    Workbook book{{Worksheet{u"sentinel", {}, {}}}};
    book.sheets[0].set(0, 0, 1.0);
    return book;
}

bool sameBook(const Workbook& a, const Workbook& b) {
    if (a.sheets.size() != b.sheets.size()) return false;
    for (size_t i = 0; i < a.sheets.size(); ++i)
        if (a.sheets[i].name != b.sheets[i].name || a.sheets[i].cells != b.sheets[i].cells) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int mode = data[0] % 3;

    if (mode == 2) {
        TextRows rows = sentinelRows;
        if (!parseCsv(content, rows).empty() && rows != sentinelRows) abort();
        return 0;
    }

    const fs::path file = sandbox() / "in.xls";
    const std::string input = mode == 0 ? std::string(content) : compoundFileBytes(std::string(content));
    // The string table is read in the reader's child, where a fault would
    // only refuse the file: it is read here too, where a fault is found.
    std::string stream, indexed;
    XlsSharedStrings strings;
    if (xlsWorkbookStream(input, stream) && readXlsSharedStrings(stream, strings, indexed) == XlsStringsRead::read) {
        // The indexed table names every string it read, and nothing else.
        XlsSharedStrings again;
        std::string twice;
        if (readXlsSharedStrings(indexed, again, twice) != XlsStringsRead::read || again.size() != strings.size())
            abort();
    }
    writeBytes(file, input);
    Workbook book = sentinelBook();
    if (!readXls(file.string(), book).empty()) {
        if (!sameBook(book, sentinelBook())) abort();
        return 0;
    }
    if (book.sheets.empty()) abort();  // a workbook without a sheet is refused
    (void)sheetTextRows(book.sheets.front());
    std::string bytes;
    (void)xlsBytes(book, bytes);
    return 0;
}

// The payee import of a workbook of 10,000 rows (Chinese names, remarks,
// amounts with thousands separators), written by our .xls writer: the read of
// the first sheet and the insert-and-commit of every row, in milliseconds.
// Run by hand: build/bench/payee_import_bench [rows]
#include "transfer/payee_import.h"

#include "platform/sheet_rows.h"
#include "platform/xls_writer.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// The clock is steady, so a change of the system time during a run can't distort the result.
// Whatever `run` produces comes back through its captures.
double millisecondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Widens byte by byte without decoding, so it is right for ASCII only; the Chinese texts below are
// u"" literals instead.
std::u16string wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vellaro-import-bench";
    // Clears what an earlier run left, so the table count below covers this run's rows only.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!theDatabase.setDataFolder(folder.string()) ||
        !theDatabase.open("Vellaro", (folder / "Vellaro.kvx").string().c_str())) {
        std::fprintf(stderr, "cannot open the database in %s\n", folder.c_str());
        return 1;
    }
    const char16_t* names[] = {u"陳大文", u"李小龍", u"張三", u"Peter Chan", u"黃記有限公司"};
    Workbook book;
    book.sheets.push_back({u"Sheet1", {}, {}});
    for (int r = 0; r < rows; ++r) {
        // Data starts at row 0, with no heading row, and each row gets its own number: 100000,
        // 100001 and so on.
        book.sheets[0].set(uint32_t(r), 0, wide(std::to_string(100000 + r)));
        book.sheets[0].set(uint32_t(r), 1, names[r % 5]);
        book.sheets[0].set(uint32_t(r), 2, u"月結");
        // The remainder keeps three digits after the comma: row 0 gives 1,100.50, row 899 gives
        // 1,999.50 and row 900 starts again at 1,100.50.
        book.sheets[0].set(uint32_t(r), 3, wide("1," + std::to_string(100 + r % 900) + ".50"));
    }
    const std::string file = (folder / "payees.xls").string();
    if (const std::string why = writeXls(book, file); !why.empty()) {
        std::fprintf(stderr, "cannot write the workbook: %s\n", why.c_str());
        return 1;
    }
    TextRows cells;
    std::string unreadable;
    const double readMs = millisecondsOf([&] { unreadable = readSheetRows(file, cells); });
    PayeeImportResult result;
    const double importMs = millisecondsOf([&] { result = importPayees(cells, PayeeImportDefaults{}); });
    // Counts the table itself, to print beside the number the import reports.
    korvexCursor<Customer> all;
    const int stored = all.selectAll();
    theDatabase.commit();
    std::printf("rows %d  read %.0f ms  insert+commit %.0f ms  stored %zu (table %d)  refused %zu  %s%s\n", rows,
                readMs, importMs, result.stored, stored, result.refused.size(), unreadable.c_str(),
                result.outcome.message().c_str());
    // Closed before the folder holding its file is removed.
    theDatabase.close();
    std::filesystem::remove_all(folder);
    // One row not stored is enough for exit code 1; the table count doesn't affect it.
    return result.stored == size_t(rows) ? 0 : 1;
}

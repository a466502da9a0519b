#include "platform/xls_reader.h"

#include "platform/xls_string_table.h"
#include "platform/xls_writer.h"

#include <freexl.h>

#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLARO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELLARO_ASAN 1
#endif
#ifdef VELLARO_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr std::string_view compoundSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The cells of one whole sheet (the format's 65,536 x 256): the most the
// reader walks in one file, summed over its sheets' dimensions, so a file that
// declares many whole sheets is refused rather than walked for minutes.
constexpr uint64_t maxCellsRead = uint64_t(xlsMaxRows) * xlsMaxColumns;
// The most text the cells of one file may hold, in UTF-16 units (64 MB): far
// above any payee list, far below what a small file whose cells all name one
// long shared string would otherwise take.
constexpr uint64_t maxTextUnitsRead = uint64_t(32) << 20;
// Bigger files are refused: the string table is read from the file in memory.
constexpr uint64_t maxFileBytesRead = uint64_t(256) << 20;

const char* const tooMuchText = "檔案內的文字太多, 不能讀取.";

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

constexpr auto childTimeLimit = std::chrono::seconds(60);
const char* const damaged = "檔案已損壞.";

// The child's report to the parent: the message, then each sheet's name and
// cells. Little-endian, lengths in front of every text (in UTF-16 units).
void put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void putText(std::string& out, std::u16string_view text) {
    put32(out, uint32_t(text.size()));
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::string report(const std::string& message, const Workbook& book) {
    std::string out;
    put32(out, uint32_t(message.size()));
    out += message;
    put32(out, uint32_t(book.sheets.size()));
    for (const auto& sheet : book.sheets) {
        putText(out, sheet.name);
        put32(out, uint32_t(sheet.cells.size()));
        for (const auto& [at, value] : sheet.cells) {
            put32(out, at.row);
            put32(out, at.column);
            if (const auto* text = std::get_if<std::u16string>(&value)) {
                out += 'T';
                putText(out, *text);
            } else {
                const double number = std::get<double>(value);
                out += 'N';
                out.append(reinterpret_cast<const char*>(&number), sizeof number);
            }
        }
    }
    return out;
}

// Reads a report; false when it is cut short or malformed.
class ReportReader {
public:
    explicit ReportReader(std::string_view bytes) : rest_(bytes) {}
    bool take(void* out, size_t n) {
        if (rest_.size() < n) return false;
        std::memcpy(out, rest_.data(), n);
        rest_.remove_prefix(n);
        return true;
    }
    bool u32(uint32_t& v) { return take(&v, 4); }
    bool text(std::u16string& t) {
        uint32_t n;
        if (!u32(n) || rest_.size() / 2 < n) return false;
        t.resize(n);
        return take(t.data(), size_t(n) * 2);
    }
    bool read(std::string& message, Workbook& book) {
        uint32_t n, sheets;
        if (!u32(n) || rest_.size() < n) return false;
        message.assign(rest_.data(), n);
        rest_.remove_prefix(n);
        if (!u32(sheets)) return false;
        for (uint32_t s = 0; s < sheets; ++s) {
            Worksheet sheet;
            uint32_t cells;
            if (!text(sheet.name) || !u32(cells)) return false;
            for (uint32_t c = 0; c < cells; ++c) {
                uint32_t row, column;
                char kind;
                if (!u32(row) || !u32(column) || column > 0xFFFF || !take(&kind, 1)) return false;
                if (kind == 'T') {
                    std::u16string t;
                    if (!text(t)) return false;
                    sheet.set(row, uint16_t(column), std::move(t));
                } else {
                    double number;
                    if (kind != 'N' || !take(&number, sizeof number)) return false;
                    sheet.set(row, uint16_t(column), number);
                }
            }
            book.sheets.push_back(std::move(sheet));
        }
        return rest_.empty();
    }

private:
    std::string_view rest_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Everything the child sends, or false when it does not finish in time.
bool readAll(int fd, std::string& out) {
    const auto deadline = std::chrono::steady_clock::now() + childTimeLimit;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, size_t(n));
    }
}

// The child's address space: what it has now plus childMemoryBytes.
void limitChildMemory() {
#ifndef VELLARO_ASAN
    // Room the child may take beyond what it had when forked, for the library
    // and the cells (not where the build runs the address sanitizer, whose
    // shadow memory does not go with such a limit).
    constexpr uint64_t childMemoryBytes = uint64_t(1) << 30;
    unsigned long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
        fclose(statm);
    }
    if (pages == 0) return;
    const uint64_t limit = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE)) + childMemoryBytes;
    const rlimit memory{rlim_t(limit), rlim_t(limit)};
    setrlimit(RLIMIT_AS, &memory);
#endif
}

// The file as the library reads it: when the workbook has a string table, the
// strings are read here (xls_string_table.h) and the library gets, in a file
// of memory (pathForLibrary), the workbook whose string i is the text of i.
// Returns "" or the message to show.
std::string prepareForLibrary(const std::string& path, std::string& pathForLibrary, XlsSharedStrings& strings,
                              bool& indexed) {
    pathForLibrary = path;
    indexed = false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};  // the library says why
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    if (uint64_t(size) > maxFileBytesRead) return "檔案太大.";
    std::string bytes(size_t(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return "無法開啟檔案.";
    std::string stream, made;
    if (!looksLikeCompoundFile(bytes) || !xlsWorkbookStream(bytes, stream)) return {};
    bytes = std::string();
    switch (readXlsSharedStrings(stream, strings, made)) {
        case XlsStringsRead::none: return {};
        case XlsStringsRead::damaged: return damaged;
        case XlsStringsRead::tooMuch: return tooMuchText;
        case XlsStringsRead::read: break;
    }
    stream = std::string();
    const int file = memfd_create("workbook", 0);  // left open: the child ends with the read
    if (file < 0 || !writeAll(file, compoundFileBytes(std::move(made)))) return "無法開啟檔案.";
    pathForLibrary = "/proc/self/fd/" + std::to_string(file);
    indexed = true;
    return {};
}

// The string that a text cell of the indexed workbook names by its index;
// false when the cell names none.
bool sharedString(const char* indexText, const XlsSharedStrings& strings, std::u16string_view& text) {
    size_t index = 0;
    const char* end = indexText + std::strlen(indexText);
    const auto [rest, error] = std::from_chars(indexText, end, index);
    if (error != std::errc() || rest != end || indexText == end || index >= strings.size()) return false;
    text = strings.at(index);
    return true;
}

// Runs in the child: the library on the file.
std::string readWithLibrary(const std::string& path, Workbook& book) {
    std::string libraryPath;
    XlsSharedStrings strings;
    bool indexed = false;
    if (std::string why = prepareForLibrary(path, libraryPath, strings, indexed); !why.empty()) return why;
    const void* raw = nullptr;
    const int opened = freexl_open(libraryPath.c_str(), &raw);
    std::unique_ptr<const void, Closer> handle(raw);  // closed even after a failed open
    if (opened != FREEXL_OK) return openMessage(opened);
    if (!raw) return damaged;  // the library gives up on some damage this way

    unsigned int info = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK || info == FREEXL_BIFF_OBFUSCATED)
        return "檔案有密碼保護.";
    unsigned int sheetCount = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK || sheetCount == 0)
        return "檔案沒有工作表.";

    Workbook read;
    uint64_t cellsSeen = 0;
    uint64_t textUnits = 0;
    for (unsigned int s = 0; s < sheetCount && s <= 0xFFFF; ++s) {
        Worksheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(raw, (unsigned short)s, &name) == FREEXL_OK && name) sheet.name = fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(raw, (unsigned short)s) != FREEXL_OK ||
            freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK)
            return damaged;
        cellsSeen += uint64_t(rows) * columns;
        if (cellsSeen > maxCellsRead) return "檔案太大.";
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(raw, r, c, &cell) != FREEXL_OK) return damaged;
                switch (cell.type) {
                    case FREEXL_CELL_INT: sheet.set(r, c, double(cell.value.int_value)); break;
                    case FREEXL_CELL_DOUBLE: sheet.set(r, c, cell.value.double_value); break;
                    case FREEXL_CELL_SST_TEXT:
                        if (indexed && cell.value.text_value) {
                            std::u16string_view shared;
                            if (!sharedString(cell.value.text_value, strings, shared)) return damaged;
                            textUnits += shared.size();
                            if (textUnits > maxTextUnitsRead) return tooMuchText;
                            sheet.set(r, c, std::u16string(shared));
                            break;
                        }
                        [[fallthrough]];
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        if (cell.value.text_value) {
                            std::u16string text = fromUtf8(cell.value.text_value);
                            textUnits += text.size();
                            if (textUnits > maxTextUnitsRead) return tooMuchText;
                            sheet.set(r, c, std::move(text));
                        }
                        break;
                    default: break;  // empty
                }
            }
        read.sheets.push_back(std::move(sheet));
    }
    book = std::move(read);
    return {};
}

}  // namespace

bool looksLikeCompoundFile(std::string_view bytes) { return bytes.starts_with(compoundSignature); }

std::string readXls(const std::string& path, Workbook& book) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return "無法開啟檔案.";
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return "無法開啟檔案.";
    }
    if (child == 0) {
        close(pipeEnds[0]);
#ifdef VELLARO_ASAN
        // A sanitizer report about the library ends this child only; the
        // parent then refuses the file.
        __sanitizer_set_death_callback(nullptr);
#endif
        limitChildMemory();
        Workbook read;
        std::string message;
        try {
            message = readWithLibrary(path, read);
        } catch (const std::bad_alloc&) {
            read = Workbook();
            message = tooMuchText;
        }
        _exit(writeAll(pipeEnds[1], report(message, read)) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string bytes;
    const bool finished = readAll(pipeEnds[0], bytes);
    close(pipeEnds[0]);
    if (!finished) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return damaged;

    std::string message;
    Workbook read;
    if (!ReportReader(bytes).read(message, read)) return damaged;
    if (!message.empty()) return message;
    book = std::move(read);
    return {};
}

/*
 * Turns rows of cells into CSV bytes and back. writeCsv joins the lines made by csvLine, encodes
 * them and gives the bytes to replaceFileBytes. parseCsv decodes the whole input, then walks it
 * once with a flag for being inside quotes; it gathers the rows in a local table and moves them to
 * the caller's only after the last check.
 */
#include "platform/csv_file.h"

#include "engine/ansi_codec.h"
#include "platform/workbook.h"

#include <QString>

namespace {

constexpr std::string_view utf8Mark("\xEF\xBB\xBF", 3);

bool needsQuotes(std::u16string_view field) { return field.find_first_of(u",\"\r\n") != std::u16string_view::npos; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = bytes[i];
        size_t more;
        unsigned int min;
        unsigned int code;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only codes past
        // U+10FFFF. Longer overlong forms are caught by `min`: E0 80 80 gives 0, below 0x800.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            min = 0x80;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            min = 0x800;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            min = 0x10000;
            code = c & 0x07;
        } else
            return false;
        // The size left includes the lead byte, so it must exceed `more`; a sequence cut off at
        // the end is refused before it is read.
        if (bytes.size() - i <= more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char t = bytes[i + k];
            if ((t & 0xC0) != 0x80) return false;
            code = (code << 6) | (t & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

std::u16string decode(std::string_view bytes) {
    if (bytes.starts_with(utf8Mark)) bytes.remove_prefix(utf8Mark.size());
    // The check comes first because fromUtf8 would replace bad bytes rather than fail.
    if (!isUtf8(bytes)) return AnsiCodec::toWide(bytes);
    const QString s = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

}  // namespace

std::u16string csvLine(const std::vector<std::u16string>& fields) {
    std::u16string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += u',';
        if (!needsQuotes(fields[i])) {
            line += fields[i];
            continue;
        }
        line += u'"';
        for (char16_t c : fields[i]) {
            if (c == u'"') line += u'"';
            line += c;
        }
        line += u'"';
    }
    return line;
}

std::string writeCsv(const TextRows& rows, const std::string& path) {
    std::u16string text;
    for (const auto& row : rows) text += csvLine(row) + u"\r\n";
    const QByteArray utf8 = QString::fromUtf16(text.data(), qsizetype(text.size())).toUtf8();
    return replaceFileBytes(path, std::string(utf8Mark) + std::string(utf8.constData(), size_t(utf8.size())));
}

std::string parseCsv(std::string_view bytes, TextRows& rows) {
    if (bytes.find('\0') != std::string_view::npos) return "不是CSV檔案.";  // a binary file
    const std::u16string text = decode(bytes);
    TextRows read;
    std::vector<std::u16string> row;
    std::u16string field;
    bool quoted = false;      // inside a quoted field
    bool rowStarted = false;  // the current line has a field or a separator
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (quoted) {
            if (c != u'"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else
                quoted = false;
            continue;
        }
        switch (c) {
            case u'"':
                // Only a quote at the start of a field opens quoting. Text after the closing quote
                // is added to the same field: "a"b reads as ab.
                if (field.empty())
                    quoted = true;
                else
                    field += c;
                rowStarted = true;
                break;
            case u',':
                row.push_back(std::move(field));
                // A moved-from string has no specified content, so it is cleared before the next
                // field.
                field.clear();
                rowStarted = true;
                break;
            case u'\r':
            case u'\n':
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
                // A blank line gives a row without cells, while a line holding just "" gives one
                // empty cell; rowStarted is what tells them apart.
                if (rowStarted || !field.empty()) row.push_back(std::move(field));
                field.clear();
                read.push_back(std::move(row));
                row.clear();
                rowStarted = false;
                break;
            default: field += c; rowStarted = true;
        }
    }
    if (quoted) return "CSV檔案的引號沒有結束.";
    // A last line without a line end still counts as a row; after a final line end nothing is
    // added.
    if (rowStarted || !field.empty()) {
        row.push_back(std::move(field));
        read.push_back(std::move(row));
    }
    rows = std::move(read);
    return {};
}

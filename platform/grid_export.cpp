/*
 * Decides what an export writes and whether its target is another known file: the kind comes from
 * the name's ending, the columns from their widths, and two paths are compared by the file they
 * reach.
 */
#include "platform/grid_export.h"

#include <sys/stat.h>

namespace {

constexpr int exportedAbovePx = 5;

// tail must be in lower case, as only the name's letters A to Z are lowered: "LIST.XLS" ends with
// "xls".
bool endsWithNoCase(std::u16string_view name, std::u16string_view tail) {
    if (name.size() < tail.size()) return false;
    const std::u16string_view end = name.substr(name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        char16_t c = end[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != tail[i]) return false;
    }
    return true;
}

}  // namespace

ExportKind exportKindOf(std::u16string_view fileName) {
    if (endsWithNoCase(fileName, u"xls")) return ExportKind::Xls;
    if (endsWithNoCase(fileName, u"csv")) return ExportKind::Csv;
    return ExportKind::None;
}

std::vector<int> exportedColumns(const std::vector<int>& widthsPx) {
    std::vector<int> columns;
    for (int c = 0; c < int(widthsPx.size()); ++c)
        if (widthsPx[size_t(c)] > exportedAbovePx) columns.push_back(c);
    return columns;
}

bool sameFile(const std::string& path, const std::string& otherPath) {
    struct stat a {
    }, b{};
    if (path.empty() || otherPath.empty()) return false;
    // stat follows links, so a link and its target compare equal; a path that does not exist yet
    // matches nothing.
    if (stat(path.c_str(), &a) != 0 || stat(otherPath.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

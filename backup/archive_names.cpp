/*
 * Translates between file paths and the code-page names held in an archive, and works out where a
 * stored name lands on restore. Backup stores what storedEntryName gives; restore passes each name
 * through archiveNameText and then restoredPath, and both refuse a name by returning null.
 */
#include "backup/archive_names.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "backup/utf8_text.h"
#include "engine/ansi_codec.h"

std::string storedArchiveName(std::string_view path) { return AnsiCodec::fromWide(utf8ToUtf16(path)); }

std::string archiveNameText(std::string_view stored) { return utf16ToUtf8(AnsiCodec::toWide(stored)); }

std::optional<std::string> storedEntryName(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string_view::npos) return std::nullopt;
    // Checks the folder parts only: for "/home/u/a.kvx" it sees "home" and "u", then start passes
    // the last slash.
    for (size_t start = 1; start <= slash;) {
        const size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    const std::string_view file = path.substr(slash + 1);
    const std::string storedFile = storedArchiveName(file);
    if (file.empty() || file == "." || file == ".." || file.find_first_of("\\:") != std::string_view::npos ||
        archiveNameText(storedFile) != file)
        return std::nullopt;
    std::u16string folders = utf8ToUtf16(path.substr(0, slash + 1));
    // Different folders can become alike here: "/a:b/x" and "/a?b/x" get one stored name, and the
    // backup refuses the second.
    for (char16_t& c : folders) {
        if (c == u'\\' || c == u':') c = u'?';
    }
    return AnsiCodec::fromWide(folders) + storedFile;
}

std::optional<std::string> restoredPath(std::string_view name, const std::string& target, bool fullPath) {
    if (target.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                    ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (hasDrive) name.remove_prefix(2);

    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end so that the last part is added too; parts is therefore never
    // empty at back().
    for (size_t i = 0; i <= name.size(); i++) {
        if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
        parts.push_back(name.substr(start, i - start));
        start = i + 1;
    }
    std::string_view file = parts.back();
    parts.pop_back();
    if (file.empty() || file == "." || file == ".." || file.find(':') != std::string_view::npos) return std::nullopt;
    // Folder parts are checked even when fullPath is false and they go unused.
    for (std::string_view part : parts)
        if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;

    std::string path = target;
    if (path.back() != '/') path += '/';
    // With target "/r", "C:\data\a.kvx" becomes "/r/data/a.kvx" with fullPath, else "/r/a.kvx".
    if (fullPath) {
        for (std::string_view part : parts) {
            if (part.empty() || part == ".") continue;
            path.append(part);
            path += '/';
        }
    }
    path.append(file);
    return path;
}

std::string volumeName(const std::string& archive, int volume) {
    char extension[8];
    // Volume 2 of "/b/x.dat" is "/b/x.002".
    snprintf(extension, sizeof extension, ".%03d", volume);
    return std::filesystem::path(archive).replace_extension(extension).string();
}

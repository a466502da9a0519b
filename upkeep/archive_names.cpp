/*
 * Converts between UTF-8 paths and the code-page names kept in an archive, and works out where a
 * stored name lands on restore. Both directions pass through UTF-16. faithfulArchiveName ties the
 * pieces together: it stores a path, reads it back and restores it under "/", accepting it only if
 * both results equal the original.
 */
#include "upkeep/archive_names.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/ansi_codec.h"
#include "upkeep/utf8_text.h"

std::string storedArchiveName(std::string_view path) {
    return AnsiCodec::fromWide(utf8ToUtf16(path));
}

std::string archiveNameText(std::string_view stored) {
    return utf16ToUtf8(AnsiCodec::toWide(stored));
}

std::optional<std::string> faithfulArchiveName(std::string_view path) {
    std::string stored = storedArchiveName(path);
    std::string text = archiveNameText(stored);
    // A character the code page can't hold comes back changed or missing, so comparing the round
    // trip finds it without a table of allowed characters.
    if (text != path) return std::nullopt;
    // Restored under the root with their folders, the parts must be the path's own.
    std::optional<std::string> restored = restoredPath(text, "/", true);
    // A relative path fails here too: "a/b" is restored as "/a/b", which differs.
    if (!restored || *restored != path) return std::nullopt;
    return stored;
}

std::optional<std::string> restoredPath(std::string_view name, const std::string& target,
                                        bool fullPath) {
    if (target.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                    ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    // Dropping the drive first lets every later ":" be refused. "C:\data\a.kvx" goes on as
    // "\data\a.kvx", whose leading break yields an empty first part.
    if (hasDrive) name.remove_prefix(2);

    std::vector<std::string_view> parts;
    size_t start = 0;
    // Running i up to name.size() treats the end as one more break, so the last part is pushed as
    // well and parts is never empty at back().
    for (size_t i = 0; i <= name.size(); i++) {
        if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
        parts.push_back(name.substr(start, i - start));
        start = i + 1;
    }
    std::string_view file = parts.back();
    parts.pop_back();
    if (file.empty() || file == "." || file == ".." || file.find(':') != std::string_view::npos)
        return std::nullopt;
    // Folder parts are checked even when fullPath is false and they won't be used, so a name is
    // accepted or refused alike in both modes.
    for (std::string_view part : parts)
        if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;

    std::string path = target;
    if (path.back() != '/') path += '/';
    // With target "/r", "C:\data\a.kvx" becomes "/r/data/a.kvx" with fullPath and "/r/a.kvx"
    // without.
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
    snprintf(extension, sizeof extension, ".%03d", volume);
    // Only the last extension is replaced: "/b/set.one.kva" with volume 2 gives "/b/set.one.002".
    return std::filesystem::path(archive).replace_extension(extension).string();
}

/*
 * Turns a backup's entries into a list of full file paths. collectFiles trims each entry, splits
 * off a trailing "/s" and makes the rest absolute; the Collector then lists the folder and tests
 * each name with matchesFileMask. One Collector serves all the entries, so a file that several
 * patterns match is taken once, at its first place.
 */
#include "backup/file_collection.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

bool matchesFileMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*") mask = "*";
    // Greedy match with one backtrack point, the last "*" seen.
    size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            n++, m++;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            // Remembers where the star began; a later mismatch lets it swallow one more character.
            // With "a*bc" on "abbc" the star first takes nothing, "c" fails against the second
            // "b", and the retry from there matches.
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') m++;
    return m == mask.size();
}

namespace {

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

class Collector {
public:
    void collect(const fs::path& folder, const std::string& mask, bool subfolders) {
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        // A folder that cannot be opened adds no files and reports nothing.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(*it);
        // The system lists a folder in no fixed order; sorting makes the result repeatable.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
        if (subfolders) {
            for (const auto& entry : entries)
                if (entry.is_directory(error) && !entry.is_symlink(error)) collect(entry.path(), mask, true);
        }
        for (const auto& entry : entries) {
            if (!entry.is_regular_file(error)) continue;
            if (!matchesFileMask(entry.path().filename().string(), mask)) continue;
            add(entry.path().string());
        }
    }

    std::vector<std::string> files;

private:
    void add(const std::string& path) {
        if (!seen_.insert(path).second) return;
        files.push_back(path);
    }

    std::set<std::string> seen_;
};

}  // namespace

std::vector<std::string> collectFiles(const std::vector<std::string>& entries) {
    std::error_code error;
    Collector collector;
    for (const std::string& entry : entries) {
        std::string_view pattern = trimmed(entry);
        bool subfolders = false;
        // The blank before "/s" is required: "*.txt /s" takes subfolders, while "docs/s" names a
        // file s in docs.
        if (pattern.size() > 2 && (pattern.ends_with("/s") || pattern.ends_with("/S"))) {
            char before = pattern[pattern.size() - 3];
            if (before == ' ' || before == '\t') {
                subfolders = true;
                pattern = trimmed(pattern.substr(0, pattern.size() - 2));
            }
        }
        if (pattern.empty()) continue;
        fs::path full = fs::absolute(fs::path(pattern), error).lexically_normal();
        // An entry ending in a slash has no name to match and is skipped.
        if (error || !full.has_filename()) continue;
        collector.collect(full.parent_path(), full.filename().string(), subfolders);
    }
    return std::move(collector.files);
}

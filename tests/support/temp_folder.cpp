/*
 * Creates a uniquely named folder on disk, reads its tree into a map on request, and deletes it on
 * destruction.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder(const fs::path& parent) {
    std::string pattern = (parent / "vellaro-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so path_ is taken from pattern only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + parent.string());
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // With an error_code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::map<std::string, std::string> TempFolder::snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        const std::string name = fs::relative(entry.path(), path_).string();
        if (entry.is_directory()) {
            files[name] = "<dir>";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        // An empty file sets content's failbit, yet str() still gives "".
        content << in.rdbuf();
        files[name] = content.str();
    }
    return files;
}

/*
 * Makes a uniquely named folder for a test, lists its contents by relative path, and deletes the
 * whole tree at destruction.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "archive_bytes.h"

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vellaro-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself, so path_ takes the pattern only after the
    // call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
}

std::map<std::string, std::string> TempFolder::snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        std::string name = fs::relative(entry.path(), path_).string();
        files[name] = entry.is_directory() ? "<dir>" : readFile(entry.path().string());
    }
    return files;
}

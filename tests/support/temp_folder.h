// Test support: a fresh folder under the system's temporary folder (or under
// a parent a test names) that a test owns; it is removed with everything in
// it when the object goes.
#pragma once

#include <filesystem>
#include <map>
#include <string>

class TempFolder {
public:
    // Throws std::runtime_error when no folder can be made.
    explicit TempFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of an entry of the folder (a file or a folder below it).
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return file(name); }
    // Every file and folder below the folder (relative path -> content, or
    // "<dir>" for a folder): what a test compares to see that nothing changed.
    std::map<std::string, std::string> snapshot() const;

private:
    std::filesystem::path path_;
};

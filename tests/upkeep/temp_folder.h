// Test support: a fresh folder under the system's temporary folder, removed
// with everything in it when the object goes.
#pragma once

#include <map>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Every file and folder below the folder (relative path -> content, or
    // "<dir>" for a folder): what a test compares to see that nothing changed.
    std::map<std::string, std::string> snapshot() const;

private:
    std::string path_;
};

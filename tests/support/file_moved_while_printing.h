// The database file moved away while a page prints, as a user might move it:
// once the system's print queue has put a report on paper (reportPrintedHook,
// widgets/printers.h), so after a cheque went onto paper and before its
// record's commit. Once only while the object lives; when it goes, the file
// is moved back to its name (the open database still counts it as lost).
#pragma once

#include <filesystem>
#include <string>

#include "store/the_database.h"
#include "widgets/printers.h"

class FileMovedWhilePrinting {
public:
    FileMovedWhilePrinting() : file(theDatabase.filePath()) {
        armed = this;
        reportPrintedHook = [] {
            if (armed->moved) return;
            std::filesystem::rename(armed->file, armed->file + ".moved");
            armed->moved = true;
        };
    }
    ~FileMovedWhilePrinting() {
        reportPrintedHook = nullptr;
        armed = nullptr;
        if (moved) std::filesystem::rename(file + ".moved", file);
    }
    FileMovedWhilePrinting(const FileMovedWhilePrinting&) = delete;
    FileMovedWhilePrinting& operator=(const FileMovedWhilePrinting&) = delete;

private:
    static inline FileMovedWhilePrinting* armed = nullptr;
    std::string file;
    bool moved = false;
};

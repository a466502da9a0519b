// Feeds archives to the backup archive reader. Whatever the bytes, a restore
// either succeeds or returns false with an error code, writes nothing outside
// its target folder, leaves no temporary file, and when it fails leaves the
// target exactly as it was.
//
// Input: one options byte (bit 0 restores with the full path, bits 1-3 pick
// the restore mode), then the archive; the marker "\xFF\xFEVOL" splits it into
// volumes, written as x.kvb, x.002, x.003 ...
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "backup/archive_names.h"
#include "backup/backup_file.h"
#include "fuzz/sandbox.h"

namespace fs = std::filesystem;

namespace {

// Everything below the sandbox but the archive volumes, as names and sizes.
std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox())) {
        std::string name = fs::relative(entry.path(), sandbox()).string();
        if (name.starts_with("x.")) continue;
        if (entry.is_regular_file()) name += " " + std::to_string(entry.file_size());
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary file of this process (".vellaro-<purpose>.<pid>.XXXXXX"). An
// archive may well hold a file of its own named ".vellaro-x": that is no
// leftover.
bool isTemporaryName(const std::string& name) {
    static const std::string pid = "." + std::to_string(getpid()) + ".";
    const size_t at = name.find("/.vellaro-");
    return at != std::string::npos && name.find(pid, at) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fs::path& root = sandbox();
    const fs::path target = root / "target";
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    fs::create_directory(target);
    writeBytes(target / "old.kvx", "old contents");  // a file a failed restore must keep

    std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);
    constexpr std::string_view marker = "\xFF\xFEVOL";
    std::string first = (root / "x.kvb").string();
    for (int volume = 1; volume < 999; volume++) {
        size_t at = archive.find(marker);
        fs::path name = volume == 1 ? fs::path(first) : fs::path(volumeName(first, volume));
        writeBytes(name, archive.substr(0, at));
        if (at == std::string_view::npos) break;
        archive.remove_prefix(at + marker.size());
    }

    TBackupFile backup;
    backup.OnError = [](TBackupFile&, int, const std::string&) {};
    backup.RestoreFullPath = data[0] & 1;
    backup.RestoreMode = TRestoreMode((data[0] >> 1 & 7) % 5);

    std::vector<std::string> before = listing();
    bool ok = backup.Restore(first, target.string());
    if (!ok && backup.ErrorCode() == 0) abort();  // nobody stopped it: a failure has a code
    if (backup.Busy()) abort();
    for (const std::string& name : listing()) {
        if (name != "target" && !name.starts_with("target/")) abort();  // escaped the target
        if (isTemporaryName(name)) abort();                             // a temporary file left
    }
    if (!ok && listing() != before) abort();  // a failed restore changed the target
    if (ok && !fs::exists(target / "old.kvx")) abort();

    std::vector<std::string> ids;
    std::string title;
    backup.GetArchiveTitle(first, &ids, title);
    return 0;
}

// The files a backup takes from its list of entries.
//
// An entry is a file name or a wildcard pattern ("*" any run, "?" one
// character; "*.*" also matches names without a point), optionally followed by
// blanks and "/s" to take the pattern in every subfolder too. Matching is
// case-sensitive, as the file system is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

bool matchesFileMask(std::string_view name, std::string_view mask);

// Expanded full paths of the regular files the entries name, in the order of
// discovery (a folder's subfolders, with "/s", before its own files; names in
// byte order within a folder), each once. Folders reached through symbolic
// links are not descended. The archive being written is not left out here:
// the backup refuses an archive that is one of the files (backup_file.h).
std::vector<std::string> collectFiles(const std::vector<std::string>& entries);

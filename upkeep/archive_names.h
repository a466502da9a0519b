// Names inside backup archives and the paths they map to.
//
// An entry's name is stored as code-page bytes (AnsiCodec) of the path it was
// archived from; archives made on Windows hold names like "C:\data\db\a.kvx",
// archives made here "/home/u/db/a.kvx". Names are untrusted: the mapping to a
// restore path never leaves the target folder.
//
// Volumes: volume n (2..999) of an archive is the archive's path with the
// extension of its file name replaced by "." and n in three digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A path (UTF-8) as it is stored in an archive, and a stored name as a path.
std::string storedArchiveName(std::string_view path);
std::string archiveNameText(std::string_view stored);
// The stored name of an absolute, normal path (no "." or ".." parts, no empty
// ones) that comes back exactly as it was: through the code page and, on
// restore, as the same folders and file name. Null for a path with a
// character the code page lacks, a byte that is not UTF-8, a "\" (a folder
// break on restore) or a ":".
std::optional<std::string> faithfulArchiveName(std::string_view path);

// Where a stored name (UTF-8 text) is restored under target: target plus the
// name's file part, or with fullPath target plus the whole name without its
// drive or root. Names split on both "\" and "/"; empty and "." folder parts
// are passed over. Null when target is empty, or the name has a ".." part, a
// drive or device part (":") other than its leading drive, a NUL byte, or an
// empty, "." or ".." file part.
std::optional<std::string> restoredPath(std::string_view name, const std::string& target,
                                        bool fullPath);

std::string volumeName(const std::string& archive, int volume);

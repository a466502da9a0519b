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
// ones) whose file name comes back exactly as it was, through the code page
// and, on restore, as one file name. Only the file name is checked: a restore
// puts a file under its target folder by that name (the folders above come
// into use only with RestoreFullPath), and the program's own folder may hold
// anything. So the folders are stored as the code page holds them, each
// character it lacks, each byte that is not UTF-8, and each "\" or ":" (a
// folder break or a drive on restore) as "?". Null for a path that is not
// absolute and normal, or whose file name has such a character or is empty.
std::optional<std::string> storedEntryName(std::string_view path);

// Where a stored name (UTF-8 text) is restored under target: target plus the
// name's file part, or with fullPath target plus the whole name without its
// drive or root. Names split on both "\" and "/"; empty and "." folder parts
// are passed over. Null when target is empty, or the name has a ".." part, a
// drive or device part (":") other than its leading drive, a NUL byte, or an
// empty, "." or ".." file part.
std::optional<std::string> restoredPath(std::string_view name, const std::string& target, bool fullPath);

std::string volumeName(const std::string& archive, int volume);

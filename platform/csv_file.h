// CsvFile: comma-separated files as RFC 4180 describes them.
//
// Writing: one line per row, fields separated by ",", lines ended by CR LF;
// a field holding ",", '"', CR or LF is written between double quotes with
// each '"' doubled, so it reads back as one cell. The file is UTF-8 with a
// byte-order mark (which spreadsheets take as the sign of UTF-8), so every
// text the program holds survives, Big5 user-defined characters included.
//
// Reading: UTF-8 (with or without the byte-order mark) when the bytes are
// valid UTF-8, else Big5 through the ANSI code page. Quoted fields may hold
// separators and line breaks; a quote inside an unquoted field is kept as a
// character. A quoted field still open at the end of the file, and a file
// holding a NUL byte (a binary file, not text), are refused.
#pragma once

#include "platform/workbook.h"

#include <string>
#include <string_view>
#include <vector>

// One line of the file without its line end.
std::u16string csvLine(const std::vector<std::u16string>& fields);

// Writes the rows to `path` (UTF-8 name), replacing the file as a whole.
// Returns "" on success, else the message to show; the file is then untouched.
std::string writeCsv(const TextRows& rows, const std::string& path);

// The rows of a file's bytes; returns "" or the message to show, leaving
// `rows` untouched.
std::string parseCsv(std::string_view bytes, TextRows& rows);

// XlsReader: reads the cells of an .xls workbook (BIFF5 or BIFF8 in a
// compound document file) through libfreexl.
//
// What comes back
//  - Every sheet with its name and cells: numbers as numbers, texts as UTF-16,
//    dates, times and date-times as the text "YYYY-MM-DD", "HH:MM:SS" or
//    "YYYY-MM-DD HH:MM:SS". Empty cells are left out. Column widths are not
//    read (the library does not report them).
//
// The library is run in a child process (fork), which sends the cells back
// through a pipe: the library has memory faults on some damaged files, and
// those must not touch the program. A child that crashes, reports something
// malformed or takes longer than 60 seconds (then killed) means a damaged file.
// The texts of the shared-string table are read by the program itself
// (xls_string_table.h), which the library reads wrong for texts over about
// 8,200 characters; every text up to the format's 32,767 characters reads
// back exactly.
//
// Invariants
//  - A file that cannot be read whole (missing, not a compound file,
//    truncated, damaged, password-protected, without a sheet, larger than
//    256 MB, whose sheets together declare more cells than one whole sheet of
//    the format holds, or whose string table or cells hold more than 32 M
//    characters of text) gives a message that says why and leaves the
//    caller's workbook untouched: nothing is half-read.
//  - The child's memory is bounded: the text it keeps as above, and its
//    address space at 1 GB beyond what it was forked with.
#pragma once

#include "platform/workbook.h"

#include <string>

// Reads the workbook at `path` (UTF-8) into `book`. Returns "" on success,
// else the message to show.
std::string readXls(const std::string& path, Workbook& book);

// True when `bytes` start with the compound document file signature.
bool looksLikeCompoundFile(std::string_view bytes);

// XlsWriter: writes a Workbook as an .xls file: BIFF8 records in the
// "Workbook" stream of a compound document file.
//
// What is written
//  - Globals: BOF, CODEPAGE 1200 (texts are UTF-16, so Chinese and Big5
//    user-defined characters survive), WINDOW1, four FONT records, the 15
//    style XFs a reader expects and two cell XFs (General, and "#,##0.00" for
//    the numbers of amount columns), the Normal STYLE, one BOUNDSHEET per
//    sheet, the SST (strings split over CONTINUE records at the 8,224-byte
//    record limit) with its EXTSST, EOF. Number formats are the built-in
//    ones, so no FORMAT record is needed.
//  - Each sheet: BOF, DIMENSIONS, COLINFO per column with a width, ROW records
//    and their cells in blocks of 32 rows, LABELSST for texts and NUMBER for
//    numbers, WINDOW2 (the first sheet is the selected one), EOF.
//  - The compound file: 512-byte sectors, version 3; the stream is padded to
//    4,096 bytes so that it never lives in a mini stream; FAT sectors past the
//    header's 109 are listed in DIFAT sectors.
//
// Invariants
//  - The workbook is checked against the format's limits (sheets, rows,
//    columns, text lengths, sheet names, finite numbers) before any byte is
//    written; a refused workbook writes nothing.
//  - The file is replaced as a whole (replaceFileBytes): a failed write leaves
//    the previous file as it was.
#pragma once

#include "platform/workbook.h"

#include <string>

// "" when the workbook can be written, else the message to show.
std::string checkXlsLimits(const Workbook& book);

// The file's bytes in `bytes`; returns "" or, leaving `bytes` alone, the
// message of checkXlsLimits.
std::string xlsBytes(const Workbook& book, std::string& bytes);

// A compound document file holding `stream` as its "Workbook" stream (padded
// to 4,096 bytes when shorter), as xlsBytes makes it.
std::string compoundFileBytes(std::string stream);

// Writes the workbook to `path` (UTF-8). Returns "" on success, else the
// message to show; the file is then untouched.
std::string writeXls(const Workbook& book, const std::string& path);

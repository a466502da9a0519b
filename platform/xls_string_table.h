// The shared-string table (SST) of an .xls workbook, walked straight from the
// file's bytes: the workbook library reads a string whose characters run on
// over more than one CONTINUE record (one that spans three or more records:
// about 8,200 Chinese or 16,400 Latin characters, fewer when it starts late in
// a record) wrong. It gives up on the whole file, or cuts the string short and
// reads the strings after it as garbage. This walk finds such a string first,
// so that the reader can refuse the file with a message that says why.
//
// The compound file is read as its format gives it (header, FAT with its
// DIFAT sectors, directory, the "Workbook" or "Book" stream, a mini stream
// for one under 4,096 bytes); the records of the workbook's globals as BIFF8
// gives them (SST, then CONTINUE records, up to the globals' EOF). Nothing
// read is trusted: every length and sector id is checked, and a chain that
// comes back to a sector it passed is refused.
#pragma once

#include <string>
#include <string_view>

enum class XlsStringCheck {
    readable,  // no string of the table spans three or more records
    tooLong,   // one does
    unknown,   // no compound file, no workbook stream or no table to walk
};

XlsStringCheck checkXlsStringTable(std::string_view file);

// The bytes of the workbook stream of a compound file, or false.
bool xlsWorkbookStream(std::string_view file, std::string& stream);

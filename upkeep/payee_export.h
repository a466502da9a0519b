// The payee list written to a workbook: the cells as the list shows them,
// titles first, into the first sheet from cell A1 on, every cell a text.
//
// The file is written whole under a temporary name and renamed over the
// target (an existing file stays as it was when anything fails), and the
// program's own database file is never a target.
#pragma once

#include <string>

#include "platform/workbook.h"

// "" when written; else the message to show (nothing changed on disk).
// databaseFile: the open database's file, or empty.
std::string exportPayeeRows(const TextRows& rows, const std::string& path, const std::string& databaseFile);

// Whether a file holds a database of this program, before it is put in the
// place of the live one (a restore): the engine must open it and every table
// of the program must read whole, its settings row among them.
//
// The file itself is never changed. A file a backup took from a running
// program is marked dirty, and the engine opens a dirty file only to write
// (recovery), so the check opens a copy of it, made beside it under a
// temporary name ".vellaro-database.<pid>.XXXXXX" (replacement_file.h) and
// removed again with the engine's lock file of that copy. It opens the copy
// as the program's start-up does (read-write, changed tables converted), so a
// file that passes is one the next start opens.
//
// The program's tables attach to one open database at a time: theDatabase
// must be closed while a check runs. GUI thread only.
#pragma once

#include <string>

enum class DatabaseCheck {
    sound,       // opens, every table reads whole, one settings row
    notOurs,     // a database of the engine without this program's settings row
    damaged,     // the engine refuses it, or a table does not read whole
    notChecked,  // the copy could not be made (no room, no permission)
};

DatabaseCheck checkDatabaseFile(const std::string& path);

// At a start whose database file did not open (damaged, of a newer format
// version, or for another reason a restore may mend), or is missing from a
// data folder the program ran in before: the offer to restore it from a
// backup archive there and then, without laying out a new database. The file
// that was in place is kept beside the restored one under a name that says
// why it did not open (restoreOverUnopenedDatabase, database_backup.h).
//
// theDatabase is not open, its data folder and name are set. GUI thread only.
#pragma once

#include <string>

#include "backup/database_backup.h"

class QWidget;

// Asks whether to restore; on yes lets the user pick an archive (the data
// folder first) and restores from it, telling how it went, and asks again
// after a failure. True when a restored database is in place, to be opened;
// false when the user declined.
bool offerRestoreOfUnopenedDatabase(QWidget* owner, UnopenedFile why);

// The database file missing where the program ran before: says so, naming
// the newest archive of it in the data folder, or, with newestArchive empty,
// that there is none there and that its archives may lie in the backup
// folders the user set (which were kept in the lost database, so the program
// cannot name them). Then offers the restore as above (the file dialog starts
// on that archive, or in the data folder). Declined, it asks whether to start
// with a new, empty database, whose automatic backups will take the old
// archives' slots.
enum class MissingDatabaseChoice {
    restored,   // a restored database is in place, to be opened
    startAnew,  // the user chose a new, empty database
    stop,       // neither: the start ends, nothing written
};
MissingDatabaseChoice offerRestoreOfMissingDatabase(QWidget* owner, const std::string& newestArchive);

// At a start whose database file is damaged, or missing while archives of it
// lie in the data folder: the offer to restore it from a backup archive there
// and then, without laying out a new database. A damaged file is kept beside
// the restored one under a name that says so (restoreOverDamagedDatabase,
// database_backup.h).
//
// theDatabase is not open, its data folder and name are set. GUI thread only.
#pragma once

#include <string>

class QWidget;

// Asks whether to restore; on yes lets the user pick an archive (the data
// folder first) and restores from it, telling how it went, and asks again
// after a failure. True when a restored database is in place, to be opened;
// false when the user declined.
bool offerRestoreOfDamagedDatabase(QWidget* owner);

// The database file missing, newestArchive the newest archive of it: says so,
// naming that archive, and offers the restore as above (the file dialog
// starts on that archive). Declined, it asks whether to start with a new,
// empty database, whose automatic backups will take the old archives' slots.
enum class MissingDatabaseChoice {
    restored,   // a restored database is in place, to be opened
    startAnew,  // the user chose a new, empty database
    stop,       // neither: the start ends, nothing written
};
MissingDatabaseChoice offerRestoreOfMissingDatabase(QWidget* owner, const std::string& newestArchive);

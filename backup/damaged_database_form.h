// At a start whose database file is damaged: the offer to restore it from a
// backup archive there and then, without laying out a new database. The
// damaged file is kept beside the restored one under a name that says so
// (restoreOverDamagedDatabase, database_backup.h).
//
// theDatabase is not open, its data folder and name are set. GUI thread only.
#pragma once

class QWidget;

// Asks whether to restore; on yes lets the user pick an archive (the data
// folder first) and restores from it, telling how it went, and asks again
// after a failure. True when a restored database is in place, to be opened;
// false when the user declined.
bool offerRestoreOfDamagedDatabase(QWidget* owner);

// Reading the program's tables whole: every record of each of its ten tables
// fetched along its table's chain, as a list would read them. A start reads
// them so before it writes into a file it did not lay out, and a restore
// before it puts a file in place of the database (backup/database_check.h).
//
// In the calling thread's transaction of theDatabase, or of the one open
// database the tables are attached to. GUI thread only.
#pragma once

// True when every table reads whole; false when a walk ends before the rows
// its table counts. Damage met on the way is the engine's exception.
bool everyProgramTableReadsWhole();

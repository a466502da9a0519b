// The program's words for the engine's errors. The errors after which the
// database file can no longer be trusted or kept, and a change the full file
// has no room for, are told by their class, not by the engine's text, so that
// every finding of a class takes one road:
//  - damaged: the engine found the file damaged (its damaged-file code,
//    DeletedObject, whatever the finding), or one of its internal checks
//    failed on what the file holds (AssertionFailed, and the check without a
//    reporter, NoError);
//  - lost: a file access failed (FileAccessError): the file was removed or
//    replaced under the program (LostFile), changed by another program, or
//    could not be written (a full disk). The save is refused, and so may
//    every later one.
//  - full: the file has no room left for the change (the engine's full-file
//    report, dbIsFileFull). The file is sound and the change was rolled back;
//    a change that frees space (removing records, shortening texts) saves.
// Every other engine error is the program's general text; the window may show
// the engine's text after it as detail. The windows show these instead of the
// engine's text, and never an empty list or a save that seemed to succeed.
//
// Texts are the built-in ones; the window translates them (showInfo).
#pragma once

#include <exception>

class dbException;

enum class DatabaseFailure { damaged, lost, full, other };

DatabaseFailure databaseFailureOf(const dbException& error);

// The message for an engine error; null for an exception of another kind. A
// lost file is told as lostFileMessage tells it: a refused commit as a change
// not saved, a transaction refused as it began, outside a write scope
// (store/transaction.h: a read), as access refused.
const char* databaseFailureMessage(const std::exception& error);
// The message for a file found damaged (DatabaseFailure::damaged).
const char* damagedDatabaseMessage();
// The message for a change the full file had no room for (DatabaseFailure::full).
const char* fullDatabaseMessage();

// What became of the open database file once it is no longer the one the
// program opened (dbDatabase::fileLostError): gone from its name (removed,
// or moved away), or another file in its place (put at its name, or written
// over it in place: an older copy of it, another database).
enum class LostFile { none, gone, replaced };
LostFile lostDatabaseFile();

// What a lost file keeps from being done (in this order: lostFileMessage's table).
enum class LostFileAct {
    save,             // a change was made, and it is not saved
    access,           // a read refused: nothing was to change
    print,            // a cheque, which could not be recorded
    backup,           // a backup by hand (said in the backup window)
    automaticBackup,  // a due automatic backup, held back
};
// What happened, what it keeps from being done, and what to do, in one
// message; null for LostFile::none.
const char* lostFileMessage(LostFile what, LostFileAct act);

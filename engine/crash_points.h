// Crash points: named instants of commit, growth and recovery at which a test
// can stop the process, so that it can show that a process killed at that
// instant leaves a file the next open restores.
//
// A process sets dbCrashPointHook (tests only; it is null otherwise) and
// kills itself from it, typically with SIGKILL when a chosen point is
// reached. The check is one load of a pointer, so the points stay compiled
// into every build and the tested code is the shipped code.
//
// Points (the first at the layout of a new file, then in the order a commit
// passes them):
//   "layout.beforeFinish"      Metatable written, file not yet marked initialized
//   "commit.beforeFirstFlush"  old versions freed, nothing of the commit on disk
//   "commit.betweenFlushes"    everything flushed, currentRoot not yet switched
//   "commit.afterRootSwitch"   currentRoot switched and flushed, other root stale
//   "commit.otherRootCopied"   the other root brought up to date, state not reset
//   "grow.afterExtend"         the file has grown, the new bitmap pages not yet used
//   "recover.halfway"          recovery has restored half of the working index
//   "recover.done"             recovery finished, tables not yet repaired
// and, outside the engine, where a set of files replaces its destinations
// (upkeep/replacement_file.h):
//   "replace.oldFilesKept"     new files written, old ones kept, nothing renamed
//   "replace.fileRenamed"      after each rename of a new file over its destination
//   "replace.allRenamed"       every new file in place, kept old files not yet removed
#pragma once

extern void (*dbCrashPointHook)(const char* point);

inline void dbCrashPoint(const char* point) {
    if (dbCrashPointHook != nullptr) dbCrashPointHook(point);
}

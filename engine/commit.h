// Commit and rollback by shadow paging.
//
// During a transaction nothing the committed root reaches is overwritten:
// changed objects live in new places named by the working root's index, and
// bitmap changes go to private copies of bitmap pages (allocator.h). Commit
// writes all of it to disk, then switches the header's `currentRoot` to the
// working root in one aligned 4-byte write, flushes again, and only then
// brings the other root's index up to date for the next transaction.
// Rollback points the working root back at the committed state.
//
// Invariants
//  - The root is switched only after a flush that succeeded: a crash at any
//    instant before the second flush leaves the old committed state whole on
//    disk, and after it the new one (recovery.h repairs the working root).
//  - A flush that fails before the switch abandons the transaction: the
//    working root is restored from the committed one (its freed old versions
//    are committed objects still, and must not be reused), the lock is ended
//    and FileAccessError is reported. The committed state is the one before.
//  - So does a commit into a file that was removed or replaced under the
//    process (dbFile::checkStillNamed, before anything is written), and every
//    commit with changes after it: nothing more is taken as saved.
//  - Only one commit writes at a time (monitor `commitActive`); close does
//    not mark the file clean while it is set.
//  - The commit keeps the exclusive lock until the root switch and only then
//    downgrades it and admits waiting readers: a reader never sees a state
//    that is not committed, and it reads the root just committed (bound at
//    its start, database.h viewRoot) while the commit copies into the other.
//  - The dirty-page map names the index pages that differ between the two
//    indexes; commit and rollback copy exactly those and clear their bits.
//
// On disk: the header (`currentRoot`, roots, `fileSize`), both indexes, the
// bitmap pages freed into; the `next` of tables' last records (rollback).
//
// Callers: the thread that holds the database's exclusive lock (commit takes
// it when the thread holds only the shared one); monitor fields change inside
// the shared critical section.
#pragma once

class dbDatabase;

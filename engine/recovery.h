// Recovery: bringing the working root of a file back to its committed state,
// at open of a file left dirty and after a failed commit, and repairing the
// one link that record insertion wrote in place in earlier versions.
//
// Invariants it restores
//  - The working root (1 - currentRoot) has the committed root's idsUsed and
//    free chain, its index lies in the committed root's shadow area and holds
//    the committed entries for every id in use; so it reaches exactly the
//    committed objects and the committed bitmap pages, in which the space an
//    interrupted transaction took is free again.
//  - Every table's last record (and the Metatable's last table row) has
//    next 0: the link an interrupted insert wrote into the old last record in
//    place is cleared.
//  - The committed root and everything it reaches are only read, so a crash
//    during recovery leaves a file that the next recovery restores the same.
//
// On disk: header `fileSize` and the working root; the working index; the
// `next` of table chains' last records. Nothing is flushed: the file stays
// dirty and the committed state is untouched, so nothing needs to be.
//
// Callers: open (first opener, start-up gate held), commit after a failed
// flush, and a waiter that revokes a dead writer's lock; always with no other
// thread or process changing the image.
#pragma once

#include "engine/file_header.h"

class dbDatabase;

// Copies the committed entries over the working index's first `count` ids,
// only where they differ (so a clean page is not written).
void dbRestoreWorkingEntries(const uint32_t* committed, uint32_t* working, oid_t count);

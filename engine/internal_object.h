// Internal objects of the index structures (hash headers, items and bucket
// pages, T-tree headers and nodes, R-tree objects): space of the size fixed by
// the object's kind, named by an object id whose index entry carries the kind
// in its low three bits.
//
// The bytes of a new object are not cleared; the caller fills them. An object
// is changed only through dbSpaceAllocator::getWritableObject (copy-on-write)
// and freed through dbDatabase::freeInternalObject.
//
// Callers: the index modules, under the database's write lock.
#pragma once

#include "engine/file_header.h"

class dbDatabase;

// A new object of that kind (dbTtreeObject ... dbRtreePageObject).
oid_t allocateInternalObject(dbDatabase& db, dbObjectKind kind);

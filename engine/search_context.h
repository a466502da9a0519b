// dbSearchContext: the arguments of one index search (hash find, T-tree range
// and prefix search, ordered traversal), filled by the query executor.
//
// Invariants
//  - Keys are held by address: a scalar key in the field's own width and type
//    (a reference as its object id), a text by its first character
//    (zero-terminated; a wide text may lie at an odd address), an array key
//    as a dbAnyArray. A null firstKey or lastKey means no bound.
//  - A record is below the range when comparing firstKey with its key gives at
//    least firstKeyInclusion (1 inclusive, 0 exclusive); above it when
//    comparing its key with lastKey gives at least lastKeyInclusion.
//  - Every found record that satisfies `condition` (when one is given) goes
//    to the cursor through addToCursor; false from it means the cursor takes
//    no more rows, and the search stops at once and reports false.
//
// Callers: the executor, under the transaction lock of its select. The
// searches read the image and write nothing but probes and the cursor.
#pragma once

#include <cstdint>

#include "engine/field_types.h"

class dbAnyCursor;
class dbDatabase;
class dbFieldDescriptor;
class dbExprNode;

struct dbSearchContext {
    // Where a found record goes: the cursor's collection rules
    // (dbAnyCursor::addToSelection); false when the cursor takes no more.
    using AddToCursor = bool (*)(dbAnyCursor* cursor, oid_t id);

    dbDatabase* db = nullptr;
    const dbExprNode* condition = nullptr;
    dbAnyCursor* cursor = nullptr;
    const void* firstKey = nullptr;
    // 1 inclusive, 0 exclusive; an R-tree search: the relation code 0-5 (rectangle.h).
    int32_t firstKeyInclusion = 0;
    const void* lastKey = nullptr;
    bool lastKeyInclusion = false;
    int32_t type = 0;
    int32_t prefixLength = 0;  // characters of firstKey every found key begins with
    int32_t offset = 0;        // the field's stored offset
    int32_t probes = 0;        // items or nodes visited
    dbFieldDescriptor* field = nullptr;
    // The cursor's parameter base for the condition (null: absolute addresses).
    const void* parameterBase = nullptr;
    AddToCursor addToCursor = nullptr;

    // The condition holds for the record (or there is none).
    bool accepts(oid_t id) const;
    // Hands the record to the cursor; false when the search must stop.
    bool add(oid_t id) const { return addToCursor(cursor, id); }
    // A record that passes the condition goes to the cursor; false: stop.
    bool collect(oid_t id) const { return !accepts(id) || add(id); }
};

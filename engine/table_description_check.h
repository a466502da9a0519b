// The check of a stored table description (a row of the table of tables,
// metatable.h) against the one layout the engine writes, made before the
// description is trusted: before the schema load matches it with a
// declaration, converts records through it, or lays a table out beside it.
//
// The file has no checksums: a description damaged into another one the
// engine could have written (a field renamed, two fields' places swapped with
// their types) passes. Everything else a description shows is checked:
//  - its shape (dbMetatableRowDamage): fixed part, elements and texts inside
//    the row;
//  - its packing (dbPackRowTexts): the elements at 52, every text at the
//    place the packing gives it, its size its length + 1, and the last text
//    ending the row;
//  - its layout (stored_layout.h): each field's type code a stored one,
//    its size that type's (raw bytes: any but none), its offset where the
//    fields before it in its scope end, structures followed by their
//    components and arrays by their element as the names of the flat list
//    nest them, the fixed size the end of the top scope, and the column
//    count the number of its fields (5 in the table of tables' own row, as
//    written);
//  - its index flags the stored ones, and each index id 0 or naming an index
//    object of the field's kind (a hash table; a T-tree, or an R-tree for a
//    rectangle).
// Every description the engine writes passes, also one an earlier
// declaration of the table left (fewer or other fields): nothing here
// compares a description with the program's declaration.
//
// Callers: the schema load for every row of the table of tables; the check
// reads only the row and asks the caller about index ids, so a whole-file
// check may call it on a committed image too. It neither locks nor writes.
#pragma once

#include <functional>

#include "engine/file_header.h"

// Whether id names an object of that kind in the caller's object index.
using dbIndexObjectTest = std::function<bool(oid_t id, dbObjectKind kind)>;

// Why the row of the table of tables `id` (row points at its record header;
// its size is the header's) is no description the engine writes, or nullptr
// when it can be one. The reason reads after "Database file was corrupted: ".
const char* dbTableDescriptionProblem(oid_t id, const char* row, const dbIndexObjectTest& namesIndexObject);

/*
 * Passes both hook calls straight to the R-tree functions, keeping no state.
 */
#include "engine/rtree_schema_hooks.h"

#include "engine/rtree.h"

oid_t dbRtreeSchemaHooks::createRtree(dbDatabase& db) { return rtreeCreate(db); }

void dbRtreeSchemaHooks::dropRtree(dbDatabase& db, oid_t tree) { rtreeDrop(db, tree); }

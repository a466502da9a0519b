// The R-tree's part of the schema load's index hooks (schema_load.h): a
// rectangle field declared fieldIndexed gets a new empty tree, and a tree the
// declaration no longer asks for is dropped with every page.
//
// Only createRtree and dropRtree are overridden; the hash and T-tree members
// keep the defaults, so the index module's schema hooks derive from this class
// to serve all three through the one pointer dbSchemaIndexHooksOf(). The
// records of a table enter a new tree through the storage hooks
// (dbIndexStorageHooks, index_hooks.h).
//
// Callers: the schema load, under the write lock.
#pragma once

#include "engine/schema_load.h"

class dbRtreeSchemaHooks : public dbSchemaIndexHooks {
public:
    oid_t createRtree(dbDatabase& db) override;
    void dropRtree(dbDatabase& db, oid_t tree) override;
};

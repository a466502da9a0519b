// The table a reference parameter stands for: the queried table's database
// attaches its own descriptor for every declared table (a clone for a table
// declared for several databases), and the compiler compares and walks that
// one. Null when the database has not attached the parameter's table.
#include "engine/database.h"
#include "engine/query_compiler.h"
#include "engine/table_descriptor.h"

dbTableDescriptor* dbAttachedTable(dbTableDescriptor* queried, dbTableDescriptor* refTable) {
    dbDatabase* db = queried != nullptr ? queried->db : nullptr;
    // A table compiled against outside any database stands for itself.
    if (db == nullptr || db == DETACHED_TABLE) return refTable;
    return db->findTable(refTable);
}

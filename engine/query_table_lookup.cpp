// Interim lookup of the table a reference parameter stands for, in place of
// dbDatabase::findTable on the queried table's database, which does not exist
// yet. Replace it when tables are attached by name; nothing else in the
// compiler depends on it.
#include "engine/query_compiler.h"

dbTableDescriptor* dbAttachedTable(dbTableDescriptor* queried, dbTableDescriptor* refTable) {
    // Without attachment every descriptor stands for itself.
    return refTable;
}

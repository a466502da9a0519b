// Interim links of the query compiler to the transaction layer, which does not
// exist yet: a per-thread compiler in place of the one in the thread's
// dbDatabaseThreadContext, and the lookup of a reference parameter's table in
// place of dbDatabase::findTable. Replace both when thread contexts and table
// attachment land; nothing else in the compiler depends on them.
#include "engine/query_compiler.h"

dbQueryCompiler& dbThreadQueryCompiler() {
    thread_local dbQueryCompiler compiler;
    return compiler;
}

dbTableDescriptor* dbAttachedTable(dbTableDescriptor* queried, dbTableDescriptor* refTable) {
    // Without attachment every descriptor stands for itself.
    return refTable;
}

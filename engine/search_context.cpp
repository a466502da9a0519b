// Filtering the records an index search finds by the query's condition.
#include "engine/search_context.h"

#include "engine/database.h"
#include "engine/error.h"
#include "engine/evaluator.h"
#include "engine/field_descriptor.h"
#include "engine/storage_access.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"

bool dbSearchContext::accepts(oid_t id) const {
    // Tested before db, so a search without a condition may leave db null.
    if (condition == nullptr) return true;
    dbCheck(db != nullptr);
    const dbTable* tableRow = nullptr;
    // The condition gets the owner table's row only when the searched field names a table with a
    // nonzero id; otherwise tableRow stays null.
    if (field != nullptr && field->ownerTable != nullptr && field->ownerTable->tableId != 0) {
        tableRow = dbTableRow(dbStorageOf(db)->getRow(field->ownerTable->tableId));
    }
    return evaluateCondition(db, condition, id, tableRow, parameterBase);
}

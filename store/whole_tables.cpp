/*
 * Compares, for each record type, the rows selectAll counts with the rows a cursor walk reaches.
 */
#include "store/whole_tables.h"

#include "engine/cursor.h"
#include "store/cheque_layout.h"
#include "store/records.h"

namespace {

template <class T>
bool readsWhole() {
    dbCursor<T> rows;
    const int counted = rows.selectAll();
    int walked = 0;
    // An empty table skips get() and passes as 0 == 0.
    for (T* row = counted > 0 ? rows.get() : nullptr; row != nullptr; row = rows.next()) walked++;
    return walked == counted;
}

}  // namespace

bool everyProgramTableReadsWhole() {
    // The first table that falls short ends the check; later ones are not read.
    return readsWhole<CustomerCategory>() && readsWhole<Customer>() && readsWhole<ExpenseCategory>() &&
           readsWhole<Expense>() && readsWhole<ChequeHKSetup>() && readsWhole<ChequeHKTemplate>() &&
           readsWhole<ChequeHKRecord>() && readsWhole<ColWidth>() && readsWhole<AboutConfig>() &&
           readsWhole<BackupRecord>();
}

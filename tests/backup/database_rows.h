// Test support: rows put into theDatabase and counted, for tests of what a
// backup or restore keeps.
#pragma once

#include "store/korvex_cursor.h"
#include "store/the_database.h"

// count payees and as many cheques, committed; and the settings row that a
// started program's database holds, when it is missing.
void addPayeesAndCheques(int count);

// The rows of table T; ends the read transaction.
template <class T>
int rowCount() {
    korvexCursor<T> rows;
    const int n = rows.selectAll();
    theDatabase.commit();
    return n;
}

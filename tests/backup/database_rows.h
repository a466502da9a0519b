// Test support: rows put into theDatabase, for tests of what a backup or
// restore keeps (rowCount, of the test database, counts them).
#pragma once

// count payees and as many cheques, committed; and the settings row that a
// started program's database holds, when it is missing.
void addPayeesAndCheques(int count);

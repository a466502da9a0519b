/*
 * Gives theDatabase count pairs of a Customer and a ChequeHKRecord that share one number and name,
 * after making sure of an AboutConfig row, and commits them together.
 */
#include "tests/backup/database_rows.h"

#include <string>

#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"

void addPayeesAndCheques(int count) {
    if (korvexCursor<AboutConfig> settings; settings.selectAll() == 0) insertRecord(theDatabase, AboutConfig{});
    korvexBuffer texts;
    korvexWBuffer wide;
    for (int i = 0; i < count; ++i) {
        Customer payee;
        const std::string number = std::to_string(10000 + i);
        payee.id = texts.store(number);
        payee.name = wide.store(u"陳大文有限公司");
        payee.amount = i * 1.25;
        insertRecord(theDatabase, payee);
        ChequeHKRecord cheque;
        cheque.chequeNo = texts.store(number);
        cheque.customerName = payee.name;
        cheque.amount = i;
        // The remainders keep the month in 1 to 12 and the day in 1 to 28, so the date exists: i =
        // 30 gives 3 July.
        cheque.transDate = dbDateTime(2026, 1 + i % 12, 1 + i % 28);
        insertRecord(theDatabase, cheque);
    }
    theDatabase.commit();
}

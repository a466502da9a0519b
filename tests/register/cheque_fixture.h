// A register of printed cheques for the report's tests: two expense
// categories, two layouts and cheques added one by one.
#pragma once

#include "engine/ansi_codec.h"
#include "expenses/category_book.h"
#include "store/cheque_layout.h"
#include "store/korvex_cursor.h"
#include "store/named_rows.h"
#include "store/the_database.h"
#include "tests/support/test_database.h"

#include <string>

class ChequeRegister {
public:
    // Categories 水電 and 雜項; layouts 匯豐 and 中銀 when withLayouts.
    explicit ChequeRegister(bool withLayouts = true) {
        ExpenseCategories::add(u"水電");
        ExpenseCategories::add(u"雜項");
        if (withLayouts) {
            for (const char16_t* name : {u"匯豐", u"中銀"}) {
                const std::string bytes = AnsiCodec::fromWide(name);
                ChequeHKSetup layout;
                layout.name = bytes.c_str();
                insertRecord(theDatabase, layout);
            }
        }
        theDatabase.commit();
    }

    dbReference<ChequeHKRecord> add(const dbDateTime& date, const char* chequeNo, const char16_t* payee,
                                    const char16_t* description, double amount, int category = 0, int layout = 0) {
        ChequeHKRecord r;
        r.transDate = date;
        r.chequeNo = chequeNo;
        r.customerName = payee;
        r.description = description;
        r.amount = amount;
        r.category = NamedRows<ExpenseCategory>::refAt(category);
        r.setup = NamedRows<ChequeHKSetup>::refAt(layout);
        dbReference<ChequeHKRecord> ref = insertRecord(theDatabase, r);
        theDatabase.commit();
        return ref;
    }

    TestDatabase db;
};

// A small cheque layout that prints to the "VellaroPDF" queue: the payee line
// and the amount in Chinese words, enough to find a printed cheque by its text.
#pragma once

#include <cstdint>

#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"

// Adds the layout (not committed); printer is the queue's index among the
// printers Qt lists.
inline dbReference<ChequeHKSetup> addQueueLayout(korvexBuffer& texts, const char* name, int printer) {
    ChequeHKSetup layout;
    layout.name = texts.store(name);
    layout.cross = texts.store("XXXXXX");
    layout.chequeNo = 17;
    layout.printer = int8_t(printer);
    layout.chineseDollar = true;
    layout.payeeLeft = 80;
    layout.payeeTop = 90;
    layout.payeeWidth = 300;
    layout.dollar1Width = 600;
    return insertRecord(theDatabase, layout);
}

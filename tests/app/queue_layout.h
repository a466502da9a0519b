// A small cheque layout that prints to the "VellaroPDF" queue: the payee line
// and the amount in Chinese words, enough to find a printed cheque by its
// text, and every other item at a place of its own (a cheque whose texts lie
// over each other does not print).
#pragma once

#include <cstdint>

#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"

// Adds the layout (not committed), printing on the queue; printer is the
// queue's index among the printers Qt lists (the layout's stored place).
inline dbReference<ChequeHKSetup> addQueueLayout(korvexBuffer& texts, const char* name, int printer) {
    ChequeHKSetup layout;
    layout.name = texts.store(name);
    layout.cross = texts.store("XXXXXX");
    layout.chequeNo = 17;
    layout.printer = int8_t(printer);
    layout.printerName = u"VellaroPDF";
    layout.chineseDollar = true;
    layout.payeeOnlyLeft = 20;
    layout.payeeOnlyTop = 20;
    layout.payeeLeft = 80;
    layout.payeeTop = 90;
    layout.payeeWidth = 300;
    layout.dollar1Left = 80;
    layout.dollar1Top = 140;
    layout.dollar2Left = 80;
    layout.dollar2Top = 180;
    layout.dollar1Width = 600;
    layout.amountLeft = 560;
    layout.amountTop = 250;
    layout.dayLeft = 480;
    layout.dayTop = 30;
    layout.monthLeft = 540;
    layout.monthTop = 30;
    layout.yearLeft = 600;
    layout.yearTop = 30;
    layout.bearerLeft = 480;
    layout.bearerTop = 90;
    return insertRecord(theDatabase, layout);
}

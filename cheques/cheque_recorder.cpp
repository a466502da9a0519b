#include "cheques/cheque_recorder.h"

#include "engine/error.h"
#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"

#include <charconv>
#include <limits>

std::optional<int32_t> nextChequeNumber(const std::string& chequeNo) {
    const char* begin = chequeNo.data();
    const char* end = begin + chequeNo.size();
    if (begin != end && *begin == '+') ++begin;
    int32_t number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end || number == std::numeric_limits<int32_t>::max()) return std::nullopt;
    return number + 1;
}

RecordOutcome recordCheque(const PrintedCheque& cheque) {
    RecordOutcome outcome;
    try {
        korvexBuffer texts;
        korvexWBuffer wideTexts;
        ChequeHKRecord record;
        record.category = cheque.category;
        record.transDate = cheque.date;
        record.customerName = wideTexts.store(cheque.payee);
        record.chequeNo = texts.store(cheque.chequeNo);
        record.description = wideTexts.store(cheque.description);
        record.amount = cheque.amount;
        record.setup = cheque.layout;
        insertRecord(theDatabase, record);

        if (const std::optional<int32_t> next = nextChequeNumber(cheque.chequeNo)) {
            korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
            ChequeHKSetup* layout = layouts.positionOnLive(cheque.layout);
            if (layout == nullptr) throw dbException(8, "the cheque's layout no longer exists");
            layouts.fetch();
            layout->chequeNo = *next;
            layouts.update();
            outcome.nextNumber = next;
        }
        theDatabase.commit();
        outcome.recorded = true;
    } catch (const dbException& error) {
        theDatabase.rollback();
        outcome.nextNumber.reset();
        if (const char* failure = databaseFailureMessage(error)) {
            outcome.error = failure;
        } else {
            outcome.error = *error.what() ? error.what() : "database error";
        }
    }
    return outcome;
}

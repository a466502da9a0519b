#include "cheques/cheque_recorder.h"

#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "store/transaction.h"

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
    RecordOutcome recorded;
    recorded.outcome = attempt([&] {
        WriteScope writing;
        korvexBuffer texts;
        korvexWBuffer wideTexts;
        ChequeHKRecord record;
        record.category = cheque.category;
        record.transDate = cheque.date;
        record.customerName = wideTexts.store(cheque.payee);
        record.chequeNo = texts.store(cheque.chequeNo);
        record.description = wideTexts.store(cheque.description);
        record.amount = cheque.amount.stored();
        record.setup = cheque.layout;
        insertRecord(theDatabase, record);

        const std::optional<int32_t> next = nextChequeNumber(cheque.chequeNo);
        if (next) {
            korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
            ChequeHKSetup* layout = layouts.positionOnLive(cheque.layout);
            if (layout == nullptr) return Outcome::failed("支票格式已被刪除.");
            layouts.fetch();
            layout->chequeNo = *next;
            layouts.update();
        }
        writing.commit();
        recorded.nextNumber = next;
        return Outcome();
    });
    return recorded;
}

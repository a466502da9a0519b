/*
 * Decides whether a cheque may be printed, then writes its record, moves the layout's number on,
 * prints and commits, in that order. The caller asks recordingRefusal first; recordCheque does not
 * ask it again. A failure after printing is noted on theDatabase, which makes later calls of
 * recordingRefusal refuse.
 */
#include "cheques/cheque_recorder.h"

#include "store/database_failure.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "store/transaction.h"
#include "store/whole_file_check.h"

#include <charconv>
#include <limits>

std::optional<int32_t> nextChequeNumber(const std::string& chequeNo) {
    const char* begin = chequeNo.data();
    const char* end = begin + chequeNo.size();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over: "+12" gives
    // 13.
    if (begin != end && *begin == '+') ++begin;
    int32_t number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    // Text left over, as in "12A", gives no next number, and neither does 2147483647, whose
    // successor would overflow.
    if (error != std::errc() || stop != end || number == std::numeric_limits<int32_t>::max()) return std::nullopt;
    return number + 1;
}

Outcome recordingRefusal() {
    if (wholeFileCheckFindsDamage())
        return Outcome::refused(
            "資料庫檔案已損壞, 支票不能記錄, 所以不能列印. 請到設定的備份視窗按執行修復, 從備份檔還原.");
    // Removed, moved away, replaced by another file, or written over.
    if (const LostFile lost = lostDatabaseFile(); lost != LostFile::none)
        return Outcome::refused(lostFileMessage(lost, LostFileAct::print));
    if (theDatabase.fileFailureMet())
        return Outcome::refused(
            "資料庫檔案寫入失敗或已被其他程式更改, 支票不能記錄, 所以不能列印. 請關閉系統, 檢查磁碟空間或從備份檔還原.");
    if (theDatabase.unrecordedChequeMet())
        return Outcome::refused(
            "有支票已列印但未能記錄, 這次不能再列印支票. 請關閉系統, 補記那張支票並檢查資料庫後再列印.");
    return {};
}

RecordOutcome recordCheque(const PrintedCheque& cheque, const std::function<Outcome()>& print) {
    RecordOutcome recorded;
    // With no print function the cheque counts as printed from the start, so any failure below is
    // noted as unrecorded.
    recorded.printed = !print;
    recorded.outcome = attempt([&] {
        WriteScope writing;
        // Asked whatever the number: a record naming a deleted layout would
        // name whatever later takes its id.
        korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
        ChequeHKSetup* layout = layouts.positionOnLive(cheque.layout);
        if (layout == nullptr) return Outcome::failed("支票格式已被刪除.");
        // These buffers hold the texts that the record's fields refer to, so they must outlive
        // insertRecord.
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
            layouts.fetch();
            layout->chequeNo = *next;
            layouts.update();
        }
        if (print) {
            // Returning before the commit rolls back both the new record and the layout's number.
            if (const Outcome printing = print(); !printing.done()) return printing;
            recorded.printed = true;
        }
        writing.commit();
        // Set after the commit, so a failed one reports no next number.
        recorded.nextNumber = next;
        return Outcome();
    });
    if (recorded.printed && !recorded.recorded()) theDatabase.noteUnrecordedCheque();
    return recorded;
}

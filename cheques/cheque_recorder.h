// Records a cheque around its printing, in one write scope: adds its
// ChequeHKRecord and, when the printed number is a whole number, stores the
// next number in the cheque's layout; then prints it; then commits. Either
// both are committed or, on any failure, neither (rolled back).
//
//  - What keeps the record from being written (a file with no room left for
//    it, its layout deleted meanwhile, damage met) fails the cheque before
//    anything reaches the printer.
//  - A print that fails leaves nothing recorded.
//  - Only a commit that fails once the cheque is on paper leaves a cheque
//    the file lacks: the file removed or replaced while the page printed, a
//    write that failed, or (rarely) a full file where the commit itself
//    needs room, the object index having grown for this record. It is noted
//    on theDatabase, and the run then prints no cheque again.
//
// Before a cheque prints, recordingRefusal says whether its record could be
// committed, so that the common failures never leave a cheque on paper that
// the file lacks.
//
// The write transaction, and so the database's exclusive lock, is held while
// the page goes to the printer: the print must not touch the database, and a
// writer of another process waits for it as for any change.
//
// GUI thread only.
#pragma once

#include "engine/datetime.h"
#include "engine/reference.h"
#include "money/money.h"
#include "store/cheque_layout.h"
#include "store/outcome.h"
#include "store/records.h"

#include <functional>
#include <optional>
#include <string>

struct PrintedCheque {
    std::string chequeNo;  // as typed; stored as it stands
    std::u16string payee;
    Money amount;
    dbDateTime date;
    std::u16string description;
    dbReference<ChequeHKSetup> layout;
    dbReference<ExpenseCategory> category;
};

// The number after a printed cheque number: nothing when the number is not a
// whole number from -2^31 to 2^31 - 2 (optional sign, decimal digits).
std::optional<int32_t> nextChequeNumber(const std::string& chequeNo);

struct RecordOutcome {
    Outcome outcome;                    // failed: nothing recorded, and why
    std::optional<int32_t> nextNumber;  // stored in the layout when set
    bool printed = false;               // on paper: print answered done, or none was given
    bool recorded() const { return outcome.done(); }
};

// Records the cheque, printing it with `print` once its record is written
// and before it is committed: print answers done when the cheque is on
// paper, and otherwise why not (then nothing is recorded). Without print
// the cheque is taken as printed already. A failure that leaves a printed
// cheque unrecorded is noted on theDatabase (noteUnrecordedCheque) before it
// is answered.
RecordOutcome recordCheque(const PrintedCheque& cheque, const std::function<Outcome()>& print = nullptr);

// Done while a cheque's record can be committed, asked before it prints:
// the database file is still the one opened and holds what this run saved
// (not removed, replaced or written over), its whole-file check found no
// damage (the check is made now when this open has not made it) and no read
// met any, no cheque of this run was left unrecorded, and no save into it
// failed. Otherwise refused (nothing changed), in words that say what to do,
// for the first of these that fails; it stays refused for the rest of the
// run. Whether the file has room for the record is not known before it is
// written: recordCheque finds that out before it prints.
Outcome recordingRefusal();

// Records a printed cheque: adds its ChequeHKRecord and, when the printed
// number is a whole number, stores the next number in the cheque's layout;
// then commits, in one write scope. Either both are committed or, on any
// failure, neither (rolled back) and the caller is told, since the cheque is
// already printed; the run then prints no cheque again.
//
// Before a cheque prints, recordingRefusal says whether its record could be
// committed, so that the common failure never leaves a cheque on paper that
// the file lacks.
//
// GUI thread only.
#pragma once

#include "engine/datetime.h"
#include "engine/reference.h"
#include "money/money.h"
#include "store/cheque_layout.h"
#include "store/outcome.h"
#include "store/records.h"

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
    bool recorded() const { return outcome.done(); }
};

// Records the cheque. A failure is noted on theDatabase
// (noteUnrecordedCheque) before it is answered.
RecordOutcome recordCheque(const PrintedCheque& cheque);

// Done while a cheque's record can be committed, asked before it prints:
// the database file is still the one opened and holds what this run saved
// (not removed, replaced or written over), its whole-file check found no
// damage (the check is made now when this open has not made it) and no read
// met any, no save into it failed, and no cheque of this run was left
// unrecorded. Otherwise refused (nothing changed), in words that say what to
// do; it stays refused for the rest of the run.
Outcome recordingRefusal();

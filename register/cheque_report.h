// The register of printed cheques as the cheque report lists it: the
// ChequeHKRecord rows of a date range narrowed by filters, oldest first, with
// their count and total, and the deletion of chosen rows.
//
// Invariants
//  - Every value a user typed or chose reaches the engine as a bound
//    parameter; the cheque-number, description and payee texts are matched
//    literally anywhere in their field (likePattern: typed "%" and "_" match
//    themselves).
//  - The total is summed in whole cents, each amount rounded to the cent as
//    its row shows it (Money), so 10,000 cheques of 0.10 total exactly
//    1,000.00. An amount that is no amount of money (not finite, beyond
//    Money's range) adds nothing.
//  - A deletion removes all the chosen records in one transaction and one
//    commit, or none.
//
// GUI thread only: reads and writes through theDatabase, each call in a scope
// of its own (store/transaction.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "money/money.h"
#include "store/outcome.h"
#include "store/records.h"

struct ChequeReportFilter {
    dbDateTime from;  // both bounds included
    dbDateTime till;
    std::string chequeNo;                 // Big5; blanks at both ends are ignored
    std::optional<std::string> category;  // an expense category's name (Big5)
    std::optional<std::string> layout;    // a cheque layout's name (Big5)
    std::u16string description;           // matched untrimmed
    std::u16string customerName;
};

struct ChequeReportRow {
    oid_t id = 0;
    dbDateTime date;
    std::u16string category;
    std::u16string layout;
    std::string chequeNo;  // Big5
    std::u16string customerName;
    std::u16string description;
    std::optional<Money> amount;  // the stored amount (Money::fromStored); nothing when it is no amount
};

struct ChequeReportList {
    std::vector<ChequeReportRow> rows;
    int64_t totalCents = 0;
    Money total() const { return Money::fromCents(totalCents); }
};

ChequeReportList findCheques(const ChequeReportFilter& filter);

// The date of the newest cheque; no date when there is none.
dbDateTime newestChequeDate();

// Removes the records and commits; failed, nothing removed, when the engine
// failed.
Outcome removeCheques(const std::vector<oid_t>& ids);

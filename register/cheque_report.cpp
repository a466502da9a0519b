/*
 * Builds one query text from whichever filters are set, walks the cursor once to copy the matching
 * records into plain rows, and adds up the total in the same pass. The rows own their strings, so
 * a caller can keep the list after the read scope has ended. Removal passes the chosen ids
 * straight to removeLiveRecords.
 */
#include "register/cheque_report.h"

#include "engine/ansi_codec.h"
#include "money/money.h"
#include "store/cheque_layout.h"
#include "store/korvex_cursor.h"
#include "store/like_pattern.h"
#include "store/live_record.h"
#include "store/named_rows.h"
#include "store/the_database.h"
#include "store/transaction.h"

#include <cmath>
#include <unordered_map>

namespace {

// Strips spaces only, not tabs. "  12 " has its first non-blank at 2 and its last at 3, so
// substr(2, 2) gives "12". A text of spaces alone becomes empty, which turns the number filter off
// in findCheques.
std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Names by object id, each looked up once per listing.
template <class T>
class NameCache {
public:
    const std::u16string& operator()(const dbReference<T>& ref) {
        auto [it, added] = names_.try_emplace(ref.getOid());
        // An empty name is kept like any other, so its id is not looked up again either.
        if (added) it->second = NamedRows<T>::nameOf(ref);
        return it->second;
    }

private:
    std::unordered_map<oid_t, std::u16string> names_;
};

}  // namespace

ChequeReportList findCheques(const ChequeReportFilter& filter) {
    ReadScope reading;
    const int32_t from = filter.from.getStamp();
    const int32_t till = filter.till.getStamp();
    const std::string number = trimBlanks(filter.chequeNo);
    // The patterns are named locals so that the c_str() pointers bound below stay valid until
    // select has run.
    const std::string numberPattern = likePattern(number);
    const std::u16string descriptionPattern = likePattern(filter.description);
    const std::u16string customerPattern = likePattern(filter.customerName);

    dbQuery q;
    // The date range is always present and comes first, so each optional condition can simply
    // start with " and ".
    q.addText("transDate.stamp between ").addInt4Param(from).addText(" and ").addInt4Param(till);
    if (!number.empty()) q.addText(" and chequeNo like ").addStringParam(numberPattern.c_str()).addText(" escape '!'");
    // Once this filter is set, a cheque without a category drops out; the null test stands ahead
    // of reading the name through the reference. The layout filter works the same way.
    if (filter.category)
        q.addText(" and category is not null and category.name = ").addStringParam(filter.category->c_str());
    if (filter.layout) q.addText(" and setup is not null and setup.name = ").addStringParam(filter.layout->c_str());
    if (!filter.description.empty())
        q.addText(" and description like ").addWStringParam(descriptionPattern.c_str()).addText(" escape '!'");
    if (!filter.customerName.empty())
        q.addText(" and customerName like ").addWStringParam(customerPattern.c_str()).addText(" escape '!'");
    q.addText(" order by transDate.stamp");

    ChequeReportList list;
    NameCache<ExpenseCategory> categoryName;
    NameCache<ChequeHKSetup> layoutName;
    korvexCursor<ChequeHKRecord> cheques;
    const int found = cheques.select(q);
    if (found == 0) return list;
    list.rows.reserve(size_t(found));
    for (ChequeHKRecord* r = cheques.get(); r != nullptr; r = cheques.next()) {
        list.rows.push_back({cheques.getOid(), r->transDate, categoryName(r->category), layoutName(r->setup),
                             r->chequeNo != nullptr ? r->chequeNo : "", wideText(r->customerName),
                             wideText(r->description), Money::fromStored(r->amount)});
        // A row without an amount is still listed and counted; only the addition is skipped.
        if (const std::optional<Money>& amount = list.rows.back().amount) list.totalCents += amount->cents();
    }
    return list;
}

dbDateTime newestChequeDate() {
    ReadScope reading;
    korvexCursor<ChequeHKRecord> cheques;
    dbQuery q;
    // With no condition the text starts at the ordering; descending with a limit of 1 makes the
    // record found the newest.
    q.addText("order by transDate.stamp desc limit 1");
    if (cheques.select(q) == 0) return {};
    return cheques.get()->transDate;
}

Outcome removeCheques(const std::vector<oid_t>& ids) { return removeLiveRecords<ChequeHKRecord>(ids); }

/*
 * Turns positions in the layout list into rows of the layout table and back. The lookups select
 * the whole table without a filter, so a position fits a later call only while no row has come or
 * gone in between. Removal does its checks and the deletion in one write scope, so both see the
 * same table.
 */
#include "cheques/cheque_layouts.h"

#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/transaction.h"

std::vector<std::string> ChequeLayouts::names() {
    std::vector<std::string> result;
    ReadScope reading;
    korvexCursor<ChequeHKSetup> layouts;
    if (layouts.selectAll() == 0) return result;
    for (ChequeHKSetup* row = layouts.at(0); row != nullptr; row = layouts.next())
        result.emplace_back(row->name ? row->name : "");
    return result;
}

dbReference<ChequeHKSetup> ChequeLayouts::refAt(int position) {
    ReadScope reading;
    korvexCursor<ChequeHKSetup> layouts;
    layouts.selectAll();
    // The sign is tested before the cast: -1 would otherwise become position 4294967295.
    if (position < 0 || layouts.at(uint32_t(position)) == nullptr) return {};
    return layouts.currentRef();
}

int ChequeLayouts::positionOf(const dbReference<ChequeHKSetup>& layout) {
    if (layout.getOid() == 0) return -1;
    ReadScope reading;
    korvexCursor<ChequeHKSetup> layouts;
    layouts.selectAll();
    return layouts.find(layout) != nullptr ? layouts.position() : -1;
}

namespace {

// T is the table searched; field is the start of a condition, such as "setup=", and the layout's
// reference is bound after it.
template <class T>
bool anyNames(const char* field, const dbReference<ChequeHKSetup>& layout) {
    korvexCursor<T> rows;
    dbQuery query;
    query.addText(field).addReferenceParam(layout, &ChequeHKSetup::dbDescriptor);
    return rows.select(query) > 0;
}

}  // namespace

Outcome ChequeLayouts::remove(int position) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<ChequeHKSetup> layouts(cursorForUpdate);
        layouts.selectAll();
        // Leaves without a commit, as nothing was changed, and still answers done.
        if (position < 0 || layouts.at(uint32_t(position)) == nullptr) return Outcome();
        const dbReference<ChequeHKSetup> layout = layouts.currentRef();
        if (anyNames<ChequeHKRecord>("setup=", layout)) return Outcome::refused("這個設定有支票記錄, 不能刪除.");
        if (anyNames<Customer>("cheque=", layout)) return Outcome::refused("這個設定有收款人使用, 不能刪除.");
        layouts.removeCurrent();
        writing.commit();
        return Outcome();
    });
}

/*
 * Builds one parameterised query from a filter and packs the matching Customer records into a
 * PayeeList, whose rows hold offsets into shared text pools and indexes into one table of names.
 * NameTable stores a repeated name once, ReferenceNames remembers where a reference led, and
 * findPayees unpacks the compact list into plain rows. addPayee, changePayee and
 * keepChequeDefaults each run inside attempt with a WriteScope of their own. They make their
 * checks first and commit last, so a refusal returns before anything is committed.
 */
#include "cheques/payee_query.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "cheques/payee_checks.h"
#include "engine/cursor.h"
#include "engine/query.h"
#include "money/money.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/live_record.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/transaction.h"

namespace {

std::string nameOf(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

bool numberSearchRefused(const std::string& number) { return number.find('\'') != std::string::npos; }

namespace {

// The distinct names of a listing, each an index into the list's table.
class NameTable {
public:
    // Entering "" first gives it index 0. The vector must arrive empty, or the indexes handed out
    // would not match the positions in it.
    explicit NameTable(std::vector<std::string>& names) : names_(names) { indexOf(std::string()); }

    uint32_t indexOf(std::string name) {
        // The size before insertion is the position push_back fills next. With "" and "NA" stored,
        // a new name gets 2, and a repeated "NA" gives 1 and adds nothing.
        auto [at, added] = byName_.try_emplace(std::move(name), uint32_t(names_.size()));
        if (added) names_.push_back(at->first);
        return at->second;
    }

private:
    std::vector<std::string>& names_;
    std::unordered_map<std::string, uint32_t> byName_;
};

// Where one column's references lead, each looked up once per listing (most
// payees share a few categories and layouts): an open-addressed table of the
// references met, which a payee's row reads without a hash node or a call.
class ReferenceNames {
public:
    explicit ReferenceNames(NameTable& table) : table_(table), slots_(64) {}

    // Runs lookup only when the reference is met for the first time. An empty result is remembered
    // like any other, so a dangling reference costs one search per listing.
    template <class Lookup>
    uint32_t of(oid_t ref, Lookup&& lookup) {
        // Linear probing: the mask wraps the index at the end of the table, and since at least
        // half the slots are free the loop always reaches a match or a gap.
        for (size_t at = slotOf(ref);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[at];
            if (slot.used && slot.ref == ref) return slot.name;
            if (slot.used) continue;
            // The name is fetched before the slot is filled, so a lookup that throws leaves the
            // slot free.
            const uint32_t name = table_.indexOf(lookup());
            slot = {ref, name, true};
            // With 64 slots the 33rd reference makes 66 > 64 and doubles the table. The slot
            // reference is invalid after that, hence the return of the local copy.
            if (++used_ * 2 > slots_.size()) grow();
            return name;
        }
    }

private:
    struct Slot {
        oid_t ref = 0;
        uint32_t name = 0;
        bool used = false;
    };
    // The shift drops the product's low seven bits, which depend on nothing but the low seven bits
    // of ref.
    size_t slotOf(oid_t ref) const { return (size_t(ref) * 2654435761u >> 7) & (slots_.size() - 1); }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        // After the swap slots_ is the larger, empty table and old holds the entries. Each is
        // placed anew because the mask has changed; no comparison is needed, as the references are
        // distinct.
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (!slot.used) continue;
            size_t at = slotOf(slot.ref);
            while (slots_[at].used) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
    }

    NameTable& table_;
    std::vector<Slot> slots_;  // a power of two, at most half used
    size_t used_ = 0;
};

// Appends a text the cursor fetched (a wide one may be misaligned) and its
// terminator; returns where it starts. A list's pools stay below 4 G units:
// its texts come from records of a file of at most 4 GB.
uint32_t appendNarrow(std::string& pool, const char* text) {
    // An offset, not a pointer, since the pool may move when it grows. A null text becomes a lone
    // terminator and so reads back as "".
    const auto start = uint32_t(pool.size());
    if (text == nullptr)
        pool.push_back('\0');
    else
        pool.append(text, strlen(text) + 1);
    return start;
}

uint32_t appendWide(std::u16string& pool, const char16_t* text) {
    const auto start = uint32_t(pool.size());
    if (text == nullptr) {
        pool.push_back(u'\0');
    } else if (reinterpret_cast<uintptr_t>(text) % alignof(char16_t) == 0) {
        pool.append(text, std::char_traits<char16_t>::length(text) + 1);
    } else {
        const char* bytes = reinterpret_cast<const char*>(text);
        // Starting from a non-zero unit makes the loop run at least once, and the terminator is
        // pushed before the test sees it. Copying by bytes avoids reading a char16_t at an odd
        // address.
        for (char16_t unit = 1; unit != 0; bytes += 2) {
            memcpy(&unit, bytes, sizeof unit);
            pool.push_back(unit);
        }
    }
    return start;
}

}  // namespace

// Copies the texts out of the pools, so the row outlives the list. The index must be below size().
PayeeRow PayeeList::row(size_t i) const {
    const Row& r = rows_[i];
    return {r.id,
            names_[r.category],
            std::string(number(i)),
            std::u16string(name(i)),
            std::u16string(remark(i)),
            names_[r.layout],
            names_[r.expenseCategory],
            amount(i)};
}

PayeeList listPayees(const PayeeFilter& filter, PayeeList recycled) {
    // The bound texts live in the arenas while the query does.
    korvexBuffer narrow;
    korvexWBuffer wide;
    // A deque leaves its elements in place as it grows, so the c_str() pointers given to the query
    // stay valid; a vector would move the strings.
    std::deque<std::string> pieces;  // the fixed texts, likewise
    dbQuery query;
    bool first = true;
    // Joins conditions with " and " from the second on. Number and name filters together give "id
    // like ? escape '!' and name like ? escape '!' order by id desc", where ? stands for a bound
    // text; with no filter just the ordering is left.
    auto text = [&](const std::string& piece) {
        pieces.push_back((first ? "" : " and ") + piece);
        first = false;
        query.addText(pieces.back().c_str());
    };
    if (!filter.number.empty()) {
        text("id like ");
        query.addStringParam(narrow.store(likePattern(filter.number)));
        query.addText(" escape '!'");
    }
    const std::pair<const char*, const std::optional<std::string>*> references[] = {
        {"category", &filter.category},
        {"cheque", &filter.layout},
        {"expenseCategory", &filter.expenseCategory},
    };
    for (const auto& [field, name] : references) {
        // An absent name means no condition, whereas a present but empty one still filters, for
        // records whose name is empty.
        if (!name->has_value()) continue;
        text(std::string(field) + " is not null and " + field + ".name = ");
        query.addStringParam(narrow.store(**name));
    }
    const std::pair<const char*, const std::u16string*> texts[] = {
        {"name", &filter.name},
        {"remark", &filter.remark},
    };
    for (const auto& [field, part] : texts) {
        if (part->empty()) continue;
        text(std::string(field) + " like ");
        query.addWStringParam(wide.store(likePattern(*part)));
        query.addText(" escape '!'");
    }
    query.addText(" order by id desc");

    PayeeList list = std::move(recycled);
    list.rows_.clear();
    list.narrow_.clear();
    list.wide_.clear();
    list.names_.clear();
    // One scope spans the query and the name lookups, so both belong to the same read.
    ReadScope reading;
    dbCursor<Customer> payees;
    const size_t count = payees.select(query);
    // Returns before NameTable is made, so names() is empty here too; there are no rows to index
    // it.
    if (count == 0) return list;
    list.rows_.reserve(count);
    // Room for a payee number, name and an empty remark of the usual length
    // each, so the pools are not copied at every doubling.
    list.narrow_.reserve(count * 8);
    list.wide_.reserve(count * 8);
    korvexCursor<CustomerCategory> categories;
    korvexCursor<ChequeHKSetup> layouts;
    korvexCursor<ExpenseCategory> expenseCategories;
    const bool anyLayout = layouts.selectAll() != 0;
    NameTable names(list.names_);
    // Three caches over one table: a category and an expense category spelled alike share one
    // index.
    ReferenceNames categoryNames(names), layoutNames(names), expenseNames(names);
    for (Customer* payee = payees.get(); payee != nullptr; payee = payees.next()) {
        PayeeList::Row row;
        row.id = payees.getOid();
        row.category = categoryNames.of(payee->category.getOid(), [&] {
            CustomerCategory* c = categories.positionOnLive(payee->category);
            return c != nullptr ? nameOf(c->name) : std::string();
        });
        row.number = appendNarrow(list.narrow_, payee->id);
        row.name = appendWide(list.wide_, payee->name);
        row.remark = appendWide(list.wide_, payee->remark);
        row.layout = layoutNames.of(payee->cheque.getOid(), [&] {
            // Tested first because a null reference shows as "" while one that leads to no layout
            // shows as "NA".
            if (payee->cheque.isNull()) return std::string();
            ChequeHKSetup* layout = anyLayout ? layouts.find(payee->cheque) : nullptr;
            return layout != nullptr ? nameOf(layout->name) : std::string("NA");
        });
        row.expenseCategory = expenseNames.of(payee->expenseCategory.getOid(), [&] {
            ExpenseCategory* e = expenseCategories.positionOnLive(payee->expenseCategory);
            return e != nullptr ? nameOf(e->name) : std::string();
        });
        row.storedAmount = payee->amount;
        list.rows_.push_back(row);
    }
    return list;
}

// The list owns its texts, so the rows are copied after the read scope has ended.
std::vector<PayeeRow> findPayees(const PayeeFilter& filter) {
    const PayeeList list = listPayees(filter);
    std::vector<PayeeRow> rows;
    rows.reserve(list.size());
    for (size_t i = 0; i < list.size(); i++) rows.push_back(list.row(i));
    return rows;
}

std::string proposePayeeNumber() {
    ReadScope reading;
    dbCursor<Customer> payees;
    if (payees.selectAll() == 0) return "10001";
    // Takes the last record of the unfiltered selection, not the highest number: "10250" proposes
    // "10251", "007" proposes "8", and "A12" proposes nothing.
    payees.moveLast();
    payees.fetch();
    const char* number = payees.get()->id;
    if (number == nullptr || *number == '\0') return "";
    // A whole number as the toolkit reads one: optional sign, digits, 32 bits.
    const char* digits = (*number == '-' || *number == '+') ? number + 1 : number;
    if (*digits == '\0') return "";
    for (const char* p = digits; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return "";
    }
    // strtoll reports overflow through errno but never clears it, so an older error must be wiped
    // first.
    errno = 0;
    const long long value = strtoll(number, nullptr, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX) return "";
    // The sum is made in long long, so 2147483647 gives 2147483648 without overflowing an int.
    return std::to_string(value + 1);
}

bool payeeNumberExists(const std::string& number) {
    dbQuery query;
    query.addText("id = ").addStringParam(number.c_str());
    ReadScope reading;
    dbCursor<Customer> payees;
    return payees.select(query) != 0;
}

Outcome addPayee(const Customer& payee) {
    return attempt([&] {
        WriteScope writing;
        // The search and the insertion share one write scope, so the answer still holds when the
        // record goes in. A null number is looked up as "".
        if (payeeNumberExists(payee.id != nullptr ? payee.id : ""))
            return Outcome::refused(PayeeField::id, "編號已存在.");
        insertRecord(theDatabase, payee);
        writing.commit();
        return Outcome();
    });
}

Outcome changePayee(oid_t id, const std::function<void(Customer&)>& fill) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<Customer> payees(cursorForUpdate);
        Customer* stored = payees.positionOnLive(dbReference<Customer>(id));
        if (stored == nullptr) return Outcome::refused(std::string());
        // Copied into a string because fill may replace the pointer in the record.
        const std::string oldNumber = stored->id != nullptr ? stored->id : "";
        fill(*stored);
        const std::string newNumber = stored->id != nullptr ? stored->id : "";
        // An unchanged number skips the search, which would find this very payee and refuse the
        // edit. The test precedes update(), so a refused change is not stored.
        if (newNumber != oldNumber && payeeNumberExists(newNumber))
            return Outcome::refused(PayeeField::id, "編號已存在");
        payees.update();
        writing.commit();
        return Outcome();
    });
}

Outcome removePayees(const std::vector<oid_t>& ids) { return removeLiveRecords<Customer>(ids); }

KeptChequeDefaults keepChequeDefaults(oid_t payee, std::optional<dbReference<ChequeHKSetup>> layout,
                                      const std::u16string& amountText) {
    KeptChequeDefaults kept;
    kept.outcome = attempt([&] {
        WriteScope writing;
        korvexCursor<Customer> payees(cursorForUpdate);
        Customer* record = payees.positionOnLive(dbReference<Customer>(payee));
        // A payee that is gone is no failure: the outcome is plain, amountRead stays false and
        // storedAmount stays empty.
        if (record == nullptr) return Outcome();
        const bool emptied = amountText.find_first_not_of(u' ') == std::u16string::npos;
        const Money::Reading typed = Money::read(amountText);
        kept.amountRead = emptied || (typed.ok() && typed.money >= Money());
        kept.storedAmount = Money::fromStored(record->amount);
        // With 100 stored, "100.00" is no change, "120" is one, and "-5" is refused but still lets
        // a new layout through. A stored value that is no amount differs from any typed one, so it
        // gets replaced.
        const bool newAmount = !emptied && kept.amountRead && kept.storedAmount != typed.money;
        const bool newLayout = layout && record->cheque != *layout;
        // Nothing is written when nothing changed: a window closed as it
        // opened saves nothing, so it can fail nothing either.
        if (!newAmount && !newLayout) return Outcome();
        if (newAmount) record->amount = typed.money.stored();
        if (newLayout) record->cheque = *layout;
        payees.update();
        // Read back from the record, so the caller learns the amount as its stored form gives it.
        kept.storedAmount = Money::fromStored(record->amount);
        writing.commit();
        return Outcome();
    });
    return kept;
}

// The payee list's work on the data, apart from its window: the filtered
// list, the number proposed for a new payee, removal, and what the
// single-payee cheque window leaves behind; adding and changing a payee.
//
// Filters are bound as query parameters, never pasted into the query text.
// The user's "%", "_" (and our escape "!") match themselves: the only
// wildcards are the "%" put around the text. A payee whose category, layout
// or expense category is null is simply not matched by that filter.
//
// Each call reads in a read scope, or changes in a write scope, of its own
// (store/transaction.h); a change answers an Outcome. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/field_types.h"
#include "engine/reference.h"
#include "money/money.h"
#include "store/like_pattern.h"
#include "store/outcome.h"

struct ChequeHKSetup;
struct Customer;

struct PayeeFilter {
    std::string number;  // 8-bit, trimmed by the caller; empty: any number
    // The names chosen in the filter lists; none for "所有".
    std::optional<std::string> category;
    std::optional<std::string> layout;
    std::optional<std::string> expenseCategory;
    std::u16string name;    // part of the name; empty: any
    std::u16string remark;  // part of the remark; empty: any
};

// One payee as the list shows it.
struct PayeeRow {
    oid_t id = 0;
    std::string category;  // empty when the reference is null or dangling
    std::string number;
    std::u16string name;
    std::u16string remark;
    std::string layout;           // empty for none, "NA" when no layout has it
    std::string expenseCategory;  // empty when null or dangling
    std::optional<Money> amount;  // the stored default (Money::fromStored); nothing when it is no amount
};

// The number search may not hold "'".
bool numberSearchRefused(const std::string& number);

// The payees of a listing, held compactly for a list that may hold a million:
// every payee's texts in two pools and its names as indexes into one table of
// distinct names, a few allocations in all rather than several a payee.
class PayeeList {
public:
    size_t size() const { return rows_.size(); }
    oid_t id(size_t row) const { return rows_[row].id; }
    std::string_view number(size_t row) const { return narrowAt(rows_[row].number); }
    std::u16string_view name(size_t row) const { return wideAt(rows_[row].name); }
    std::u16string_view remark(size_t row) const { return wideAt(rows_[row].remark); }
    // The default amount as Money (Money::fromStored), made when asked: a
    // list of a million payees converts only the rows it shows.
    std::optional<Money> amount(size_t row) const { return Money::fromStored(rows_[row].storedAmount); }
    // Indexes into names(): the category, layout and expense category as
    // PayeeRow gives them ("" for none, "NA" for a layout no layout has).
    uint32_t category(size_t row) const { return rows_[row].category; }
    uint32_t layout(size_t row) const { return rows_[row].layout; }
    uint32_t expenseCategory(size_t row) const { return rows_[row].expenseCategory; }
    const std::vector<std::string>& names() const { return names_; }

    PayeeRow row(size_t row) const;

private:
    friend PayeeList listPayees(const PayeeFilter& filter, PayeeList recycled);
    struct Row {
        oid_t id;
        uint32_t number;  // start in narrow_, ends at a 0
        uint32_t name;    // start in wide_, ends at a 0
        uint32_t remark;
        uint32_t category;
        uint32_t layout;
        uint32_t expenseCategory;
        double storedAmount;  // as the record holds it
    };
    std::string_view narrowAt(uint32_t start) const { return std::string_view(narrow_.data() + start); }
    std::u16string_view wideAt(uint32_t start) const { return std::u16string_view(wide_.data() + start); }

    std::vector<Row> rows_;
    std::string narrow_;
    std::u16string wide_;
    std::vector<std::string> names_;  // names_[0] is ""
};

// Payees matching every filter given, by number descending (as text). The
// list is made in the room of `recycled` (a list the caller no longer needs):
// a list refilled again and again touches no new memory.
PayeeList listPayees(const PayeeFilter& filter, PayeeList recycled = {});
// The same, a row a payee.
std::vector<PayeeRow> findPayees(const PayeeFilter& filter);

// The number for a new payee: "10001" when there are none; else the number of
// the payee added last plus one, or "" when that number is not an integer.
std::string proposePayeeNumber();

bool payeeNumberExists(const std::string& number);

// Stores a new payee (the engine copies its texts). Refused with "編號已存在."
// (PayeeField::id) when a payee has its number.
Outcome addPayee(const Customer& payee);
// Lets fill write the editor's values into the stored payee and stores it.
// Refused with "編號已存在" (PayeeField::id) when its number changed to one
// another payee has; refused without a message when the payee is gone.
Outcome changePayee(oid_t id, const std::function<void(Customer&)>& fill);

// Removes the payees, all or none; ids that hold no record any more are
// passed over.
Outcome removePayees(const std::vector<oid_t>& ids);

// What the single-payee cheque window leaves: its layout (when one is chosen)
// becomes the payee's default, and its amount text the default amount. An
// emptied (or blank) box keeps the stored amount; so does a text that is not
// an amount of money, nor a negative one, which the window tells.
struct KeptChequeDefaults {
    Outcome outcome;                    // failed: nothing kept
    bool amountRead = false;            // false: the amount text was refused (or the payee is gone)
    std::optional<Money> storedAmount;  // the payee's default amount afterwards (Money::fromStored)
};
KeptChequeDefaults keepChequeDefaults(oid_t payee, std::optional<dbReference<ChequeHKSetup>> layout,
                                      const std::u16string& amountText);

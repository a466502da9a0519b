// The payee list's work on the data, apart from its window: the filtered
// list, the number proposed for a new payee, removal, and what the
// single-payee cheque window leaves behind.
//
// Filters are bound as query parameters, never pasted into the query text.
// The user's "%", "_" (and our escape "!") match themselves: the only
// wildcards are the "%" put around the text. A payee whose category, layout
// or expense category is null is simply not matched by that filter.
//
// Works in the GUI thread's transaction; committing is the caller's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/field_types.h"
#include "engine/reference.h"

struct ChequeHKSetup;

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
    std::string category;         // empty when the reference is null or dangling
    std::string number;
    std::u16string name;
    std::u16string remark;
    std::string layout;           // empty for none, "NA" when no layout has it
    std::string expenseCategory;  // empty when null or dangling
    double amount = 0;
};

// The filter's LIKE pattern of a typed text: "%" + the text with "%", "_"
// and "!" escaped by "!" + "%". Big5 trail bytes are copied as they are.
std::string likePattern(const std::string& text);
std::u16string likePattern(const std::u16string& text);

// The number search may not hold "'".
bool numberSearchRefused(const std::string& number);

// Payees matching every filter given, by number descending (as text).
std::vector<PayeeRow> findPayees(const PayeeFilter& filter);

// The same payees one at a time, for a list too long to be worth holding
// twice (the window's grid keeps its own copy of the texts).
class PayeeListing {
public:
    explicit PayeeListing(const PayeeFilter& filter);  // runs the query
    ~PayeeListing();
    PayeeListing(const PayeeListing&) = delete;
    PayeeListing& operator=(const PayeeListing&) = delete;

    size_t count() const;
    // Fills row with the next payee; false after the last.
    bool next(PayeeRow& row);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The number for a new payee: "10001" when there are none; else the number of
// the payee added last plus one, or "" when that number is not an integer.
std::string proposePayeeNumber();

bool payeeNumberExists(const std::string& number);

// Removes the payees; ids that hold no record any more are passed over.
void removePayees(const std::vector<oid_t>& ids);

// What the single-payee cheque window leaves: its layout (when one is chosen)
// becomes the payee's default, and its amount text the default amount. An
// emptied (or blank) box keeps the stored amount; so does a text that is not
// an amount of money, nor a negative one, which also answers false.
// storedAmount: the payee's default amount afterwards.
bool keepChequeDefaults(oid_t payee, std::optional<dbReference<ChequeHKSetup>> layout,
                        const std::u16string& amountText, double& storedAmount);

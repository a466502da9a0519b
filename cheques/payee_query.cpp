#include "cheques/payee_query.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

#include "engine/cursor.h"
#include "engine/query.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "money/money.h"

namespace {

constexpr char likeEscape = '!';

template <class Char>
bool isLikeSpecial(Char c) {
    return c == Char('%') || c == Char('_') || c == Char(likeEscape);
}

std::string nameOf(const char* name) { return name != nullptr ? name : ""; }

}  // namespace

std::string likePattern(const std::string& text) {
    std::string pattern = "%";
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && i + 1 < text.size()) {  // a Big5 lead byte and its trail
            pattern += text[i];
            pattern += text[++i];
            continue;
        }
        if (isLikeSpecial(text[i])) pattern += likeEscape;
        pattern += text[i];
    }
    return pattern + "%";
}

std::u16string likePattern(const std::u16string& text) {
    std::u16string pattern = u"%";
    for (char16_t c : text) {
        if (isLikeSpecial(c)) pattern += char16_t(likeEscape);
        pattern += c;
    }
    return pattern + u"%";
}

bool numberSearchRefused(const std::string& number) {
    return number.find('\'') != std::string::npos;
}

struct PayeeListing::State {
    // The bound texts live in the arenas while the query does.
    korvexBuffer narrow;
    korvexWBuffer wide;
    std::deque<std::string> pieces;  // the fixed texts, likewise
    dbQuery query;
    dbCursor<Customer> payees;
    korvexCursor<CustomerCategory> categories;
    korvexCursor<ChequeHKSetup> layouts;
    korvexCursor<ExpenseCategory> expenseCategories;
    bool anyLayout = false;
    size_t count = 0;
    Customer* next = nullptr;
};

PayeeListing::PayeeListing(const PayeeFilter& filter) : state_(std::make_unique<State>()) {
    State& s = *state_;
    bool first = true;
    auto text = [&](const std::string& piece) {
        s.pieces.push_back((first ? "" : " and ") + piece);
        first = false;
        s.query.addText(s.pieces.back().c_str());
    };
    if (!filter.number.empty()) {
        text("id like ");
        s.query.addStringParam(s.narrow.store(likePattern(filter.number)));
        s.query.addText(" escape '!'");
    }
    const std::pair<const char*, const std::optional<std::string>*> references[] = {
        {"category", &filter.category},
        {"cheque", &filter.layout},
        {"expenseCategory", &filter.expenseCategory},
    };
    for (const auto& [field, name] : references) {
        if (!name->has_value()) continue;
        text(std::string(field) + " is not null and " + field + ".name = ");
        s.query.addStringParam(s.narrow.store(**name));
    }
    const std::pair<const char*, const std::u16string*> texts[] = {
        {"name", &filter.name},
        {"remark", &filter.remark},
    };
    for (const auto& [field, part] : texts) {
        if (part->empty()) continue;
        text(std::string(field) + " like ");
        s.query.addWStringParam(s.wide.store(likePattern(*part)));
        s.query.addText(" escape '!'");
    }
    s.query.addText(" order by id desc");

    s.count = s.payees.select(s.query);
    if (s.count == 0) return;
    s.anyLayout = s.layouts.selectAll() != 0;
    s.next = s.payees.get();
}

PayeeListing::~PayeeListing() = default;

size_t PayeeListing::count() const { return state_->count; }

bool PayeeListing::next(PayeeRow& row) {
    State& s = *state_;
    Customer* payee = s.next;
    if (payee == nullptr) return false;
    row.id = s.payees.getOid();
    row.category.clear();
    if (CustomerCategory* c = s.categories.positionOnLive(payee->category)) row.category = nameOf(c->name);
    row.number = nameOf(payee->id);
    row.name = wideText(payee->name);
    row.remark = wideText(payee->remark);
    row.layout.clear();
    if (!payee->cheque.isNull()) {
        ChequeHKSetup* layout = s.anyLayout ? s.layouts.find(payee->cheque) : nullptr;
        row.layout = layout != nullptr ? nameOf(layout->name) : "NA";
    }
    row.expenseCategory.clear();
    if (ExpenseCategory* e = s.expenseCategories.positionOnLive(payee->expenseCategory))
        row.expenseCategory = nameOf(e->name);
    row.amount = payee->amount;
    s.next = s.payees.next();
    return true;
}

std::vector<PayeeRow> findPayees(const PayeeFilter& filter) {
    PayeeListing listing(filter);
    std::vector<PayeeRow> rows;
    rows.reserve(listing.count());
    for (PayeeRow row; listing.next(row);) rows.push_back(row);
    return rows;
}

std::string proposePayeeNumber() {
    dbCursor<Customer> payees;
    if (payees.selectAll() == 0) return "10001";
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
    errno = 0;
    const long long value = strtoll(number, nullptr, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX) return "";
    return std::to_string(value + 1);
}

bool payeeNumberExists(const std::string& number) {
    dbQuery query;
    query.addText("id = ").addStringParam(number.c_str());
    dbCursor<Customer> payees;
    return payees.select(query) != 0;
}

void removePayees(const std::vector<oid_t>& ids) {
    korvexCursor<Customer> payees(cursorForUpdate);
    for (oid_t id : ids) {
        if (payees.positionOnLive(dbReference<Customer>(id)) != nullptr) payees.removeCurrent();
    }
}

bool keepChequeDefaults(oid_t payee, std::optional<dbReference<ChequeHKSetup>> layout,
                        const std::u16string& amountText, double& storedAmount) {
    korvexCursor<Customer> payees(cursorForUpdate);
    Customer* record = payees.positionOnLive(dbReference<Customer>(payee));
    if (record == nullptr) return false;
    const bool emptied = amountText.find_first_not_of(u' ') == std::u16string::npos;
    const Money::Reading typed = Money::read(amountText);
    const bool amountRead = emptied || (typed.ok() && typed.money >= Money());
    if (!emptied && amountRead) record->amount = typed.money.stored();
    if (layout) record->cheque = *layout;
    payees.update();
    storedAmount = record->amount;
    return amountRead;
}

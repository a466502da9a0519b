// The nine printed items of a cheque, one type for the model, the print
// window and the layout designer.
//
// Invariants
//  - ChequeItem's order is the order the print window holds its labels and
//    the page prints its texts; chequeItems lists them in it.
//  - Values kept for every item live in a PerItem, which only a ChequeItem
//    indexes: an int, or an item number of another order, does not compile.
//  - The layout designer's tag of an item (its label's tag and its place in
//    the designer's item list) is another order; designTag() and
//    itemOfDesignTag() are the one mapping between the two.
//
// Plain constants and a value type; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

enum class ChequeItem {
    payeeOnly,  // "A/C PAYEE ONLY", the crossing
    payee,
    dollar1,  // the first line of the amount in words
    dollar2,  // the second line
    amount,   // the amount in figures
    day,
    month,
    year,
    bearer,  // prints the layout's crossing text
};
inline constexpr int chequeItemCount = 9;

inline constexpr std::array<ChequeItem, chequeItemCount> chequeItems = {
    ChequeItem::payeeOnly, ChequeItem::payee, ChequeItem::dollar1, ChequeItem::dollar2, ChequeItem::amount,
    ChequeItem::day,       ChequeItem::month, ChequeItem::year,    ChequeItem::bearer,
};

// One T for each printed item, indexed by the item.
template <class T>
struct PerItem {
    std::array<T, chequeItemCount> values{};

    T& operator[](ChequeItem item) { return values[size_t(item)]; }
    const T& operator[](ChequeItem item) const { return values[size_t(item)]; }
    // In the order of chequeItems.
    auto begin() { return values.begin(); }
    auto end() { return values.end(); }
    auto begin() const { return values.begin(); }
    auto end() const { return values.end(); }
    bool operator==(const PerItem&) const = default;
};

// The items by the designer's tag (0 to 8).
inline constexpr std::array<ChequeItem, chequeItemCount> itemsByDesignTag = {
    ChequeItem::payeeOnly, ChequeItem::payee, ChequeItem::dollar1, ChequeItem::dollar2, ChequeItem::day,
    ChequeItem::month,     ChequeItem::year,  ChequeItem::bearer,  ChequeItem::amount,
};

constexpr int designTag(ChequeItem item) {
    for (int tag = 0; tag < chequeItemCount; ++tag)
        if (itemsByDesignTag[size_t(tag)] == item) return tag;
    return -1;  // not reached: every item has a tag
}

// Nothing for a number that is no tag.
constexpr std::optional<ChequeItem> itemOfDesignTag(int tag) {
    if (tag < 0 || tag >= chequeItemCount) return std::nullopt;
    return itemsByDesignTag[size_t(tag)];
}

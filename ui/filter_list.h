// Filter lists of the list windows: translateText("所有") as item 0, then the
// names of a table's records in table order, so item i > 0 stands for table
// row i - 1. Each name keeps its stored 8-bit bytes as the item's data, so
// the name handed back for a query is exactly the stored one.
//
// GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QComboBox;

// Fills the list and selects `selected` when it still exists, else item 0.
void fillFilterList(QComboBox& box, const std::vector<std::string>& names, int selected);

// The stored name of the chosen item; nothing for item 0 ("所有") or none.
std::optional<std::string> chosenFilterName(const QComboBox& box);

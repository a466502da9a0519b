// Expense presets (Expense): the rows the preset list shows, and adding,
// changing and removing presets. Every typed text reaches the engine as a
// bound parameter; a search text matches literally anywhere in the
// description (likePattern, store/like_pattern.h).
//
// GUI thread only: reads through theDatabase, each call in a read scope of
// its own. A preset is added, changed and removed as one record
// (store/live_record.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/records.h"

struct PresetRow {
    oid_t id = 0;
    std::u16string category;  // the category's name; empty when it has none
    std::u16string description;
};

// Presets in table order; only those of the named category when `category`
// is given (a preset without a category never matches a name), and only
// those whose description contains `search` when it is not empty.
std::vector<PresetRow> findPresets(const std::optional<std::u16string>& category, const std::u16string& search);

// The category of a preset; null when the id holds no preset.
dbReference<ExpenseCategory> presetCategory(oid_t presetId);

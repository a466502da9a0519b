/*
 * Finds presets by category name and description text, and looks up the category of one preset.
 * Both lookups hold a read scope while their cursor is in use; findPresets copies the texts into
 * its rows, so the result outlives that scope.
 */
#include "expenses/expense_presets.h"

#include "engine/ansi_codec.h"
#include "expenses/category_book.h"
#include "store/korvex_cursor.h"
#include "store/like_pattern.h"
#include "store/transaction.h"

#include <unordered_map>

std::vector<PresetRow> findPresets(const std::optional<std::u16string>& category, const std::u16string& search) {
    std::vector<PresetRow> rows;
    std::string categoryBytes;
    if (category) {
        std::optional<std::string> bytes = AnsiCodec::fromWideExactly(*category);
        if (!bytes) return rows;  // no stored name can hold it
        categoryBytes = std::move(*bytes);
    }
    // pattern and categoryBytes are handed to q as bare pointers, so both are declared before it
    // and live until the select is done.
    const std::u16string pattern = likePattern(search);

    dbQuery q;
    const char* joiner = "";
    if (category) {
        q.addText("category is not null and category.name = ").addStringParam(categoryBytes.c_str());
        joiner = " and ";
    }
    if (!search.empty())
        q.addText(joiner).addText("description like ").addWStringParam(pattern.c_str()).addText(" escape '!'");

    std::unordered_map<oid_t, std::u16string> categoryNames;
    // Fetches the name of a category once: 60 presets in 4 categories cost 4 calls of
    // ExpenseCategories::nameOf.
    auto nameOf = [&](const dbReference<ExpenseCategory>& ref) -> const std::u16string& {
        auto [it, added] = categoryNames.try_emplace(ref.getOid());
        if (added) it->second = ExpenseCategories::nameOf(ref);
        return it->second;
    };

    ReadScope reading;
    korvexCursor<Expense> presets;
    // Without a condition q has no text, so selectAll runs instead.
    const int n = (category || !search.empty()) ? presets.select(q) : presets.selectAll();
    if (n == 0) return rows;
    for (Expense* e = presets.get(); e != nullptr; e = presets.next())
        rows.push_back({presets.getOid(), nameOf(e->category), wideText(e->description)});
    return rows;
}

dbReference<ExpenseCategory> presetCategory(oid_t presetId) {
    ReadScope reading;
    korvexCursor<Expense> preset;
    Expense* e = preset.positionOnLive(dbReference<Expense>(presetId));
    if (e == nullptr) return {};
    preset.fetch();
    return e->category;
}

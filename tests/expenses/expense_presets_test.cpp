/*
 * Checks how expense presets are found by category name and search text, and how a preset's id
 * leads back to its category reference. The fixture stores two categories and five presets before
 * each test, and the expected lists rely on findPresets returning them in the order of insertion.
 */
#include "expenses/expense_presets.h"

#include "expenses/category_book.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"
#include "tests/support/test_database.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::u16string> descriptions(const std::vector<PresetRow>& rows) {
    std::vector<std::u16string> out;
    for (const PresetRow& r : rows) out.push_back(r.description);
    return out;
}

class ExpensePresets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ExpenseCategories::add(u"水電").done());
        ASSERT_TRUE(ExpenseCategories::add(u"雜項").done());
        const struct {
            int category;
            const char16_t* description;
        } presets[] = {
            {0, u"電費 10%"}, {0, u"水費"}, {1, u"電話費"}, {1, u"x_y"}, {-1, u"無類別"},
        };
        for (const auto& p : presets) {
            Expense e;
            // A category of -1 leaves the reference unset, which gives the one preset without a
            // category.
            if (p.category >= 0) e.category = ExpenseCategories::refAt(p.category);
            e.description = p.description;
            insertRecord(theDatabase, e);
        }
        theDatabase.commit();
    }
    // As a member, db is constructed before SetUp runs and lives until the test body is done.
    TestDatabase db;
};

TEST_F(ExpensePresets, FilterByCategoryAndSearchAnywhereLiterally) {
    using D = std::vector<std::u16string>;
    struct Case {
        std::optional<std::u16string> category;
        std::u16string search;
        D found;
    };
    // An absent category means no filter, and both conditions must hold: 雜項 has two presets, of
    // which only 電話費 contains 費.
    const Case cases[] = {
        {std::nullopt, u"", {u"電費 10%", u"水費", u"電話費", u"x_y", u"無類別"}},
        {u"水電", u"", {u"電費 10%", u"水費"}},
        {u"雜項", u"費", {u"電話費"}},
        {std::nullopt, u"費", {u"電費 10%", u"水費", u"電話費"}},
        {std::nullopt, u"%", {u"電費 10%"}},  // typed wildcards match themselves
        {std::nullopt, u"_", {u"x_y"}},
        {std::nullopt, u"!", {}},
        {u"O'Neil", u"", {}},      // a quote in a bound name changes nothing
        {u"\U0001F600", u"", {}},  // no stored name can hold it
    };
    for (const Case& c : cases) {
        const std::string label(c.search.begin(), c.search.end());
        EXPECT_EQ(descriptions(findPresets(c.category, c.search)), c.found) << label;
    }
}

TEST_F(ExpensePresets, RowsCarryIdCategoryNameAndCategoryReference) {
    const std::vector<PresetRow> rows = findPresets(std::nullopt, u"");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].category, u"水電");
    EXPECT_EQ(rows[4].category, u"");
    EXPECT_EQ(presetCategory(rows[2].id), ExpenseCategories::refAt(1));
    EXPECT_TRUE(presetCategory(rows[4].id).isNull());
    // An unknown id gives the same null as a preset without a category, so the result alone cannot
    // tell them apart.
    EXPECT_TRUE(presetCategory(0x7FFFFF).isNull());
}

}  // namespace

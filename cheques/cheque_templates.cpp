/*
 * Reads and changes the saved templates by their place in the name order. Every call that takes a
 * position runs the same ordered selection again to find the row, so a position fits only while no
 * template was added, renamed or removed since the list was fetched. Reads return copies made
 * inside a ReadScope; changes report an Outcome.
 */
#include "cheques/cheque_templates.h"

#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/live_record.h"
#include "store/the_database.h"
#include "store/transaction.h"

namespace {

// Selects the templates ordered by name; the number of rows.
int selectByName(korvexCursor<ChequeHKTemplate>& templates) {
    // There is no condition, only an order, so all rows are selected and positions count every
    // template.
    dbQuery query;
    query.addText("order by name");
    return templates.select(query);
}

}  // namespace

std::vector<std::string> ChequeTemplates::names() {
    std::vector<std::string> result;
    ReadScope reading;
    korvexCursor<ChequeHKTemplate> templates;
    if (selectByName(templates) == 0) return result;
    // A row without a name still gives an empty entry; skipping it would shift later entries away
    // from the positions the other methods take.
    for (ChequeHKTemplate* row = templates.at(0); row != nullptr; row = templates.next())
        result.emplace_back(row->name != nullptr ? row->name : "");
    return result;
}

std::optional<LayoutDesign> ChequeTemplates::designAt(int position) {
    ReadScope reading;
    korvexCursor<ChequeHKTemplate> templates;
    selectByName(templates);
    // The sign is tested before the cast, because -1 would become 4294967295 as uint32_t.
    const ChequeHKTemplate* row = position >= 0 ? templates.at(uint32_t(position)) : nullptr;
    if (row == nullptr) return std::nullopt;
    return designOf(*row);
}

Outcome ChequeTemplates::insert(const LayoutDesign& design) {
    // The row's texts are stored in these two arenas, so they have to outlive addRecord.
    korvexBuffer texts;
    korvexWBuffer wideTexts;
    ChequeHKTemplate row;
    saveToSetup(design, row, texts, wideTexts);
    return addRecord(row);
}

Result<int> ChequeTemplates::rename(int position, const std::string& name) {
    Result<int> renamedAt{{}, -1};
    renamedAt.outcome = attempt([&] {
        WriteScope writing;
        dbReference<ChequeHKTemplate> renamed;
        {
            korvexCursor<ChequeHKTemplate> templates(cursorForUpdate);
            selectByName(templates);
            ChequeHKTemplate* row = position >= 0 ? templates.at(uint32_t(position)) : nullptr;
            if (row == nullptr) return Outcome::refused(std::string());
            row->name = name.c_str();
            templates.update();
            // Taken while the cursor still stands on the row. The new name can move it: in A, B,
            // C, renaming A to D moves it from 0 to 2, so it is found again by reference.
            renamed = templates.currentRef();
        }
        korvexCursor<ChequeHKTemplate> templates;
        selectByName(templates);
        const int place = templates.find(renamed) != nullptr ? templates.position() : -1;
        writing.commit();
        // Set after the commit, so a rename that ends earlier keeps -1.
        renamedAt.value = place;
        return Outcome();
    });
    return renamedAt;
}

Outcome ChequeTemplates::remove(int position) {
    return attempt([&] {
        WriteScope writing;
        korvexCursor<ChequeHKTemplate> templates(cursorForUpdate);
        selectByName(templates);
        // at() also makes the row the current one, which removeCurrent then deletes.
        if (position < 0 || templates.at(uint32_t(position)) == nullptr) return Outcome::refused(std::string());
        templates.removeCurrent();
        writing.commit();
        return Outcome();
    });
}

#include "cheques/cheque_templates.h"

#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/the_database.h"

namespace {

// Selects the templates ordered by name; the number of rows.
int selectByName(korvexCursor<ChequeHKTemplate>& templates) {
    dbQuery query;
    query.addText("order by name");
    return templates.select(query);
}

}  // namespace

std::vector<std::string> ChequeTemplates::names() {
    std::vector<std::string> result;
    korvexCursor<ChequeHKTemplate> templates;
    if (selectByName(templates) == 0) return result;
    for (ChequeHKTemplate* row = templates.at(0); row != nullptr; row = templates.next())
        result.emplace_back(row->name != nullptr ? row->name : "");
    return result;
}

std::optional<LayoutDesign> ChequeTemplates::designAt(int position) {
    korvexCursor<ChequeHKTemplate> templates;
    selectByName(templates);
    const ChequeHKTemplate* row = position >= 0 ? templates.at(uint32_t(position)) : nullptr;
    if (row == nullptr) return std::nullopt;
    return designOf(*row);
}

void ChequeTemplates::insert(const LayoutDesign& design) {
    korvexBuffer texts;
    korvexWBuffer wideTexts;
    ChequeHKTemplate row;
    saveToSetup(design, row, texts, wideTexts);
    insertRecord(theDatabase, row);
    theDatabase.commit();
}

int ChequeTemplates::rename(int position, const std::string& name) {
    dbReference<ChequeHKTemplate> renamed;
    {
        korvexCursor<ChequeHKTemplate> templates(cursorForUpdate);
        selectByName(templates);
        ChequeHKTemplate* row = position >= 0 ? templates.at(uint32_t(position)) : nullptr;
        if (row == nullptr) {
            theDatabase.rollback();
            return -1;
        }
        row->name = name.c_str();
        templates.update();
        renamed = templates.currentRef();
    }
    korvexCursor<ChequeHKTemplate> templates;
    selectByName(templates);
    const int at = templates.find(renamed) != nullptr ? templates.position() : -1;
    theDatabase.commit();
    return at;
}

bool ChequeTemplates::remove(int position) {
    korvexCursor<ChequeHKTemplate> templates(cursorForUpdate);
    selectByName(templates);
    if (position < 0 || templates.at(uint32_t(position)) == nullptr) {
        theDatabase.rollback();
        return false;
    }
    templates.removeCurrent();
    theDatabase.commit();
    return true;
}

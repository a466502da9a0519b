// Fills the program's data folder (./db under the current directory) with a
// few payees, categories and a layout, as the README's pictures show them.
// Run from an empty folder; the program then starts there with that data.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/program_start.h"
#include "engine/ansi_codec.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"

int main() {
    if (openProgramDatabase(std::filesystem::current_path().string()) != OpenOutcome::Opened) {
        std::fprintf(stderr, "cannot open db/Vellaro.kvx\n");
        return 1;
    }
    upgradeSchema({AnsiCodec::fromWide(u"支出"), u"日用支出"});
    korvexBuffer narrow;
    korvexWBuffer wide;
    auto category = [&](const char16_t* name) {
        CustomerCategory c;
        c.name = narrow.store(AnsiCodec::fromWide(name));
        return insertRecord(theDatabase, c);
    };
    const auto suppliers = category(u"供應商");
    const auto staff = category(u"員工");
    ChequeHKSetup layout;
    layout.name = narrow.store(AnsiCodec::fromWide(u"匯豐銀行"));
    layout.cross = "XXXXXX";
    layout.chequeNo = 1;
    const auto hsbc = insertRecord(theDatabase, layout);
    dbCursor<ExpenseCategory> expenses;
    const dbReference<ExpenseCategory> expense(expenses.selectAll() != 0 ? expenses.getOid() : 0);
    struct Payee {
        const char* number;
        const char16_t* name;
        const char16_t* remark;
        dbReference<CustomerCategory> category;
        bool layout;
        double amount;
    };
    const Payee payees[] = {
        {"10001", u"陳大文有限公司", u"每月五日付款", suppliers, true, 12500},
        {"10002", u"李小明", u"司機", staff, true, 18000},
        {"10003", u"黃記茶餐廳", u"", suppliers, false, 860.5},
        {"10004", u"張美玲", u"會計部", staff, true, 21350.75},
        {"10005", u"九龍電力供應", u"電費", suppliers, true, 3288.4},
    };
    for (const Payee& p : payees) {
        Customer c;
        c.id = narrow.store(p.number);
        c.name = wide.store(p.name);
        c.remark = wide.store(p.remark);
        c.category = p.category;
        c.cheque = p.layout ? hsbc : dbReference<ChequeHKSetup>();
        c.expenseCategory = expense;
        c.amount = p.amount;
        insertRecord(theDatabase, c);
    }
    // A few printed cheques of the last days, for the cheque report.
    const dbDateTime now = dbDateTime::current();
    const struct {
        int daysAgo;
        const char* number;
        const char16_t* payee;
        const char16_t* what;
        double amount;
    } cheques[] = {
        {6, "000101", u"陳大文有限公司", u"日用支出", 12500},      {4, "000102", u"李小明", u"司機薪金", 18000},
        {2, "000103", u"九龍電力供應", u"電費", 3288.4},           {1, "000104", u"黃記茶餐廳", u"午餐", 860.5},
        {0, "000105", u"陳大文有限公司", u"年度貨款", 1234567.89},
    };
    const auto record = [&](int daysAgo, const std::string& number, const char16_t* payee, const char16_t* what,
                            double amount) {
        ChequeHKRecord r;
        r.transDate = dbDateTime(now.getStamp() - daysAgo * 86400);
        r.chequeNo = narrow.store(number);
        r.customerName = wide.store(payee);
        r.description = wide.store(what);
        r.amount = amount;
        r.setup = hsbc;
        r.category = expense;
        insertRecord(theDatabase, r);
    };
    // Before them, a month of daily lunches: the report lists more
    // cheques than its window shows, its scroll bar beside the amounts.
    for (int day = 30; day >= 7; --day)
        record(day, "0000" + std::to_string(70 + 30 - day), u"黃記茶餐廳", u"午餐", 640 + day * 7.5);
    for (const auto& c : cheques) record(c.daysAgo, c.number, c.payee, c.what, c.amount);
    theDatabase.commit();
    return 0;
}

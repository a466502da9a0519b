/*
 * Makes the data ready for a session, from finding the folder to the login. setUpDataFolder must
 * come before openDatabaseInDataFolder, and startProgram needs the database open. The functions
 * hand nothing to each other: they share the global theDatabase. An open that fails gives an
 * OpenOutcome, which openFailureText and restoreMayMend turn into a message and a choice.
 * upgradeSchema changes rows through the templates below, one cursor pass for each table.
 */
#include "app/program_start.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/cursor.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "store/transaction.h"
#include "store/whole_tables.h"

namespace {

// Applies change to every record of T through a cursor for update.
template <class T, class Change>
void changeEvery(Change change) {
    dbCursor<T> rows(cursorForUpdate);
    // An empty table ends here, so get is only asked for a row when one was selected.
    if (rows.selectAll() == 0) return;
    for (T* row = rows.get(); row != nullptr; row = rows.next()) {
        change(*row);
        // Each row is written back before next moves the cursor off it.
        rows.update();
    }
}

void addExpenseCategory(const UpgradeTexts& texts) {
    // The records take their texts from these two buffers, so the buffers must live until both
    // inserts are done.
    korvexBuffer narrow;
    korvexWBuffer wide;
    ExpenseCategory category;
    category.name = narrow.store(texts.expenseCategory);
    // The category goes in first: the preset and the rows changed below all store its reference.
    const dbReference<ExpenseCategory> ref = insertRecord(theDatabase, category);
    Expense preset;
    preset.category = ref;
    preset.description = wide.store(texts.expenseDescription);
    insertRecord(theDatabase, preset);
    // Every cheque and customer gets the new category, whatever it held before.
    changeEvery<ChequeHKRecord>([&](ChequeHKRecord& r) { r.category = ref; });
    changeEvery<Customer>([&](Customer& r) { r.expenseCategory = ref; });
}

template <class Layout>
void setManYear(bool value) {
    changeEvery<Layout>([&](Layout& r) { r.manYear = value; });
}

// The layouts' printer by name, from its place in the list of printers.
template <class Layout>
void namePrinters(const std::vector<std::u16string>& printerNames) {
    // One buffer serves the whole pass and outlives it, so a stored name is still there when its
    // row is updated.
    korvexWBuffer names;
    changeEvery<Layout>([&](Layout& r) {
        // The sign is tested before the cast, which would turn -1 into a huge index. With three
        // printers, places 0 to 2 get a name, and 3 or -1 gets null.
        const bool listed = r.printer >= 0 && size_t(r.printer) < printerNames.size();
        r.printerName = listed ? names.store(printerNames[size_t(r.printer)]) : nullptr;
    });
}

// A file that this run found, not laid out, is read whole before its first
// change: damage is met before anything is written into it.
void readWholeBeforeWriting() {
    if (theDatabase.laidOutNew() || everyProgramTableReadsWhole()) return;
    const std::string why = std::string(dbDamageMessage) + ": a table holds fewer rows than it counts";
    // The error has to leave by exception: this function returns nothing, so after a plain return
    // the caller would go on to write.
    theDatabase.reportError(dbErrorCode::DeletedObject, why.c_str());
}

}  // namespace

OpenOutcome setUpDataFolder(const std::string& currentFolder) {
    const std::string folder = currentFolder + "/db";
    // A folder left by an earlier run (EEXIST) is accepted. A refusal by the system is told apart
    // from other failures, such as a full disk, because restoreMayMend treats the two differently.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno == EACCES || errno == EPERM || errno == EROFS ? OpenOutcome::NoPermission
                                                                   : OpenOutcome::OpenFailed;
    if (!theDatabase.setDataFolder(folder) || !theDatabase.setDatabaseName(programDatabaseName))
        return OpenOutcome::OpenFailed;
    return OpenOutcome::Opened;
}

OpenOutcome openProgramDatabase(const std::string& currentFolder) {
    const OpenOutcome folder = setUpDataFolder(currentFolder);
    return folder == OpenOutcome::Opened ? openDatabaseInDataFolder() : folder;
}

OpenOutcome openDatabaseInDataFolder() {
    const std::string file = theDatabase.databaseFilePath();
    theDatabase.setAllowColumnDrop(true);
    if (!theDatabase.open(programDatabaseName, file.c_str(), 0xFFFFFFFFu, 0)) {
        switch (theDatabase.openProblem()) {
            case dbOpenProblem::damagedFile: return OpenOutcome::Damaged;
            case dbOpenProblem::accessDenied: return OpenOutcome::NoPermission;
            // Another process has it open (in an access type this one's cannot share).
            case dbOpenProblem::inUse: return OpenOutcome::AlreadyOpen;
            case dbOpenProblem::newerVersion: return OpenOutcome::NewerVersion;
            case dbOpenProblem::otherFormat: return OpenOutcome::OtherFormat;
            case dbOpenProblem::fileFull: return OpenOutcome::Full;
            // With each problem listed and no default, a compiler can warn when a new one has no
            // case.
            case dbOpenProblem::none:
            case dbOpenProblem::other: break;
        }
        return OpenOutcome::OpenFailed;
    }
    // The count includes this process, which has just opened the file: 1 means it is alone, 2 that
    // another has it too. The database is then closed again before the refusal is returned.
    if (theDatabase.userCount() >= 2) {
        theDatabase.closeIfOpened();
        return OpenOutcome::AlreadyOpen;
    }
    return OpenOutcome::Opened;
}

const char* openFailureText(OpenOutcome outcome) {
    switch (outcome) {
        case OpenOutcome::AlreadyOpen: return "資料庫不能同時開啟.";
        case OpenOutcome::Damaged: return "資料庫檔案已損壞, 不能開啟.";
        case OpenOutcome::NoPermission: return "沒有權限讀寫資料庫檔案, 不能開啟 (資料夾或檔案可能是唯讀的).";
        case OpenOutcome::NewerVersion:
            return "資料庫檔案是較新版本的程式建立的, 這個版本不能開啟. 請使用較新版本的程式.";
        case OpenOutcome::OtherFormat: return "資料庫檔案不是本程式的格式, 不能開啟. 請把它移到別的資料夾, 再開啟程式.";
        case OpenOutcome::Full:
            return "資料庫檔案已達到最大容量 (2 GB), 開啟時要轉換的資料沒有空間, 不能開啟. 請用原來版本的程式刪除不再需要的資料, "
                   "再開啟.";
        case OpenOutcome::Opened:
        case OpenOutcome::OpenFailed: break;
    }
    return "資料庫開啟錯誤.";
}

bool restoreMayMend(OpenOutcome outcome) {
    switch (outcome) {
        case OpenOutcome::Damaged:
        case OpenOutcome::NewerVersion:
        case OpenOutcome::OpenFailed: return true;
        case OpenOutcome::Opened:
        case OpenOutcome::AlreadyOpen:
        case OpenOutcome::NoPermission:
        case OpenOutcome::OtherFormat:
        case OpenOutcome::Full: break;
    }
    return false;
}

// The cursor on the settings row stays open throughout, since every upgrade writes its number
// through it. Nothing is committed here, so a failure halfway is undone only by the caller's
// transaction.
int32_t upgradeSchema(const UpgradeTexts& texts, const PrinterNames& printerNames) {
    korvexCursor<AboutConfig> config(cursorForUpdate);
    if (config.selectAll() == 0) {
        readWholeBeforeWriting();
        AboutConfig row;
        insertRecord(theDatabase, row);
        // The first selection was empty, so the new row must be selected before get can return it.
        config.selectAll();
    }
    // This stays the version found at the start. The loop compares with it, not with the number
    // being rewritten: data at 6 runs 7, 8 and 9.
    const int32_t before = config.get()->version;
    if (before < currentSchemaVersion) readWholeBeforeWriting();
    // The password stays in a copy of our own while the row is rewritten.
    const std::string password = config.get()->password != nullptr ? config.get()->password : "";
    auto storeVersion = [&](int32_t version) {
        config.get()->version = version;
        config.get()->password = password.c_str();
        config.update();
    };
    struct Upgrade {
        int32_t version;
        void (*change)(const UpgradeTexts&, const PrinterNames&);
    };
    using Printers = PrinterNames;
    // The loop runs these in the order they stand, so a new upgrade goes at the end.
    // currentSchemaVersion must rise with it, or files at the old number would be changed without
    // being read whole first.
    static const Upgrade upgrades[] = {
        {4, [](const UpgradeTexts&,
               const Printers&) { changeEvery<ChequeHKSetup>([](ChequeHKSetup& r) { r.cross = "XXXXXX"; }); }},
        {5, [](const UpgradeTexts& t, const Printers&) { addExpenseCategory(t); }},
        {6,
         [](const UpgradeTexts&, const Printers&) {
             // Version 8 sets the same field back to false, so data older than 6 passes through
             // both and ends with false.
             setManYear<ChequeHKSetup>(true);
             setManYear<ChequeHKTemplate>(true);
         }},
        {7,
         [](const UpgradeTexts&, const Printers&) {
             changeEvery<ChequeHKSetup>([](ChequeHKSetup& r) { r.dollar2Width = r.dollar1Width; });
             changeEvery<ChequeHKTemplate>([](ChequeHKTemplate& r) { r.dollar2Width = int16_t(r.dollar1Width); });
         }},
        {8,
         [](const UpgradeTexts&, const Printers&) {
             setManYear<ChequeHKSetup>(false);
             setManYear<ChequeHKTemplate>(false);
         }},
        {9,
         [](const UpgradeTexts&, const Printers& printerNames) {
             // The list is asked for once, so a place means the same printer in both tables.
             const std::vector<std::u16string> printers = printerNames();
             namePrinters<ChequeHKSetup>(printers);
             namePrinters<ChequeHKTemplate>(printers);
         }},
    };
    for (const Upgrade& upgrade : upgrades) {
        if (before >= upgrade.version) continue;
        // The number is stored before the change is made, so the two must be kept or dropped
        // together; startProgram's write scope sees to that.
        storeVersion(upgrade.version);
        upgrade.change(texts, printerNames);
    }
    return before;
}

std::string storedPassword() {
    dbCursor<AboutConfig> config;
    // The text is returned as a copy, so it does not depend on the cursor, which ends with this
    // function.
    if (config.selectAll() == 0 || config.get()->password == nullptr) return {};
    return config.get()->password;
}

Outcome startProgram(const UpgradeTexts& texts, const PrinterNames& printerNames,
                     const std::function<bool(const std::string& storedPassword)>& login) {
    return attempt([&] {
        // Opened before the first change, so an exception from the upgrades or the login leaves
        // before the commit and nothing is kept.
        WriteScope starting;
        upgradeSchema(texts, printerNames);
        // The login runs inside the open transaction, which lasts as long as the user takes to
        // answer.
        const bool loggedIn = login(storedPassword());
        starting.commit();
        return loggedIn ? Outcome() : Outcome::refused(std::string());
    });
}

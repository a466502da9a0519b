// The start-up's work on the data, apart from its window: opening the one
// database in the data folder "db" under the current directory (refused
// beside another live process), the settings row, the schema upgrades and
// the stored password.
//
// upgradeSchema and storedPassword run in the caller's transaction;
// startProgram holds the start-up's one write scope around them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/outcome.h"

inline constexpr int32_t currentSchemaVersion = 9;
inline constexpr const char* programDatabaseName = "Vellaro";

enum class OpenOutcome {
    Opened,
    OpenFailed,    // folder or file could not be made or opened, for another reason
    AlreadyOpen,   // another live process has the database open; closed again
    Damaged,       // the file is there, but the engine refused what it holds
    NoPermission,  // the system refused the folder or the file (a read-only folder)
    NewerVersion,  // the file's format is newer than this program's engine
    OtherFormat,   // the file is no database of this engine (its mode word)
    Full,          // the file has no room for what the open must write; it is sound
};

// dataFolder := currentFolder + "/db" (made with mode 0700 when missing), and
// the database's name set: Opened, or why the folder is not usable. Nothing
// is opened.
OpenOutcome setUpDataFolder(const std::string& currentFolder);
// Opens dataFolder + "/Vellaro.kvx" (setUpDataFolder done), waiting for locks
// without limit and committing at once. A process killed earlier never
// counts: only live processes hold the database open. A damaged file is left
// as it is: no new database is laid out over it.
OpenOutcome openDatabaseInDataFolder();
// Both of the above.
OpenOutcome openProgramDatabase(const std::string& currentFolder);

// What the start tells the user when the open did not succeed (untranslated).
const char* openFailureText(OpenOutcome outcome);
// Whether a restore from a backup archive may mend a file that did not open
// so: not where the system refused access (a restore could not write either),
// another process has it open, the file is not the engine's (a file of
// another format, which the user put there), or it is sound but full (an
// archive would take back what was saved since).
bool restoreMayMend(OpenOutcome outcome);

// The translated texts the upgrade to version 5 stores: the expense category
// (8-bit) and its one preset (wide, from the 8-bit translation).
struct UpgradeTexts {
    std::string expenseCategory;
    std::u16string expenseDescription;
};

// Creates the settings row when missing (version 0, no password), then runs
// every upgrade above its version in ascending order, each first storing its
// number. Returns the version the data had before. Before it writes into a
// file that this run's open did not lay out new, every table of the program
// is read whole (store/whole_tables.h): damage met there, or a table that
// reads short, is the engine's damage exception, and nothing is written.
//
// printerNames: the printers installed now, in the order of the printer
// list, asked for only when the upgrade to version 9 runs (asking the print
// system takes a good part of a start-up). That upgrade names each stored
// layout's and template's printer after the one at its stored place in this
// list (none where the place is outside it), keeping the place and every
// other field.
using PrinterNames = std::function<std::vector<std::u16string>()>;
int32_t upgradeSchema(const UpgradeTexts& texts, const PrinterNames& printerNames);
inline int32_t upgradeSchema(const UpgradeTexts& texts, const std::vector<std::u16string>& printerNames = {}) {
    return upgradeSchema(texts, PrinterNames([&] { return printerNames; }));
}

// The stored form of the login password; empty when none is set.
std::string storedPassword();

// The start-up's work on an open database, in one transaction: the settings
// row and the upgrades (upgradeSchema), then login with the stored password
// (empty: none set), which answers whether the user got in; then commits.
// A cancelled login commits too: the upgraded data stays although the user
// did not log in. Done when the user got in; refused without a message when
// the login was cancelled; failed (nothing kept) on an engine error.
Outcome startProgram(const UpgradeTexts& texts, const PrinterNames& printerNames,
                     const std::function<bool(const std::string& storedPassword)>& login);

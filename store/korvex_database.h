// korvexDatabase: the engine's database plus the program's data folder and the
// name the database was opened under, with the few services the windows ask
// of it (processes that have it open, touching the file's modification time).
//
// Invariants
//  - dataFolder and databaseName are NUL-terminated and never cut: a value
//    that does not fit is refused and the field keeps what it held.
//  - Paths made from dataFolder are joined with "/".
//
// GUI thread only; nothing here takes an engine lock of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/database.h"

class korvexDatabase : public dbDatabase {
public:
    static constexpr size_t dataFolderSize = 81;    // bytes, NUL included
    static constexpr size_t databaseNameSize = 83;  // bytes, NUL included

    korvexDatabase(dbAccessType access, size_t initialFileSize, size_t growthQuantum, size_t initialIndexSize,
                   int threadCount);
    ~korvexDatabase() override;

    // Opens fileName, or databaseName + ".kvx" in the current directory when
    // it is null. An empty dataFolder becomes the current directory first.
    // False when the database is not open: a data folder or name too long
    // for its field is refused (written to standard error); the engine's own
    // failures are written by the engine.
    bool open(const char* databaseName, const char* fileName = nullptr, uint32_t lockWaitTimeoutMs = 0xFFFFFFFFu,
              uint32_t commitDelaySec = 0);

    // Why the last open failed, in the engine's words (as it wrote them to
    // standard error): the last error reported while it ran. Empty after an
    // open that succeeded.
    const std::string& openErrorText() const { return openError; }

    // Sets dataFolder; false and nothing changed when the path does not fit.
    bool setDataFolder(const std::string& folder);
    // Sets databaseName before an open (which sets it too), so that the
    // file's path is known while it is not open; false as above.
    bool setDatabaseName(const std::string& name);
    // dataFolder + "/" + name.
    std::string dataPath(const std::string& name) const;
    // The database file in the data folder: dataPath(databaseName + ".kvx").
    std::string databaseFilePath() const;

    // Notes a report of damage (damageMet) or of a failed file access
    // (fileFailureMet), by the error's class (store/database_failure.h), then
    // reports as the engine does.
    void reportError(dbErrorCode code, const char* message = nullptr, int argument = 0) override;
    // True once the engine reported the file damaged since the last open
    // began: a read, a query, a sort or a commit met damage in it, or an
    // internal check failed on what it holds. A backup of such a file would
    // hold the damage.
    bool damageMet() const { return damageReported.load(); }
    // True once a file access failed since the last open began: a commit was
    // refused because the file was removed, replaced or changed under the
    // program, or could not be written. What the file holds is then no longer
    // known to be what this run committed.
    bool fileFailureMet() const { return fileFailureReported.load(); }
    // Notes that a cheque went onto paper but its record could not be
    // committed; unrecordedChequeMet is true from then until the next open
    // begins. The file lacks what is on paper, and no cheque is to print
    // again in this run.
    void noteUnrecordedCheque() { unrecordedChequeNoted = true; }
    bool unrecordedChequeMet() const { return unrecordedChequeNoted; }

    // Sets the open file's modification time to now, leaving its access time.
    bool touchFile();
    // Processes that have this database open, this one included.
    int userCount();

    char dataFolder[dataFolderSize] = {};
    char databaseName[databaseNameSize] = {};  // hides the engine's copy

private:
    std::atomic<bool> damageReported{false};  // reports come from query threads too
    std::atomic<bool> fileFailureReported{false};
    // Written only while open runs, on the opening thread: no other thread
    // of this database runs before open has succeeded.
    bool opening = false;
    std::string openError;
    bool unrecordedChequeNoted = false;  // GUI thread only
};

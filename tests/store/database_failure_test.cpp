// The program's words for the engine's errors, chosen by the error's class:
// every finding the engine reports with its damaged-file code, or any failed
// file access, takes the road of a damaged or lost file, whatever its text;
// every other error gets the program's general words. The reports that
// reach korvexDatabase note the same classes for the backups to hold back.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/error.h"
#include "store/database_failure.h"
#include "store/the_database.h"
#include "tests/support/test_database.h"

namespace {

constexpr const char* damaged = "資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原.";
const char* const gone = lostFileMessage(LostFile::gone, LostFileAct::save);
const char* const replaced = lostFileMessage(LostFile::replaced, LostFileAct::save);
const char* const unread = lostFileMessage(LostFile::replaced, LostFileAct::access);
constexpr const char* unwritten =
    "資料庫檔案寫入失敗或已被其他程式更改, 這次的變更沒有儲存. 請關閉系統, 檢查磁碟空間或從備份檔還原.";
constexpr const char* general = "資料庫錯誤, 這次的操作沒有完成.";
constexpr const char* full =
    "資料庫檔案已達到最大容量 (2 GB), 這次的變更沒有儲存. 請刪除不再需要的資料 (例如舊的支票記錄) 或縮短很長的備註, "
    "再試一次.";

struct Case {
    dbErrorCode code;
    const char* engineText;
    DatabaseFailure failure;
    const char* words;
};

const Case cases[] = {
    {dbErrorCode::DeletedObject, "Database file was corrupted: record chain cut short", DatabaseFailure::damaged,
     damaged},
    // Findings in texts the program has never seen take the same road.
    {dbErrorCode::DeletedObject, "record reached by no chain", DatabaseFailure::damaged, damaged},
    {dbErrorCode::DeletedObject, nullptr, DatabaseFailure::damaged, damaged},
    {dbErrorCode::AssertionFailed, "object_index.cpp:id < currIndexSize", DatabaseFailure::damaged, damaged},
    {dbErrorCode::FileAccessError, "Database file was changed by another program: nothing was saved",
     DatabaseFailure::lost, unwritten},
    {dbErrorCode::FileAccessError, "Failed to flush database file", DatabaseFailure::lost, unwritten},
    {dbErrorCode::FileAccessError, "Database file was removed: nothing was saved", DatabaseFailure::lost, gone},
    {dbErrorCode::FileAccessError, "Database file was replaced by another file: nothing was saved",
     DatabaseFailure::lost, replaced},
    // Written over in place: a refused commit lost a change, a transaction
    // refused as it began (a read) none.
    {dbErrorCode::FileAccessError,
     "Database file was replaced: something else wrote over it while it was open: nothing was saved",
     DatabaseFailure::lost, replaced},
    {dbErrorCode::FileAccessError, dbFileOverwrittenMessage, DatabaseFailure::lost, unread},
    {dbErrorCode::OutOfMemory, nullptr, DatabaseFailure::other, general},
    // A full file is sound: neither damage nor a lost file.
    {dbErrorCode::FileLimitExceeded, "Database file is full: no room for the change", DatabaseFailure::full, full},
    // A table's record counter at its limit is no full file: removing
    // records does not lower it.
    {dbErrorCode::FileLimitExceeded, "Table's record counter reached its limit", DatabaseFailure::other, general},
    {dbErrorCode::LockRevoked, nullptr, DatabaseFailure::other, general},
};

}  // namespace

TEST(DatabaseFailure, EveryEngineErrorIsToldByItsClass) {
    TestDatabase db;  // the file in place: only the removed-file text says it is lost
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineText != nullptr ? c.engineText : dbDefaultErrorMessage(c.code));
        const dbException error(c.code, c.engineText);
        EXPECT_EQ(databaseFailureOf(error), c.failure);
        ASSERT_NE(databaseFailureMessage(error), nullptr);
        EXPECT_STREQ(databaseFailureMessage(error), c.words);
    }
    EXPECT_EQ(databaseFailureMessage(std::runtime_error("not the engine's")), nullptr);
}

TEST(DatabaseFailure, ReportsNoteDamageAndFileFailuresByClass) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineText != nullptr ? c.engineText : dbDefaultErrorMessage(c.code));
        TestDatabase db;
        EXPECT_FALSE(theDatabase.damageMet());
        EXPECT_FALSE(theDatabase.fileFailureMet());
        EXPECT_THROW(theDatabase.reportError(c.code, c.engineText), dbException);
        EXPECT_EQ(theDatabase.damageMet(), c.failure == DatabaseFailure::damaged);
        EXPECT_EQ(theDatabase.fileFailureMet(), c.failure == DatabaseFailure::lost);
        theDatabase.rollback();
    }
}

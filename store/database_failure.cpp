#include "store/database_failure.h"

#include "engine/error.h"
#include "store/the_database.h"

DatabaseFailure databaseFailureOf(const dbException& error) {
    switch (error.code()) {
        case dbErrorCode::DeletedObject:
        case dbErrorCode::AssertionFailed:
        case dbErrorCode::NoError: return DatabaseFailure::damaged;
        case dbErrorCode::FileAccessError: return DatabaseFailure::lost;
        case dbErrorCode::FileLimitExceeded:
            return dbIsFileFull(error) ? DatabaseFailure::full : DatabaseFailure::other;
        default: break;
    }
    return dbIsDamage(error) ? DatabaseFailure::damaged : DatabaseFailure::other;
}

const char* damagedDatabaseMessage() { return "資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原."; }

const char* fullDatabaseMessage() {
    return "資料庫檔案已達到最大容量 (2 GB), 這次的變更沒有儲存. 請刪除不再需要的資料 (例如舊的支票記錄) 或縮短很長的備註, "
           "再試一次.";
}

const char* databaseFailureMessage(const std::exception& error) {
    const auto* engine = dynamic_cast<const dbException*>(&error);
    if (engine == nullptr) return nullptr;
    switch (databaseFailureOf(*engine)) {
        case DatabaseFailure::damaged: return damagedDatabaseMessage();
        case DatabaseFailure::lost:
            // A file no longer at its name says so; one still there was changed
            // by another program or could not be written.
            if (dbIsLostFile(*engine) || !theDatabase.fileStillInPlace())
                return "資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原.";
            return "資料庫檔案寫入失敗或已被其他程式更改, 這次的變更沒有儲存. 請關閉系統, 檢查磁碟空間或從備份檔還原.";
        case DatabaseFailure::full: return fullDatabaseMessage();
        case DatabaseFailure::other: break;
    }
    return "資料庫錯誤, 這次的操作沒有完成.";
}

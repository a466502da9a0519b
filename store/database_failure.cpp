#include "store/database_failure.h"

#include <cerrno>
#include <cstring>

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

namespace {

// What the engine's report says became of the file, else what the file's
// name says now.
LostFile lostFileOf(const dbException& error) {
    const char* text = error.getMessage();
    if (dbIsLostFile(error)) {
        return strncmp(text, dbFileRemovedMessage, sizeof dbFileRemovedMessage - 1) == 0 ? LostFile::gone
                                                                                         : LostFile::replaced;
    }
    return lostDatabaseFile();
}

}  // namespace

const char* databaseFailureMessage(const std::exception& error) {
    const auto* engine = dynamic_cast<const dbException*>(&error);
    if (engine == nullptr) return nullptr;
    switch (databaseFailureOf(*engine)) {
        case DatabaseFailure::damaged: return damagedDatabaseMessage();
        case DatabaseFailure::lost:
            // A file no longer the one opened says what became of it; one
            // still in place was changed by another program or could not be
            // written.
            if (const LostFile what = lostFileOf(*engine); what != LostFile::none)
                return lostFileMessage(what, dbIsRefusedStart(*engine) ? LostFileAct::access : LostFileAct::save);
            return "資料庫檔案寫入失敗或已被其他程式更改, 這次的變更沒有儲存. 請關閉系統, 檢查磁碟空間或從備份檔還原.";
        case DatabaseFailure::full: return fullDatabaseMessage();
        case DatabaseFailure::other: break;
    }
    return "資料庫錯誤, 這次的操作沒有完成.";
}

LostFile lostDatabaseFile() {
    switch (theDatabase.fileLostError()) {
        case 0: return LostFile::none;
        case ENOENT: return LostFile::gone;
        default: break;
    }
    return LostFile::replaced;
}

const char* lostFileMessage(LostFile what, LostFileAct act) {
    // Whole texts, each a key of the caption file; by act as LostFileAct
    // orders them, for a file gone and for one replaced.
    static constexpr const char* texts[][2] = {
        {"資料庫檔案已被移走或刪除, 這次的變更沒有儲存. "
         "請把它放回原處再重新執行程式, 或到設定的備份視窗按執行修復, 從備份檔還原.",
         "資料庫檔案已被另一個檔案取代或覆寫, 這次的變更沒有儲存. 請到設定的備份視窗按執行修復, 從備份檔還原."},
        {"資料庫檔案已被移走或刪除, 不能再儲存資料. "
         "請把它放回原處再重新執行程式, 或到設定的備份視窗按執行修復, 從備份檔還原.",
         "資料庫檔案已被另一個檔案取代或覆寫, 不能再讀取或儲存資料. 請到設定的備份視窗按執行修復, 從備份檔還原."},
        {"資料庫檔案已被移走或刪除, 支票不能記錄, 所以不能列印. "
         "請把它放回原處再重新執行程式, 或到設定的備份視窗按執行修復, 從備份檔還原.",
         "資料庫檔案已被另一個檔案取代或覆寫, 支票不能記錄, 所以不能列印. "
         "請到設定的備份視窗按執行修復, 從備份檔還原."},
        {"資料庫檔案已被移走或刪除, 不能備份. 請把它放回原處再重新執行程式, 或按執行修復, 從備份檔還原.",
         "資料庫檔案已被另一個檔案取代或覆寫, 不能備份. 請按執行修復, 從備份檔還原."},
        {"資料庫檔案已被移走或刪除, 所以沒有自動備份, 現有的備份檔沒有更改. "
         "請把它放回原處再重新執行程式, 或到設定的備份視窗按執行修復, 從備份檔還原.",
         "資料庫檔案已被另一個檔案取代或覆寫, 所以沒有自動備份, 現有的備份檔沒有更改. "
         "請到設定的備份視窗按執行修復, 從備份檔還原."},
    };
    if (what == LostFile::none) return nullptr;
    return texts[int(act)][what == LostFile::gone ? 0 : 1];
}

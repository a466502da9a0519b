#include "store/database_failure.h"

#include "engine/error.h"

const char* databaseFailureMessage(const std::exception& error) {
    const auto* engine = dynamic_cast<const dbException*>(&error);
    if (engine == nullptr) return nullptr;
    if (dbIsDamage(*engine)) return "資料庫檔案已損壞. 請到設定的備份視窗按執行修復, 從備份檔還原.";
    if (dbIsLostFile(*engine)) {
        return "資料庫檔案已被刪除或取代, 這次的變更沒有儲存. 請關閉系統, 再從備份檔還原.";
    }
    return nullptr;
}

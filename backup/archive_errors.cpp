/*
 * Turns an archive error code into the text shown to the user.
 */
#include "backup/archive_errors.h"

const char* archiveErrorWords(int code) {
    // The numbers are those of ErrorCode in backup_file.cpp and must change with them.
    switch (code) {
        case 1: return "不能讀取要備份的檔案, 或不能寫入修復的檔案.";
        case 2: return "取代檔案失敗.";
        case 3: return "不能讀取備份檔.";
        case 4: return "不能寫入備份檔 (磁碟可能已滿或是唯讀的).";
        case 5: return "備份檔已損壞或不是備份檔.";
        case 6: return "備份檔的資料不能壓縮或解壓 (備份檔可能已損壞).";
        case 7: return "不能建立暫存檔.";
        case 8: return "要備份的檔案太大: 一個備份檔最多只能容納 2 GB.";
    }
    return "備份檔錯誤.";
}

std::string archiveErrorText(int code, const std::string& componentMessage) {
    std::string text = archiveErrorWords(code);
    // Without a component message there is no trailing line break.
    if (!componentMessage.empty()) text += "\n" + componentMessage;
    return text;
}

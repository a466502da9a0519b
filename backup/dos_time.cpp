/*
 * Packs a calendar time into the 32-bit DOS form and unpacks it again, both in local time,
 * clamping what the form cannot hold on the way in and refusing impossible fields on the way out.
 */
#include "backup/dos_time.h"

namespace {

uint32_t pack(int year, int month, int day, int hour, int minute, int second) {
    // For example 2024-05-17 13:45:31 gives date 44, 5, 17 = 0x58B1 and time 13, 45, 15 = 0x6DAF,
    // so 0x58B16DAF; the odd second is lost.
    uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(month) << 5 | uint32_t(day);
    uint32_t time = uint32_t(hour) << 11 | uint32_t(minute) << 5 | uint32_t(second / 2);
    return date << 16 | time;
}

}  // namespace

uint32_t toDosDateTime(time_t t) {
    struct tm local {};
    if (!localtime_r(&t, &local) || local.tm_year + 1900 < 1980) return pack(1980, 1, 1, 0, 0, 0);
    if (local.tm_year + 1900 > 2107) return pack(2107, 12, 31, 23, 59, 58);
    return pack(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

time_t fromDosDateTime(uint32_t dos) {
    int year = 1980 + int(dos >> 25);
    int month = int(dos >> 21 & 0x0F);
    int day = int(dos >> 16 & 0x1F);
    int hour = int(dos >> 11 & 0x1F);
    int minute = int(dos >> 5 & 0x3F);
    int second = int(dos & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return -1;
    static const int daysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month was checked above, so the index stays within the table.
    if (day > daysInMonth[month - 1] || (month == 2 && day == 29 && !leap)) return -1;
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime decide whether daylight saving applied on that date.
    local.tm_isdst = -1;
    return mktime(&local);
}

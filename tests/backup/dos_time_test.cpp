/*
 * Tests the conversion between time_t and the packed 32-bit DOS date and time, both ways: known
 * local times against their bits, one round trip, and bit patterns that name no real moment, which
 * must give -1.
 */
#include "backup/dos_time.h"

#include <gtest/gtest.h>

namespace {

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Seconds are stored halved, so the round trip needs an even one: 8 is kept as 4 and comes back,
// while 9 would lose a second.
TEST(DosTime, LocalTimeBitLayout) {
    struct Case {
        time_t t;
        uint32_t dos;
    };
    // From the top bit: year less 1980, month, day, hour, minute, seconds halved. 2024-03-05
    // 14:07:09 packs as 44, 3, 5, 14, 7 and 4; 2107 is year 127, the last that seven bits hold.
    const Case cases[] = {
        {localTime(2024, 3, 5, 14, 7, 9), (44u << 25 | 3u << 21 | 5u << 16) | (14u << 11 | 7u << 5 | 4u)},
        {localTime(1980, 1, 1, 0, 0, 0), 0x00210000},
        {localTime(1970, 1, 2, 0, 0, 0), 0x00210000},  // before 1980
        {localTime(2107, 12, 31, 23, 59, 59), 0xFF9FBF7D},
    };
    for (const auto& c : cases) EXPECT_EQ(toDosDateTime(c.t), c.dos) << c.t;
    // Asia/Hong_Kong: 2024-03-05 14:07:08 local is 06:07:08 UTC.
    EXPECT_EQ(fromDosDateTime(toDosDateTime(1709618828)), 1709618828);
}

TEST(DosTime, InvalidFieldsGiveNoTime) {
    const uint32_t cases[] = {
        0,                                            // month 0, day 0
        44u << 25 | 13u << 21 | 1u << 16,             // month 13
        44u << 25 | 2u << 21 | 30u << 16,             // 30 February
        43u << 25 | 2u << 21 | 29u << 16,             // 29 February 2023
        44u << 25 | 1u << 21 | 1u << 16 | 24u << 11,  // hour 24
        44u << 25 | 1u << 21 | 1u << 16 | 60u << 5,   // minute 60
        44u << 25 | 1u << 21 | 1u << 16 | 30u,        // second 60
    };
    for (uint32_t dos : cases) EXPECT_EQ(fromDosDateTime(dos), -1) << std::hex << dos;
    EXPECT_NE(fromDosDateTime(44u << 25 | 2u << 21 | 29u << 16), -1);  // 2024 is a leap year
}

}  // namespace

/*
 * Checks two helpers on dbDateTime values: startOfToday returns a new value cut to midnight, while
 * setTimeOfDay parses a text and changes its argument in place, reporting success as a bool.
 */
#include "store/report_dates.h"

#include <gtest/gtest.h>

namespace {

// Tests run with TZ=Asia/Hong_Kong.
TEST(ReportDates, StartOfTodayIsLocalMidnight) {
    const dbDateTime now(2026, 12, 17, 6, 30, 51);
    EXPECT_EQ(startOfToday(now), dbDateTime(2026, 12, 17));
    EXPECT_EQ(startOfToday(dbDateTime(2024, 2, 29, 0, 0, 0)), dbDateTime(2024, 2, 29));
    // A stamp of -1 holds no date, and must not come back as a real midnight.
    EXPECT_FALSE(startOfToday(dbDateTime(-1)).isValid());
}

TEST(ReportDates, SetTimeOfDay) {
    struct Case {
        const char* text;
        bool ok;
        int hour, minute, second;
    };
    const Case cases[] = {
        {"23:59", true, 23, 59, 59},  // the end of the day
        {"23:59:00", true, 23, 59, 59}, {"08:05", true, 8, 5, 0},     {"08:05:30", true, 8, 5, 30},
        {"12:59:58", true, 12, 59, 58}, {"8:05", false, 0, 0, 0},     {"08-05", false, 0, 0, 0},
        {"08:5x", false, 0, 0, 0},      {"08:05-30", false, 0, 0, 0}, {"08:05:", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case because the call modifies it; the 16 seconds show that "08:05"
        // resets them to 0.
        dbDateTime d(2026, 3, 8, 14, 15, 16);
        EXPECT_EQ(setTimeOfDay(d, c.text), c.ok) << c.text;
        // A refused text must leave the date exactly as it was, with no field half set.
        const dbDateTime expected =
            c.ok ? dbDateTime(2026, 3, 8, c.hour, c.minute, c.second) : dbDateTime(2026, 3, 8, 14, 15, 16);
        EXPECT_EQ(d, expected) << c.text;
    }
    dbDateTime d(2026, 12, 31, 10, 0, 0);
    // 25 hours from midnight on 31 December is 01:00 on 1 January, so day, month and year all
    // carry.
    ASSERT_TRUE(setTimeOfDay(d, "25:00"));  // normalised into the next day
    EXPECT_EQ(d, dbDateTime(2027, 1, 1, 1, 0, 0));
}

}  // namespace

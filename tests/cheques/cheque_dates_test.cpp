/*
 * Tests how a date becomes the texts on a cheque and how a date picker's value becomes a
 * dbDateTime. The texts follow the month and year options or the system's way of writing dates;
 * the conversion must refuse what the stamp cannot hold.
 */
#include "cheques/cheque_dates.h"

#include <gtest/gtest.h>

namespace {

TEST(ChequeDates, ItemTexts) {
    struct Case {
        dbDateTime date;
        bool englishMonth;
        bool rocYear;
        ChequeDateTexts texts;
    };
    // The ROC year is the year less 1911, so 2026 gives 115. Day and month get no leading zero.
    const Case cases[] = {
        {dbDateTime(2026, 3, 5), false, false, {"5", "3", "2026"}},
        {dbDateTime(2026, 3, 5), true, false, {"5", "Mar", "2026"}},
        {dbDateTime(2026, 12, 31), true, true, {"31", "Dec", "115"}},
        {dbDateTime(2026, 1, 9), false, true, {"9", "1", "115"}},
    };
    for (const Case& c : cases) {
        const ChequeDateTexts texts = chequeDateTexts(c.date, c.englishMonth, c.rocYear);
        EXPECT_EQ(texts.day, c.texts.day);
        EXPECT_EQ(texts.month, c.texts.month);
        EXPECT_EQ(texts.year, c.texts.year);
    }
    EXPECT_EQ(englishMonthName(dbDateTime()), "Jan");  // no date counts as January
}

// The second argument is a date as the system writes it. "7/1/26" shows neither 115 nor 2026, and
// the Western year is then the answer.
TEST(ChequeDates, RocYearOnlyWhereTheSystemWritesIt) {
    const dbDateTime date(2026, 7, 1);
    EXPECT_EQ(rocYearText(date, "115/7/1"), "115");
    EXPECT_EQ(rocYearText(date, "2026/7/1"), "2026");
    EXPECT_EQ(rocYearText(date, "7/1/26"), "2026");
}

TEST(ChequeDates, PickerDateToRecordDate) {
    const dbDateTime date = toDbDateTime(QDateTime(QDate(2026, 12, 17), QTime(14, 30, 5)));
    EXPECT_EQ(date.year(), 2026);
    EXPECT_EQ(date.month(), 12);
    EXPECT_EQ(date.day(), 17);
    EXPECT_EQ(date.hour(), 14);
    EXPECT_EQ(date.second(), 5);
    // Dates the 32-bit stamp cannot hold are no date, never a wrapped one.
    EXPECT_FALSE(toDbDateTime(QDateTime(QDate(1969, 12, 31), QTime(12, 0))).isValid());
    // 2040 lies beyond January 2038, where a signed 32-bit count of seconds ends.
    EXPECT_FALSE(toDbDateTime(QDateTime(QDate(2040, 1, 1), QTime(12, 0))).isValid());
    // The first day is tried at its first second and the last day at its last, so both count
    // whole.
    EXPECT_TRUE(toDbDateTime(QDateTime(firstChequeDate(), QTime(0, 0))).isValid());
    EXPECT_TRUE(toDbDateTime(QDateTime(lastChequeDate(), QTime(23, 59, 59))).isValid());
}

}  // namespace

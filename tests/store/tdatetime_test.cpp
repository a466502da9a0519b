// The toolkit's date-time value from and to the records' dbDateTime (local
// time of Asia/Hong_Kong, set by CTest).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/tdatetime.h"

TEST(TDateTime, FromAndToDbDateTime) {
    struct Case {
        int year, month, day, hour, minute, second;
        double value;
    };
    const Case cases[] = {
        {2024, 2, 29, 13, 45, 10, 45351 + (13 * 3600 + 45 * 60 + 10) / 86400.0},
        {1970, 1, 2, 0, 0, 0, 25570},
        {2000, 3, 1, 23, 59, 59, 36586 + 86399 / 86400.0},
        {2037, 12, 31, 12, 0, 0, 50405.5},
    };
    for (const Case& c : cases) {
        const dbDateTime date(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_DOUBLE_EQ(toTDateTime(date), c.value) << c.year << "-" << c.month;
        EXPECT_EQ(toDbDateTime(c.value), date) << c.year << "-" << c.month;
    }
}

TEST(TDateTime, NoDateAndValuesOutsideTheStamp) {
    EXPECT_DOUBLE_EQ(toTDateTime(dbDateTime()), 25569.0);
    EXPECT_DOUBLE_EQ(toTDateTime(dbDateTime(0)), 25569.0);
    for (double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.25, 0.0, 1e9})
        EXPECT_EQ(toDbDateTime(value).getStamp(), -1) << value;
    // A time that rounds up to midnight is the next day.
    EXPECT_EQ(toDbDateTime(45351 + 0.9999999), dbDateTime(2024, 3, 1));
}

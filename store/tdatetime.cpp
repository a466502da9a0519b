/*
 * Converts between calendar fields and a double of days by way of whole day counts. Both helpers
 * start the year on 1 March, so the leap day falls last and one formula fits the months.
 * toTDateTime adds the seconds as a fraction of a day, and toDbDateTime splits them off again.
 */
#include "store/tdatetime.h"

#include <cmath>
#include <cstdint>

namespace {

// Days from 1899-12-30 of a proleptic Gregorian date, and back.
constexpr int64_t epochShift = 693899;  // 0000-03-01 to 1899-12-30, in days

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // 1 March gives 0, 1 January (153 * 10 + 2) / 5 = 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - epochShift;
}

void civilFromDays(int64_t days, int& year, int& month, int& day) {
    days += epochShift;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The last term keeps day 146096 in year 399; without it 146000 / 365 would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yearOfEra + era * 400 + (month <= 2));
}

}  // namespace

double toTDateTime(const dbDateTime& value) {
    const double days = double(daysFromCivil(value.year(), value.month(), value.day()));
    const int seconds = value.hour() * 3600 + value.minute() * 60 + value.second();
    return days + seconds / 86400.0;
}

dbDateTime toDbDateTime(double value) {
    // Tested before the cast below, which is undefined for NaN or a huge value.
    if (!std::isfinite(value) || std::fabs(value) > 3e6) return dbDateTime();
    // A negative value counts its days back from 1899-12-30 and its time of
    // day forward, as the toolkit's values do.
    int64_t days = int64_t(std::trunc(value));
    int64_t seconds = std::llround(std::fabs(value - double(days)) * 86400.0);
    // Rounding can fill the day: 45000.999999 gives 86400 seconds, so it becomes day 45001 at
    // 00:00:00.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    int year, month, day;
    civilFromDays(days, year, month, day);
    if (year <= 1900) return dbDateTime();
    return dbDateTime(year, month, day, int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

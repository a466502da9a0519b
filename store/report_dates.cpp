/*
 * Cuts a stamp to its midnight and puts a typed time of day onto a stamp's date, both by
 * rebuilding the value from its calendar fields.
 */
#include "store/report_dates.h"

#include <charconv>

namespace {

// Two decimal digits as a number; -1 when they are not.
int twoDigits(std::string_view text, size_t at) {
    if (text.size() < at + 2) return -1;
    int value = -1;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + 2, value);
    // Both characters must be consumed: "7:" stops after one digit and gives -1.
    return error == std::errc() && end == first + 2 ? value : -1;
}

}  // namespace

dbDateTime startOfToday(dbDateTime now) {
    // Rebuilt from its fields, no date would turn into a real day.
    if (!now.isValid()) return now;
    return dbDateTime(now.year(), now.month(), now.day());
}

bool setTimeOfDay(dbDateTime& value, std::string_view text) {
    if (text.size() < 3 || text[2] != ':') return false;
    const int hour = twoDigits(text, 0);
    const int minute = twoDigits(text, 3);
    int second = 0;
    if (text.size() > 5) {
        if (text[5] != ':') return false;
        second = twoDigits(text, 6);
    }
    if (hour < 0 || minute < 0 || second < 0) return false;
    if (minute == 59 && second == 0) second = 59;
    value = dbDateTime(value.year(), value.month(), value.day(), hour, minute, second);
    return true;
}

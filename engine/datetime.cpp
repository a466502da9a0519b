/*
 * Converts between local calendar dates and a 32-bit count of seconds, and lists the parts of a
 * date as fields. Going in, mktime's result passes through stampOf; going out, each accessor has
 * localFields break the stamp down anew and falls back to a fixed value when there is no date.
 * Nothing is cached, so stamp stays the whole state.
 */
#include "engine/datetime.h"

#include <climits>
#include <cstddef>
#include <ctime>

#include "engine/field_descriptor.h"
#include "engine/method_trampoline.h"

namespace {

// Range check before narrowing: 2147483648, one second past INT32_MAX, gives -1 instead of
// wrapping to a negative stamp.
int32_t stampOf(time_t t) { return t == time_t(-1) || t < INT32_MIN || t > INT32_MAX ? -1 : int32_t(t); }

// Local calendar fields of a stamp; false for no date (a stamp below 1).
bool localFields(int32_t stamp, struct tm& fields) {
    if (stamp < 1) return false;
    time_t t = stamp;
    // The caller's struct is filled, not the static buffer that localtime shares between threads.
    // On false it may be unset, so callers must not read it.
    return localtime_r(&t, &fields) != nullptr;
}

}  // namespace

dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields = {};
    fields.tm_year = year > 1900 ? year - 1900 : year;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // daylight saving left to the library
    // mktime normalises fields beyond their range: 31 February 2023 becomes 3 March.
    stamp = stampOf(mktime(&fields));
}

dbDateTime dbDateTime::current() { return dbDateTime(stampOf(time(nullptr))); }

int dbDateTime::year() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_year + 1900 : 1970;
}
int dbDateTime::month() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_mon + 1 : 1;
}
int dbDateTime::day() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_mday : 1;
}
int dbDateTime::dayOfYear() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_yday + 1 : 1;
}
int dbDateTime::dayOfWeek() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_wday + 1 : 0;
}
int dbDateTime::hour() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_hour : 0;
}
int dbDateTime::minute() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_min : 0;
}
int dbDateTime::second() const {
    struct tm t;
    return localFields(stamp, t) ? t.tm_sec : 0;
}

dbFieldDescriptor* dbDateTime::describeComponents(size_t base) {
    dbFieldDescriptor* list = describeInt4Field(new dbFieldDescriptor("stamp", base + offsetof(dbDateTime, stamp),
                                                                      sizeof(int32_t), fieldHashed | fieldIndexed));
    struct Accessor {
        const char* name;
        int (dbDateTime::*method)() const;
    };
    static const Accessor accessors[] = {
        {"year", &dbDateTime::year},           {"month", &dbDateTime::month},         {"day", &dbDateTime::day},
        {"dayOfYear", &dbDateTime::dayOfYear}, {"dayOfWeek", &dbDateTime::dayOfWeek}, {"hour", &dbDateTime::hour},
        {"minute", &dbDateTime::minute},       {"second", &dbDateTime::second},
    };
    for (const Accessor& accessor : accessors) {
        // Method fields get a name and a method but no offset here; only stamp is given a place in
        // the record.
        list = joinFieldLists(list, describeMethodField(new dbFieldDescriptor(accessor.name), accessor.method));
    }
    return list;
}

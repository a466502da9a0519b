// dbDateTime: the engine's date and time value, a member of records (the
// cheque record's transDate) and of queries (transDate.year ...).
//
// stamp counts seconds since 1970-01-01 00:00:00 UTC as a signed 32-bit value;
// -1 means no date. Every calendar accessor treats a stamp below 1 (0
// included) as no date and answers 1970-01-01, day of year 1, weekday 0,
// 00:00:00. Local time comes from mktime/localtime_r (TZ decides, never the
// process locale).
//
// On disk: a structure column of one int4 component, stamp (4 bytes, aligned
// to 4), so stored files depend on the stamp staying 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>

class dbFieldDescriptor;

class dbDateTime {
public:
    dbDateTime() = default;
    explicit dbDateTime(int32_t stamp) : stamp(stamp) {}
    // Local date and time; a year of 1900 or less counts from 1900 (124 is
    // 2024). A time that does not fit the stamp gives -1 (no date).
    dbDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    static dbDateTime current();

    int32_t getStamp() const { return stamp; }
    bool isValid() const { return stamp >= 1; }

    int year() const;
    int month() const;      // 1-12
    int day() const;        // 1-31
    int dayOfYear() const;  // 1-366
    int dayOfWeek() const;  // 1-7, Sunday = 1; 0 for no date
    int hour() const;
    int minute() const;
    int second() const;

    bool operator<(const dbDateTime& other) const { return stamp < other.stamp; }
    bool operator!=(const dbDateTime& other) const { return stamp != other.stamp; }
    bool operator==(const dbDateTime& other) const { return stamp == other.stamp; }
    int32_t operator-(const dbDateTime& other) const { return stamp - other.stamp; }

    // The component list: "stamp" (int4, hashed | indexed, application offset
    // base), then the method fields year ... second.
    static dbFieldDescriptor* describeComponents(size_t base = 0);
    static dbFieldDescriptor* describeComponentsAt(size_t memberOffset) { return describeComponents(memberOffset); }

    int32_t stamp = -1;
};

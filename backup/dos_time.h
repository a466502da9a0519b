// DOS date-time values: the 32-bit file time of backup archives, in local time.
//
// Layout: bits 31-25 year - 1980, 24-21 month (1-12), 20-16 day (1-31),
// 15-11 hour, 10-5 minute, 4-0 seconds / 2. Later times compare greater as
// unsigned numbers.
#pragma once

#include <cstdint>
#include <ctime>

// The local time of t; times before 1980 give 1980-01-01 00:00:00 and times
// after 2107 give 2107-12-31 23:59:58.
uint32_t toDosDateTime(time_t t);

// The calendar time of a DOS value read as local time; -1 when its fields are
// not a valid date and time.
time_t fromDosDateTime(uint32_t dos);

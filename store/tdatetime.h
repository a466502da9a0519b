// The toolkit's date-time value (TDateTime): days since 1899-12-30 00:00 as a
// double, the fraction the time of day. Date pickers and the cheque's year
// work in it; records keep dbDateTime (seconds since 1970 UTC, local
// calendar through TZ).
#pragma once

#include "engine/datetime.h"

// The local date and time of the stamp, to the second; 25569.0 (1970-01-01
// 00:00:00) for no date.
double toTDateTime(const dbDateTime& value);

// The dbDateTime of a local date and time, rounded to the second; no date
// (stamp -1) for a value that is not finite or lies outside the stamp's range.
dbDateTime toDbDateTime(double value);

// Date-time helpers of the cheque report, used by the backup settings too.
// Local time comes from TZ through dbDateTime, never the process locale.
#pragma once

#include <string_view>

#include "engine/datetime.h"

// The local day of `now` at 00:00:00 (no date stays no date).
dbDateTime startOfToday(dbDateTime now = dbDateTime::current());

// Gives `value` the time of day that "hh:mm" or "hh:mm:ss" names, keeping its
// local date; "hh:59" with no seconds means hh:59:59, so "23:59" ends a day.
// False, and `value` unchanged, when the text is not of that form. Hours,
// minutes and seconds out of range are normalised by the local-time
// conversion (25:00 is 01:00 of the next day).
bool setTimeOfDay(dbDateTime& value, std::string_view text);

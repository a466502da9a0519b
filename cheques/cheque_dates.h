// The date of a cheque as its three printed items (day, month, year) and the
// conversions between the window's date picker and the record's date.
//
// Dates are local (TZ decides). A cheque's date is a dbDateTime, which holds
// seconds from 1970 in 32 bits: only dates from 1970-01-02 to 2038-01-18 can
// be recorded (chequeDateRange), so the window offers no other.
//
// Plain functions; any thread.
#pragma once

#include "engine/datetime.h"

#include <QDate>
#include <QDateTime>

#include <string>

// "Jan" ... "Dec" for the local month of the date; a date below 1 (no date)
// counts as January.
std::string englishMonthName(const dbDateTime& date);

// The year of the date as the system writes it: Y - 1911 when the system's
// short date text of that date holds that number (an ROC calendar), else the
// four-digit year Y. `shortDateText` is that text.
std::string rocYearText(const dbDateTime& date, const std::string& shortDateText);
// The same with the system locale's short date text.
std::string rocYearText(const dbDateTime& date);

// The date picker's local date and time to the second as a record's date; a
// date outside the stamp's range gives no date (stamp -1).
dbDateTime toDbDateTime(const QDateTime& dateTime);

// The first and last day a cheque can be dated.
QDate firstChequeDate();
QDate lastChequeDate();

// The texts of the date items: day and month without leading zeros, the month
// as "Jan" ... when englishMonth, the year as a four-digit year, less 1911
// when rocYear.
struct ChequeDateTexts {
    std::string day;
    std::string month;
    std::string year;
};
ChequeDateTexts chequeDateTexts(const dbDateTime& date, bool englishMonth, bool rocYear);

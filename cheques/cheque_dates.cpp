/*
 * Turns a cheque's date into its printed texts and the picker's date into the stored one, using
 * the first and last cheque dates as the limits of what is converted.
 */
#include "cheques/cheque_dates.h"

#include <QLocale>

namespace {

constexpr int rocYearOffset = 1911;

}  // namespace

std::string englishMonthName(const dbDateTime& date) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = date.month();  // 1 for no date
    // The array counts from 0, and a month outside 1 to 12 falls back to "Jan" rather than reading
    // past the array.
    return names[(month >= 1 && month <= 12 ? month : 1) - 1];
}

std::string rocYearText(const dbDateTime& date, const std::string& shortDateText) {
    const int year = date.year();
    // For 2024 this is "113": a system text of "113/5/6" holds it and gives "113", while
    // "2024/5/6" does not and gives "2024".
    const std::string roc = std::to_string(year - rocYearOffset);
    return shortDateText.find(roc) != std::string::npos ? roc : std::to_string(year);
}

std::string rocYearText(const dbDateTime& date) {
    const QDate local(date.year(), date.month(), date.day());
    return rocYearText(date, QLocale::system().toString(local, QLocale::ShortFormat).toStdString());
}

dbDateTime toDbDateTime(const QDateTime& dateTime) {
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    // An invalid QDate sorts before every real date, so it also ends here as no date.
    if (d < firstChequeDate() || d > lastChequeDate()) return dbDateTime();
    return dbDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

// One day inside the stamp's range at either end, whatever the time zone.
QDate firstChequeDate() { return QDate(1970, 1, 2); }
QDate lastChequeDate() { return QDate(2038, 1, 18); }

ChequeDateTexts chequeDateTexts(const dbDateTime& date, bool englishMonth, bool rocYear) {
    ChequeDateTexts texts;
    texts.day = std::to_string(date.day());
    texts.month = englishMonth ? englishMonthName(date) : std::to_string(date.month());
    texts.year = std::to_string(rocYear ? date.year() - rocYearOffset : date.year());
    return texts;
}

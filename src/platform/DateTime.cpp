#include "platform/DateTime.h"

#include <cmath>
#include <cstdint>

namespace platform {

namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days from 1 January 0001 to the given date (that day itself not counted).
std::int64_t daysFromCivilStart(int year, int month, int day)
{
    const std::int64_t y = year - 1;
    std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days + day - 1;
}

// 30 December 1899 counted in days from 1 January 0001.
constexpr std::int64_t DateDelta = 693593;

} // namespace

TDateTime EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return 0.0;
    return double(daysFromCivilStart(year, month, day) - DateDelta);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return 0.0;
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
}

bool DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time)
{
    date = DateParts{};
    time = TimeParts{};
    if (!std::isfinite(value) || value < MinDateTime || value >= MaxDateTime + 1e-9)
        return false;

    // Round the whole value to milliseconds first; the time of day of a negative value
    // counts forwards from its midnight, as the day count's fraction is its own magnitude.
    const std::int64_t total = std::llround(value * MSecsPerDay);
    const std::int64_t msPerDay = 86400000;
    std::int64_t dayCount = total / msPerDay;
    std::int64_t msOfDay = total % msPerDay;
    if (msOfDay < 0)
        msOfDay = -msOfDay;

    time.hour = int(msOfDay / 3600000);
    time.minute = int(msOfDay / 60000 % 60);
    time.second = int(msOfDay / 1000 % 60);
    time.msec = int(msOfDay % 1000);

    std::int64_t days = dayCount + DateDelta; // days since 1 January 0001
    int year = 1;
    // 400-year cycles have 146097 days; walk the remainder year by year.
    year += int(days / 146097) * 400;
    days %= 146097;
    while (days >= (isLeap(year) ? 366 : 365)) {
        days -= isLeap(year) ? 366 : 365;
        ++year;
    }
    int month = 1;
    while (days >= daysInMonth(year, month)) {
        days -= daysInMonth(year, month);
        ++month;
    }
    date.year = year;
    date.month = month;
    date.day = int(days) + 1;
    return true;
}

TimeParts SplitTimeOfDay(TDateTime value)
{
    DateParts date;
    TimeParts time;
    DecodeDateTime(value, date, time);
    return time;
}

TDateTime EncodeDateTime(const DateParts& date, const TimeParts& time)
{
    const double days = EncodeDate(date.year, date.month, date.day);
    const double fraction = EncodeTime(time.hour, time.minute, time.second, time.msec);
    // Before 30 December 1899 the fraction still counts forwards from the day's midnight.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTime FromQDateTime(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    return EncodeDateTime({d.year(), d.month(), d.day()}, {t.hour(), t.minute(), t.second(), t.msec()});
}

QDateTime ToQDateTime(TDateTime value)
{
    DateParts date;
    TimeParts time;
    if (!DecodeDateTime(value, date, time))
        return {};
    return QDateTime(QDate(date.year, date.month, date.day), QTime(time.hour, time.minute, time.second, time.msec));
}

} // namespace platform

#pragma once
// The day-count date-time: a double whose integer part counts days since
// 30 December 1899 and whose fraction is the part of the day that has passed
// (0.25 is 06:00). 1 January 1900 00:00:00 is 2.0.
//
// Every function here is total: any bit pattern (the options file may hold one) gives a
// defined result. Values outside years 1..9999, NaN and infinities decode as
// 30 December 1899 00:00:00.000 and report false.

#include <QDateTime>

namespace platform {

using TDateTime = double;

struct DateParts {
    int year = 1899, month = 12, day = 30;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
// 1 January 0001 and 31 December 9999 23:59:59.999, as day counts.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999999;

// Returns 0.0 for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
// Returns 0.0 for a time that does not exist.
TDateTime EncodeTime(int hour, int minute, int second, int msec);

// A date and a time of day as one value; 0.0 where either does not exist.
TDateTime EncodeDateTime(const DateParts& date, const TimeParts& time);

// The value is first rounded to the nearest millisecond, then split, so
// 23:59:59.9996 becomes 00:00:00.000 of the next day.
bool DecodeDateTime(TDateTime value, DateParts& date, TimeParts& time);
TimeParts SplitTimeOfDay(TDateTime value);

TDateTime FromQDateTime(const QDateTime& local);
// Local time; an invalid QDateTime for values DecodeDateTime refuses.
QDateTime ToQDateTime(TDateTime value);

} // namespace platform

/*
 * Checks the conversions between calendar fields, day-count doubles and QDateTime, then the
 * reading of local time. The conversion tests are pure arithmetic on fixed values. The local time
 * test changes the process's TZ variable and depends on the order of its reads, because one kind
 * of read takes up a new zone and the other keeps the last one found.
 */
#include "platform/DateTime.h"
#include "platform/LocalTime.h"

#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <ctime>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace platform;

namespace {

TEST(DateTime, EncodesDaysSince30December1899)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2024, 1, 1), 45292.0);
    EXPECT_EQ(EncodeDate(2000, 3, 3), 36588.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
    // A refused date gives 0.0, the same value as 30 December 1899, so the result alone does not
    // tell them apart.
    EXPECT_EQ(EncodeDate(2023, 2, 29), 0.0); // no such day
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeTime(24, 0, 0, 0), 0.0);
}

// In the first case 0.6 ms past 23:59:59.999 rounds up to midnight, which must carry into the next
// day. In the second the fraction is just under 500 ms, and cutting it off would give 499.
TEST(DateTime, DecodeRoundsToTheMillisecondBeforeSplitting)
{
    const struct {
        double value;
        DateParts date;
        TimeParts time;
    } cases[] = {
        {45292.0 + EncodeTime(23, 59, 59, 999) + 0.6 / MSecsPerDay, {2024, 1, 2}, {0, 0, 0, 0}},
        {45292.000005787035, {2024, 1, 1}, {0, 0, 0, 500}},
        {45292.52426215278, {2024, 1, 1}, {12, 34, 56, 250}},
        {24857.134814814814, {1968, 1, 20}, {3, 14, 8, 0}},
        {2.0, {1900, 1, 1}, {0, 0, 0, 0}},
        {-1.25, {1899, 12, 29}, {6, 0, 0, 0}},
        {MaxDateTime, {9999, 12, 31}, {23, 59, 59, 999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        DateParts d;
        TimeParts t;
        EXPECT_TRUE(DecodeDateTime(c.value, d, t));
        EXPECT_EQ(std::tie(d.year, d.month, d.day), std::tie(c.date.year, c.date.month, c.date.day));
        EXPECT_EQ(std::tie(t.hour, t.minute, t.second, t.msec),
                  std::tie(c.time.hour, c.time.minute, c.time.second, c.time.msec));
    }
}

TEST(DateTime, AnyBitPatternDecodesToADefinedResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double denormal;
    const std::uint64_t bits = 1;
    // Copies the bits of the smallest positive double; reading them through a pointer of another
    // type would be undefined.
    std::memcpy(&denormal, &bits, 8);
    for (double v : {nan, inf, -inf, 1e300, -1e300, MaxDateTime + 1.0, MinDateTime - 1.0, denormal}) {
        DateParts d;
        TimeParts t;
        const bool ok = DecodeDateTime(v, d, t);
        // The fields must be in range even when the decode reports failure.
        EXPECT_TRUE(d.month >= 1 && d.month <= 12 && t.hour >= 0 && t.hour <= 23 && t.msec <= 999) << v;
        // The values one day outside the limits are well below 1e7 in size, so their return value
        // is left unchecked here.
        if (!std::isfinite(v) || std::fabs(v) > 1e7)
            EXPECT_FALSE(ok) << v;
    }
    EXPECT_FALSE(ToQDateTime(nan).isValid());
}

TEST(DateTime, RoundTripsThroughQDateTime)
{
    const QDateTime t(QDate(2026, 12, 16), QTime(7, 14, 55, 123));
    // Near day 46000 neighbouring doubles lie under a microsecond apart, so the milliseconds
    // survive the trip.
    EXPECT_EQ(ToQDateTime(FromQDateTime(t)), t);
    // Before day 0 the fraction still counts forward from midnight: day -1 at 6:00 is -1 - 0.25,
    // not -0.75.
    EXPECT_EQ(FromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
}

// The system's local time is the wall clock in the zone in force at each read: a zone
// changed while the clock runs shows at the next second, and it agrees with Qt's reading.
// The tick's own reads within a second keep the zone the last such read found.
TEST(LocalTime, ReadsTheWallClockInTheZoneInForceAtEachRead)
{
    const QByteArray savedZone = qgetenv("TZ");
    // qgetenv gives an empty array for both an unset and an empty variable, so whether it was set
    // is kept separately.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    struct Restore {
        QByteArray zone;
        bool had;
        ~Restore()
        {
            if (had)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            // Makes the C library take up the restored zone too.
            tzset();
        }
    } restore{savedZone, hadZone};

    const auto hoursApart = [](TDateTime a, TDateTime b) { return (a - b) * 24.0; };
    struct Case {
        const char* zone;
        double hoursAheadOfUtc;
    };
    qputenv("TZ", "UTC0");
    // Also makes UTC the last zone found, which is why lastAhead starts at 0.
    const TDateTime utc = Now();
    double lastAhead = 0.0;
    // In a TZ string the offset is what must be added to local time to reach UTC, so "XST-5" is
    // five hours ahead and "YST+3:30" three and a half behind.
    for (const Case& c : {Case{"XST-5", 5.0}, Case{"YST+3:30", -3.5}, Case{"UTC0", 0.0}}) {
        SCOPED_TRACE(c.zone);
        qputenv("TZ", c.zone);
        // First: Qt's own read, or Now(), would take up the new zone for it.
        EXPECT_NEAR(hoursApart(NowInLastZone(), utc), lastAhead, 1.0 / 60);
        const TDateTime now = Now();
        const TDateTime qt = FromQDateTime(QDateTime::currentDateTime());
        EXPECT_LE(now, qt);
        EXPECT_NEAR(hoursApart(qt, now), 0.0, 1.0 / 3600);
        EXPECT_NEAR(hoursApart(now, utc), c.hoursAheadOfUtc, 1.0 / 60); // a test taking under a minute
        // Now() has taken up the new zone, so the read that keeps the last zone must agree with
        // it.
        EXPECT_NEAR(hoursApart(NowInLastZone(), now), 0.0, 1.0 / 3600);
        // The next pass expects this offset first: with TZ already at "YST+3:30", NowInLastZone()
        // still reads 5 hours ahead.
        lastAhead = c.hoursAheadOfUtc;
    }
}

} // namespace

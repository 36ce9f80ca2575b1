#include "Sntp.h"

#include <QtEndian>
#include <cstring>
#include <ctime>

namespace sntp {

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double NtpEpochDays = 2.0; // 1 January 1900 as a date-time
constexpr std::int32_t MinutesPerDay = 1440;
constexpr std::uint32_t EraTopBit = 0x80000000u;
constexpr std::uint64_t SecondsPerEra = std::uint64_t(1) << 32;

constexpr int ModeServer = 4;
constexpr int LeapAlarm = 3; // the server's clock is not synchronised
constexpr int MaxStratum = 15;

std::uint64_t BigEndian64At(const std::uint8_t* packet, int offset)
{
    return qFromBigEndian<std::uint64_t>(packet + offset);
}

} // namespace

QByteArray BuildRequest(std::uint64_t originate)
{
    QByteArray request(PacketSize, '\0');
    request[0] = char(RequestFirstByte);
    qToBigEndian(originate, request.data() + TransmitOffset);
    return request;
}

ReplyVerdict CheckReply(const std::uint8_t* data, qsizetype length, std::uint64_t originate)
{
    if (length < PacketSize)
        return ReplyVerdict::TooShort;
    const int leap = data[0] >> 6;
    const int mode = data[0] & 0x07;
    const int stratum = data[StratumOffset];
    if (mode != ModeServer)
        return ReplyVerdict::NotFromServer;
    if (leap == LeapAlarm)
        return ReplyVerdict::Unsynchronised;
    if (stratum < 1 || stratum > MaxStratum)
        return ReplyVerdict::BadStratum;
    if (BigEndian64At(data, OriginateOffset) != originate)
        return ReplyVerdict::WrongOriginate;
    if (BigEndian64At(data, TransmitOffset) == 0)
        return ReplyVerdict::NoTransmitTime;
    return ReplyVerdict::Accepted;
}

std::uint32_t WordAt(const std::uint8_t* packet, int offset)
{
    std::uint32_t word;
    std::memcpy(&word, packet + offset, sizeof word);
    return word;
}

platform::TDateTime TimestampToDateTime(std::uint32_t seconds, std::uint32_t fraction)
{
    const std::uint32_t s = qFromBigEndian(seconds);
    const std::uint32_t f = qFromBigEndian(fraction);
    const std::uint64_t ms = (std::uint64_t(f) * 1000) >> 32;
    // The seconds wrap on 7 February 2036 06:28:16 UTC. A count with its top bit set
    // lies between 1968 and 2036; one with the top bit clear lies after the wrap, in the
    // next era, so the clock is set right until 2104.
    const std::uint64_t sinceEpoch = (s & EraTopBit) ? std::uint64_t(s) : std::uint64_t(s) + SecondsPerEra;
    return (double(sinceEpoch) + double(ms) / 1000.0) / SecondsPerDay + NtpEpochDays;
}

platform::TDateTime TransmitTimeOf(const std::uint8_t* packet)
{
    return TimestampToDateTime(WordAt(packet, TransmitOffset), WordAt(packet, TransmitOffset + 4));
}

ZoneInformation SystemZoneInformation(std::time_t now)
{
    ZoneInformation zone;
    std::tm local{};
    if (!localtime_r(&now, &local))
        return zone; // nothing known: UTC

    // The other half of the year tells the standard offset while daylight saving time is
    // in force, and whether the zone has daylight saving time at all. Probing a year
    // ahead month by month finds the change in either hemisphere.
    constexpr std::time_t Month = 30 * 24 * 3600;
    bool haveStandard = false, haveDaylight = false;
    long standardOffset = 0, daylightOffset = 0;
    for (int k = 1; k <= 12; ++k) {
        const std::time_t probe = now + k * Month;
        std::tm t{};
        if (!localtime_r(&probe, &t) || t.tm_isdst < 0)
            continue;
        if (t.tm_isdst > 0 && !haveDaylight) {
            haveDaylight = true;
            daylightOffset = t.tm_gmtoff;
        } else if (t.tm_isdst == 0 && !haveStandard) {
            haveStandard = true;
            standardOffset = t.tm_gmtoff;
        }
    }

    // tm_gmtoff counts seconds east of Greenwich; the bias counts minutes to the west.
    const auto minutesWest = [](long secondsEast) { return std::int32_t(-secondsEast / 60); };
    if (local.tm_isdst > 0) {
        const long standard = haveStandard ? standardOffset : local.tm_gmtoff;
        zone.state = ZoneInformation::Daylight;
        zone.Bias = minutesWest(standard);
        zone.DaylightBias = minutesWest(local.tm_gmtoff - standard);
    } else if (haveDaylight) {
        zone.state = ZoneInformation::Standard;
        zone.Bias = minutesWest(local.tm_gmtoff);
        zone.DaylightBias = minutesWest(daylightOffset - local.tm_gmtoff);
    } else {
        zone.state = ZoneInformation::NoDaylightSaving;
        zone.Bias = minutesWest(local.tm_gmtoff);
    }
    return zone;
}

double ZoneBiasDays(const ZoneInformation& zone)
{
    std::int32_t minutes = zone.Bias;
    switch (zone.state) {
    case ZoneInformation::Standard:
        minutes = zone.Bias + zone.StandardBias;
        break;
    case ZoneInformation::Daylight:
        minutes = zone.Bias + zone.DaylightBias;
        break;
    case ZoneInformation::NoDaylightSaving:
        break;
    }
    return double(minutes) / MinutesPerDay;
}

double ZoneBiasDays() { return ZoneBiasDays(SystemZoneInformation(std::time(nullptr))); }

} // namespace sntp

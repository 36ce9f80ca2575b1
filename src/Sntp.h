#pragma once
// The SNTP message (RFC 4330, laid out as in RFC 5905): building the request, judging a
// reply, turning its transmit timestamp into a date-time, and the zone offset used to
// move that time between UTC and local time. Nothing here touches the network.

#include "platform/DateTime.h"

#include <QByteArray>
#include <cstdint>
#include <ctime>

namespace sntp {

constexpr int PacketSize = 48;       // one message; bytes of a reply past it are ignored
constexpr int ReplyBufferSize = 251; // a longer datagram is a failed read
constexpr std::uint8_t RequestFirstByte = 0x1B; // leap 0, version 3, mode 3 (client)

// Offsets of the fields used here.
constexpr int StratumOffset = 1;
constexpr int OriginateOffset = 24;
constexpr int TransmitOffset = 40;

// The request: 0x1B, zeros, and `originate` (big-endian) as its transmit timestamp. A
// server copies that into the originate timestamp of its reply, which is how the reply
// to this very request is told from any other datagram.
QByteArray BuildRequest(std::uint64_t originate);

enum class ReplyVerdict {
    Accepted,
    TooShort,          // fewer than 48 bytes
    NotFromServer,     // mode is not 4
    Unsynchronised,    // leap indicator 3: the server does not know the time
    BadStratum,        // 0 (kiss-o'-death) or above 15
    WrongOriginate,    // not the answer to the request we sent
    NoTransmitTime,    // a zero transmit timestamp carries no time
};

// Judges the datagram (its sender has been checked already) as the answer to the
// request that carried `originate`.
ReplyVerdict CheckReply(const std::uint8_t* data, qsizetype length, std::uint64_t originate);

// The 32-bit word at `offset`, exactly as it lies in the packet (network byte order).
std::uint32_t WordAt(const std::uint8_t* packet, int offset);

// Seconds since 1 January 1900 UTC and their fraction (units of 2^-32 s), both as they
// lie in the packet, to a UTC date-time. The milliseconds are truncated, never rounded
// into the next second. A seconds count with its top bit clear belongs to the era after
// the wrap of 7 February 2036 06:28:16 UTC, so the range is 20 January 1968 to
// 26 February 2104.
platform::TDateTime TimestampToDateTime(std::uint32_t seconds, std::uint32_t fraction);

// The transmit timestamp of a packet of at least 48 bytes, as a UTC date-time.
platform::TDateTime TransmitTimeOf(const std::uint8_t* packet);

// The system's time-zone information in the shape the offset is computed from: minutes
// with UTC = local time + bias, split into the standard part and the daylight part.
struct ZoneInformation {
    enum State { NoDaylightSaving, Standard, Daylight };
    State state = NoDaylightSaving;
    std::int32_t Bias = 0;
    std::int32_t StandardBias = 0;
    std::int32_t DaylightBias = 0;
};

// Asked of the C library (localtime_r, for the zone in TZ or the system's) for the
// moment `at`. A zone that cannot be read at all counts as UTC.
ZoneInformation SystemZoneInformation(std::time_t at);

// Minutes to add to local time to get UTC (positive west of Greenwich), in days.
double ZoneBiasDays(const ZoneInformation& zone);
double ZoneBiasDays(); // for the system's zone at this moment

} // namespace sntp

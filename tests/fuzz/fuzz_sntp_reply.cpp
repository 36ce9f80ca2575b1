// Arbitrary datagrams as a time server's reply: the first 8 bytes are the originate value
// the request carried, the rest is the datagram. Judging it never reads past it, only a
// reply that passes every check is accepted, and its time converts to a date-time between
// 1968 and 2104 that decodes.
#include "Sntp.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const std::uint64_t originate = qFromBigEndian<std::uint64_t>(data);
    const std::uint8_t* datagram = data + 8;
    const qsizetype length = qsizetype(std::min<size_t>(size - 8, sntp::ReplyBufferSize));

    // An exactly sized copy, so reading past the datagram shows under AddressSanitizer.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size_t(length)]);
    std::memcpy(copy.get(), datagram, size_t(length));
    const sntp::ReplyVerdict verdict = sntp::CheckReply(copy.get(), length, originate);
    if (verdict != sntp::ReplyVerdict::Accepted)
        return 0;

    if (length < sntp::PacketSize || (copy[0] & 7) != 4 || (copy[0] >> 6) == 3 || copy[1] == 0 || copy[1] > 15
        || qFromBigEndian<std::uint64_t>(copy.get() + 24) != originate
        || qFromBigEndian<std::uint64_t>(copy.get() + 40) == 0)
        std::abort();

    // A seconds count with its top bit set lies in 1968 to 2036, one with it clear in the
    // next era, 2036 to 2104: together one span of 2^32 seconds from January 1968.
    const double utc = sntp::TransmitTimeOf(copy.get());
    const double spanStart = 2.0 + 2147483648.0 / 86400.0;
    const double spanEnd = spanStart + 4294967296.0 / 86400.0;
    if (!(utc >= spanStart && utc < spanEnd))
        std::abort();
    platform::DateParts date;
    platform::TimeParts time;
    if (!platform::DecodeDateTime(utc, date, time) || date.year < 1968 || date.year > 2104)
        std::abort();
    return 0;
}

/*
 * Pins down the arithmetic, byte order and text rules behind asking a time server for the date and
 * taking its reply. Tables of cases feed raw packet words, whole replies, zone records and server
 * lists to the code under test, and each row states its expected result. The helpers build input
 * as it lies in memory or on the wire, so byte order is tested along with the sums. Times are day
 * counts in a double and biases are minutes turned into days. The zone lookups depend on the
 * process's time zone, so each one runs while a PinnedTimeZone is alive.
 */
#include "Sntp.h"
#include "TimeServers.h"
#include "fakes/PinnedTimeZone.h"

#include <QtEndian>
#include <array>
#include <gtest/gtest.h>

namespace {

using sntp::ReplyVerdict;

// Copies the bytes in packet order without converting them, so the numeric value of the word
// depends on the host. This is what a caller gets by reading the field straight out of a datagram,
// and TimestampToDateTime has to do the swap itself.
std::uint32_t RawWord(std::array<std::uint8_t, 4> bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes.data(), 4);
    return word;
}

// A value that cannot be decoded comes back as text that matches no expected date, so the
// comparison fails with a readable message.
std::string Utc(double value)
{
    platform::DateParts d;
    platform::TimeParts t;
    if (!platform::DecodeDateTime(value, d, t))
        return "not a date";
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, t.hour, t.minute, t.second,
                             t.msec)
        .toStdString();
}

TEST(TimestampToDateTime, ConvertsTheWordsAsTheyLieInThePacket)
{
    // Day 2 is 1 January 1900: 0xE93C7F00 is 3913056000 seconds, which is 45290 days, and adding 2
    // gives 45292. The all-ones fraction must stay at .999 and not round up into the next second.
    const struct {
        std::array<std::uint8_t, 4> seconds, fraction;
        double dateTime;
        const char* utc; // what it decodes to
    } cases[] = {
        {{0xE9, 0x3C, 0x7F, 0x00}, {0x80, 0x00, 0x00, 0x00}, 45292.000005787035, "2024-01-01 00:00:00.500"},
        {{0xE9, 0x3D, 0x2F, 0xF0}, {0x40, 0x00, 0x00, 0x00}, 45292.52426215278, "2024-01-01 12:34:56.250"},
        {{0xE9, 0x3C, 0x7F, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, 45292.00001156250, "2024-01-01 00:00:00.999"},
    };
    for (const auto& c : cases) {
        const double value = sntp::TimestampToDateTime(RawWord(c.seconds), RawWord(c.fraction));
        // Near 45292 neighbouring doubles lie about 7e-12 days apart, so this tolerance leaves
        // room for little more than one rounding step. A millisecond is about 1.2e-8 days and
        // would be caught.
        EXPECT_NEAR(value, c.dateTime, 1e-11) << c.utc;
        EXPECT_EQ(Utc(value), c.utc);
    }
}

// A seconds count with its top bit set counts from 1900; one with the top bit clear
// counts from the wrap in 2036, so replies keep setting the right date until 2104.
TEST(TimestampToDateTime, TakesACountWithItsTopBitClearAsTheEraAfter2036)
{
    // A count with its top bit clear has 2^32 added before the division. Seconds 1 with fraction
    // 0x40000000 therefore becomes 4294967297.25 seconds, and 0x7FFFFFFF becomes 6442450943.
    const struct {
        std::array<std::uint8_t, 4> seconds, fraction;
        double dateTime;
        const char* utc;
    } cases[] = {
        // The 1900 era: the first count with the top bit set, and its last second.
        {{0x80, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, 24857.134814814814, "1968-01-20 03:14:08.000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0x00, 0x00}, 2.0 + 4294967295.5 / 86400, "2036-02-07 06:28:15.500"},
        // The wrap: zero is the first second of the next era, not 1 January 1900.
        {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}, 49712.26962962963, "2036-02-07 06:28:16.000"},
        {{0x00, 0x00, 0x00, 0x01}, {0x40, 0x00, 0x00, 0x00}, 2.0 + 4294967297.25 / 86400, "2036-02-07 06:28:17.250"},
        // The last second the rule reaches, in 2104.
        {{0x7F, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, 2.0 + 6442450943.999 / 86400, "2104-02-26 09:42:23.999"},
    };
    for (const auto& c : cases) {
        const double value = sntp::TimestampToDateTime(RawWord(c.seconds), RawWord(c.fraction));
        EXPECT_NEAR(value, c.dateTime, 1e-11) << c.utc;
        EXPECT_EQ(Utc(value), c.utc);
    }
}

TEST(TimestampToDateTime, TruncatesTheFractionToTheMillisecond)
{
    // The second is held fixed and already in network order, so only the fraction varies between
    // the cases.
    const std::uint32_t seconds = qToBigEndian<std::uint32_t>(3913056000u);
    // The milliseconds are fraction * 1000 / 2^32, cut off. 0x00418937 is 4294967, just short of
    // one millisecond, and gives 0; 0xFFBE76C8 comes to 998.9999998 and gives 998.
    const struct {
        std::uint32_t fraction; // host order
        int ms;
    } cases[] = {
        {0x00000000u, 0},   {0x00418937u, 0},   {0x0041893Au, 1}, // 2^32/1000 = 4294967.296
        {0x7FFFFFFFu, 499}, {0x80000000u, 500}, {0xFFBE76C8u, 998}, {0xFFFFFFFFu, 999},
    };
    for (const auto& c : cases) {
        const double value = sntp::TimestampToDateTime(seconds, qToBigEndian(c.fraction));
        const double expected = (3913056000.0 + c.ms / 1000.0) / 86400.0 + 2.0;
        EXPECT_DOUBLE_EQ(value, expected) << std::hex << c.fraction;
    }
}

TEST(BuildRequest, IsTheClientHeaderWithTheOriginateValueAsTransmitTimestamp)
{
    const QByteArray request = sntp::BuildRequest(0x0102030405060708ull);
    // An assertion that stops the test, because the checks below index into all 48 bytes.
    ASSERT_EQ(request.size(), 48);
    // 0x1B is 00 011 011 in bits: leap 0, version 3, mode 3 (client).
    EXPECT_EQ(std::uint8_t(request[0]), 0x1B);
    for (int i = 1; i < 40; ++i)
        EXPECT_EQ(request[i], 0) << "byte " << i;
    // The value goes out most significant byte first, in the last eight bytes. A server copies it
    // to bytes 24 to 31 of its answer, which is where Reply puts it.
    EXPECT_EQ(request.mid(40).toHex().toStdString(), "0102030405060708");
}

// A server's reply to the request that carried `originate`.
std::array<std::uint8_t, 48> Reply(std::uint64_t originate)
{
    std::array<std::uint8_t, 48> r{};
    r[0] = 0x1C; // leap 0, version 3, mode 4
    r[1] = 2;    // stratum
    qToBigEndian(originate, r.data() + 24);
    // Any nonzero transmit time would do here; a zero one would turn the accepted cases into
    // NoTransmitTime.
    qToBigEndian<std::uint64_t>(0xE93C7F0080000000ull, r.data() + 40);
    return r;
}

TEST(CheckReply, AcceptsOnlyAServersSynchronisedAnswerToOurRequest)
{
    constexpr std::uint64_t sent = 0x1122334455667788ull;
    // Each rejected row departs from an acceptable reply in one respect, so its verdict points to
    // one check. The first byte packs leap, version and mode in 2, 3 and 3 bits: 0x64 is 1, 4, 4
    // and 0xDC is 3, 3, 4. Flipping the lowest bit of byte 31 shows that the originate value must
    // match to the last bit.
    const struct {
        const char* what;
        void (*spoil)(std::array<std::uint8_t, 48>&);
        qsizetype length;
        ReplyVerdict verdict;
    } cases[] = {
        {"a server's answer", [](auto&) {}, 48, ReplyVerdict::Accepted},
        {"with bytes past the message", [](auto&) {}, 251, ReplyVerdict::Accepted},
        {"version 4, leap 1", [](auto& r) { r[0] = 0x64; }, 48, ReplyVerdict::Accepted},
        {"stratum 15", [](auto& r) { r[1] = 15; }, 48, ReplyVerdict::Accepted},
        {"47 bytes", [](auto&) {}, 47, ReplyVerdict::TooShort},
        {"nothing", [](auto&) {}, 0, ReplyVerdict::TooShort},
        {"mode 3 (our own request echoed)", [](auto& r) { r[0] = 0x1B; }, 48, ReplyVerdict::NotFromServer},
        {"mode 5 (broadcast)", [](auto& r) { r[0] = 0x1D; }, 48, ReplyVerdict::NotFromServer},
        {"leap 3", [](auto& r) { r[0] = 0xDC; }, 48, ReplyVerdict::Unsynchronised},
        {"stratum 0, kiss-o'-death", [](auto& r) { r[1] = 0; }, 48, ReplyVerdict::BadStratum},
        {"stratum 16", [](auto& r) { r[1] = 16; }, 48, ReplyVerdict::BadStratum},
        {"another originate", [](auto& r) { r[31] ^= 1; }, 48, ReplyVerdict::WrongOriginate},
        {"zero originate", [](auto& r) { std::fill(r.begin() + 24, r.begin() + 32, 0); }, 48,
         ReplyVerdict::WrongOriginate},
        {"zero transmit time", [](auto& r) { std::fill(r.begin() + 40, r.end(), 0); }, 48,
         ReplyVerdict::NoTransmitTime},
    };
    for (const auto& c : cases) {
        // Sized for the longest case, so a length of 251 stays inside the buffer. In the short
        // cases the full reply is still there, and only the length passed in can cause TooShort.
        std::array<std::uint8_t, 251> datagram{};
        auto reply = Reply(sent);
        c.spoil(reply);
        std::copy(reply.begin(), reply.end(), datagram.begin());
        EXPECT_EQ(sntp::CheckReply(datagram.data(), c.length, sent), c.verdict) << c.what;
    }
}

TEST(CheckReply, AZeroTransmitSecondWithAFractionStillCarriesATime)
{
    // Leaves only the lowest bit of the fraction set. Seconds of zero are a real time, the wrap in
    // 2036, so a transmit time counts as absent only when all eight bytes are zero.
    auto reply = Reply(7);
    std::fill(reply.begin() + 40, reply.begin() + 47, 0);
    reply[47] = 1;
    EXPECT_EQ(sntp::CheckReply(reply.data(), 48, 7), ReplyVerdict::Accepted);
}

TEST(ZoneBiasDays, UsesThePartOfTheBiasInForce)
{
    using Z = sntp::ZoneInformation;
    // The fields are the state, Bias, StandardBias and DaylightBias, in minutes. The part that
    // matches the state is added to Bias: 300 + 15 = 315 in standard time, -60 - 60 = -120 in
    // daylight time.
    const struct {
        Z zone;
        int minutes;
    } cases[] = {
        {{Z::Standard, -60, 0, -60}, -60},
        {{Z::Daylight, -60, 0, -60}, -120},
        {{Z::Standard, 300, 15, -60}, 315},
        {{Z::NoDaylightSaving, -540, 7, -60}, -540}, // the parts play no role
        {{Z::NoDaylightSaving, 0, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(sntp::ZoneBiasDays(c.zone), c.minutes / 1440.0) << c.minutes;
}

TEST(SystemZoneInformation, ComesFromTheZoneInForce)
{
    constexpr std::time_t winter = 1705320000; // 2024-01-15 12:00 UTC
    constexpr std::time_t summer = 1721044800; // 2024-07-15 12:00 UTC
    using Z = sntp::ZoneInformation;
    // A bias is UTC minus local time, so zones east of Greenwich are negative. Where a zone has
    // daylight saving, DaylightBias is filled in during winter too; the state alone tells which
    // part applies.
    const struct {
        const char* tz;
        std::time_t at;
        Z expected;
    } cases[] = {
        {"Europe/Berlin", winter, {Z::Standard, -60, 0, -60}},
        {"Europe/Berlin", summer, {Z::Daylight, -60, 0, -60}},
        {"America/New_York", winter, {Z::Standard, 300, 0, -60}},
        {"America/New_York", summer, {Z::Daylight, 300, 0, -60}},
        {"Australia/Sydney", winter, {Z::Daylight, -600, 0, -60}}, // southern summer
        {"UTC", summer, {Z::NoDaylightSaving, 0, 0, 0}},
        {"Asia/Tokyo", winter, {Z::NoDaylightSaving, -540, 0, 0}},
        {"Asia/Kolkata", summer, {Z::NoDaylightSaving, -330, 0, 0}},
    };
    for (const auto& c : cases) {
        // Must be built before the query and stay alive through it, since SystemZoneInformation is
        // given only the moment and not the zone.
        PinnedTimeZone zone(c.tz);
        const Z got = sntp::SystemZoneInformation(c.at);
        EXPECT_EQ(got.state, c.expected.state) << c.tz << " " << c.at;
        EXPECT_EQ(got.Bias, c.expected.Bias) << c.tz << " " << c.at;
        EXPECT_EQ(got.StandardBias, c.expected.StandardBias) << c.tz << " " << c.at;
        EXPECT_EQ(got.DaylightBias, c.expected.DaylightBias) << c.tz << " " << c.at;
    }
}

// Neither zone has daylight saving, so the results do not depend on the day the test runs. A bias
// remembered from the first block would fail the second.
TEST(ZoneBiasDays, NowFollowsTheZoneInTZ)
{
    {
        PinnedTimeZone zone("Asia/Tokyo");
        EXPECT_DOUBLE_EQ(sntp::ZoneBiasDays(), -540 / 1440.0);
    }
    {
        PinnedTimeZone zone("UTC");
        EXPECT_DOUBLE_EQ(sntp::ZoneBiasDays(), 0.0);
    }
}

TEST(ServerList, ReadsLinesByTheListsRules)
{
    // A line end closes a line and opens none, so "a\r\n" holds one line. The byte arrays with a
    // zero byte need an explicit length, and "\x1A" "a" is split because the escape would
    // otherwise take the a as another hex digit.
    const struct {
        const char* what;
        QByteArray bytes;
        QList<QByteArray> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"one line without a line end", "a", {"a"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF alone", "a\nb\nc", {"a", "b", "c"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a, CR LF, CR LF: a and the empty line", "a\r\n\r\n", {"a", ""}},
        {"empty lines count", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"a lone line end is one empty line", "\n", {""}},
        {"Ctrl-Z ends the file", QByteArray("a\r\nb\x1A\r\nc\r\n"), {"a", "b"}},
        {"Ctrl-Z first", QByteArray("\x1A" "a"), {}},
        {"Ctrl-Z after a line end", QByteArray("a\n\x1A"), {"a"}},
        {"blanks and zero bytes stay", QByteArray(" a \t\0b", 6), {QByteArray(" a \t\0b", 6)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountServerLines(c.bytes), c.lines.size()) << c.what;
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(ServerLine(c.bytes, i), c.lines[i]) << c.what << ", line " << i + 1;
        // An index past the end gives the same empty value as an empty line, so only
        // CountServerLines can tell the two apart.
        EXPECT_EQ(ServerLine(c.bytes, c.lines.size()), QByteArray()) << c.what << ", past the end";
    }
}

TEST(ServerList, LinesHaveNoLengthLimitAcrossReadChunks)
{
    const QByteArray longLine(200000, 'x');
    const QByteArray bytes = "first\r" + longLine + "\r\n" + "last";
    EXPECT_EQ(CountServerLines(bytes), 3);
    EXPECT_EQ(ServerLine(bytes, 1), longLine);
    EXPECT_EQ(ServerLine(bytes, 2), "last");
    // A CR LF split between two read chunks, wherever they end, is still one line end.
    for (qsizetype before = 4090; before < 4100; ++before) {
        const QByteArray split = QByteArray(before, 'y') + "\r\nz";
        EXPECT_EQ(CountServerLines(split), 2) << before;
        EXPECT_EQ(ServerLine(split, 1), "z") << before;
    }
}

TEST(LineDraw, StepsTheStateAndScalesItToTheLineCount)
{
    LineDraw draw;
    // From a start of 0, each state is the previous one * 134775813 + 1, modulo 2^32. The draw is
    // state * count / 2^32, rounded down: 3698175007 * 5 / 2^32 is 4.3, so index 4, the fifth
    // line.
    const struct {
        std::uint32_t state;
        std::uint32_t lineOfFive; // counting from 1
    } expected[] = {{1u, 1}, {134775814u, 1}, {3698175007u, 5}, {870078620u, 2}};
    for (const auto& e : expected) {
        EXPECT_EQ(draw.draw(5) + 1, e.lineOfFive);
        EXPECT_EQ(draw.state(), e.state);
    }
}

// The state moves on whatever the count is, so an empty list still uses up a step of the sequence.
TEST(LineDraw, NoLinesDrawsZeroAndStillSteps)
{
    LineDraw draw;
    EXPECT_EQ(draw.draw(0), 0u);
    EXPECT_EQ(draw.state(), 1u);
    EXPECT_EQ(draw.draw(0), 0u);
    EXPECT_EQ(draw.state(), 134775814u);
}

TEST(LineDraw, TheSecondDrawIsTheFirstLineForListsUnder32Lines)
{
    // The second state is 134775814, and times 31 it is still below 2^32, giving 0; times 32 it
    // passes 2^32 and gives 1. A fresh LineDraw for each count is needed to start again from the
    // first state.
    for (std::uint32_t n = 1; n < 32; ++n) {
        LineDraw draw;
        EXPECT_EQ(draw.draw(n), 0u) << n;
        EXPECT_EQ(draw.draw(n), 0u) << n;
    }
    LineDraw draw;
    draw.draw(32);
    EXPECT_EQ(draw.draw(32), 1u);
}

TEST(LineDraw, StaysBelowTheCountForTheLargestCount)
{
    // The state is below 2^32, so the scaled result stays below the count, but the product needs
    // 64 bits at this size.
    LineDraw draw;
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(draw.draw(UINT32_MAX), UINT32_MAX);
}

} // namespace

// The synchronization against a scripted time server on loopback: the request on the
// wire, the attempts, which datagrams count as the reply, and the time handed to the
// clock setter.
#include "TimeSync.h"
#include "Sntp.h"
#include "TimeServers.h"
#include "fakes/PinnedTimeZone.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingClockSetter.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/ScriptedTimeServer.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <optional>
#include <gtest/gtest.h>

namespace {

using Request = ScriptedTimeServer::Request;

constexpr std::uint64_t Jan2024 = 0xE93C7F0080000000ull;      // 2024-01-01 00:00:00.500 UTC
constexpr std::uint64_t Jan2024Late = 0xE93C7F00C0000000ull;  // 2024-01-01 00:00:00.750 UTC
constexpr std::uint64_t Jun2030 = 0xF0E0D0C000000000ull;      // a time no test expects
const platform::SystemTime MidnightJan2024{2024, 1, 1, 0, 0, 0};

class Sync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServerDraw() = LineDraw{};
        sync = std::make_unique<TTimeSync>();
    }
    void TearDown() override { sync.reset(); }

    // A synchronization run to its end: whether a time server replied.
    bool syncClock(SyncRequest request = SyncRequest::Automatic)
    {
        std::optional<bool> replied;
        sync->OnSyncDone = [&](bool r) { replied = r; };
        try {
            sync->SyncClock(request);
        } catch (...) {
            sync->OnSyncDone = {};
            throw;
        }
        sync->OnSyncDone = {};
        EXPECT_TRUE(replied.has_value()) << "a synchronization that never ended";
        return replied.value_or(false);
    }

    void serverList(const QByteArray& bytes) { folder.write(QStringLiteral("timeservers.txt"), bytes); }

    ProgramFolder folder;
    RecordingErrorReport errors;
    RecordingClockSetter clock;
    std::unique_ptr<TTimeSync> sync;
};

TEST_F(Sync, SendsTheClientRequestAndSetsTheClockToTheRepliesSecondInUtc)
{
    PinnedTimeZone zone("Europe/Berlin");
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1\r\n");

    EXPECT_TRUE(syncClock());
    ASSERT_EQ(server.requests().size(), 1u);
    const QByteArray request = server.requests()[0].bytes;
    ASSERT_EQ(request.size(), 48);
    EXPECT_EQ(request.left(40), QByteArray(1, '\x1B') + QByteArray(39, '\0'));
    EXPECT_NE(server.requests()[0].originate(), 0u);
    EXPECT_NE(server.requests()[0].port, 0);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});

    // Each request carries its own value.
    EXPECT_TRUE(syncClock());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[1].originate(), server.requests()[0].originate());
}

TEST_F(Sync, TheClockGetsTheServersUtcSecondWhateverTheLocalZone)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024Late), r); });
    serverList("127.0.0.1");
    for (const char* tz : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York"}) {
        PinnedTimeZone zone(tz);
        EXPECT_TRUE(syncClock()) << tz;
    }
    EXPECT_EQ(clock.times(), std::vector(4, MidnightJan2024));
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Sync, SetPcClockTurnsLocalTimeBackIntoUtc)
{
    // The offset in force at the moment of the call is used, whatever the date being
    // set. Each zone keeps one offset all year, so the day the test runs cannot matter:
    // one hour east of Greenwich without daylight saving, and one hour east with
    // daylight saving in force all year round (two hours).
    const struct {
        const char* zone;
        int utcHour; // for 13:00 local
    } cases[] = {
        {"XST-1", 12},
        {"XST-1XDT,0/0,J365/25", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        PinnedTimeZone zone(c.zone);
        const auto before = clock.times().size();
        EXPECT_TRUE(sync->SetPcClock(platform::EncodeDate(2024, 1, 1) + platform::EncodeTime(13, 0, 0, 0)));
        // The milliseconds are dropped, not rounded into the second.
        EXPECT_TRUE(sync->SetPcClock(platform::EncodeDate(2024, 7, 1) + platform::EncodeTime(13, 0, 0, 999)));
        ASSERT_EQ(clock.times().size(), before + 2);
        EXPECT_EQ(clock.times()[before], (platform::SystemTime{2024, 1, 1, c.utcHour, 0, 0}));
        EXPECT_EQ(clock.times()[before + 1], (platform::SystemTime{2024, 7, 1, c.utcHour, 0, 0}));
    }
}

TEST_F(Sync, ARefusedTimeStillCountsAsASynchronization)
{
    clock.refuse();
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1");
    EXPECT_TRUE(syncClock());
    EXPECT_EQ(clock.times().size(), 1u);
    EXPECT_FALSE(sync->SetPcClock(45292.0));
}

TEST_F(Sync, OnlyASynchronizationTheUserAskedForMayBringUpAPasswordDialog)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1");
    EXPECT_TRUE(syncClock()); // the tick's
    EXPECT_TRUE(syncClock(SyncRequest::ByUser));
    EXPECT_TRUE(syncClock(SyncRequest::Automatic));
    EXPECT_EQ(clock.authorisations(),
              (std::vector{platform::Authorisation::NoPrompt, platform::Authorisation::MayPrompt,
                           platform::Authorisation::NoPrompt}));
    EXPECT_EQ(clock.times(), std::vector(3, MidnightJan2024));
}

TEST_F(Sync, AReplyInTheSecondAttemptEndsTheAttempts)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int n) {
        if (n == 2)
            s.send(s.ReplyTo(r, Jan2024), r);
    });
    serverList("127.0.0.1");
    EXPECT_TRUE(syncClock());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});
}

// Each bad datagram comes at once; the proper reply follows it 150 ms later. The bad one
// carries a time of 2030, so taking it would show in the clock set.
TEST_F(Sync, DatagramsThatAreNotTheReplyAreDroppedAndTheWaitGoesOn)
{
    const struct {
        const char* what;
        void (*bad)(ScriptedTimeServer&, const Request&);
    } cases[] = {
        {"47 bytes", [](ScriptedTimeServer& s, const Request& r) { s.send(s.ReplyTo(r, Jun2030).left(47), r); }},
        {"252 bytes",
         [](ScriptedTimeServer& s, const Request& r) { s.send(s.ReplyTo(r, Jun2030) + QByteArray(204, 'x'), r); }},
        {"from another port",
         [](ScriptedTimeServer& s, const Request& r) {
             s.sendFrom(QHostAddress(QStringLiteral("127.0.0.1")), 0, s.ReplyTo(r, Jun2030), r);
         }},
        {"from another address",
         [](ScriptedTimeServer& s, const Request& r) {
             s.sendFrom(QHostAddress(QStringLiteral("127.0.0.2")), s.port(), s.ReplyTo(r, Jun2030), r);
         }},
        {"mode 3",
         [](ScriptedTimeServer& s, const Request& r) {
             QByteArray d = s.ReplyTo(r, Jun2030);
             d[0] = 0x1B;
             s.send(d, r);
         }},
        {"leap 3",
         [](ScriptedTimeServer& s, const Request& r) {
             QByteArray d = s.ReplyTo(r, Jun2030);
             d[0] = char(0xDC);
             s.send(d, r);
         }},
        {"stratum 0 with a zero transmit time (kiss-o'-death)",
         [](ScriptedTimeServer& s, const Request& r) {
             QByteArray d = s.ReplyTo(r, 0);
             d[1] = 0;
             d.replace(12, 4, "RATE");
             s.send(d, r);
         }},
        {"another originate",
         [](ScriptedTimeServer& s, const Request& r) {
             QByteArray d = s.ReplyTo(r, Jun2030);
             d[30] = char(d[30] ^ 0x40);
             s.send(d, r);
         }},
        {"zero transmit time", [](ScriptedTimeServer& s, const Request& r) { s.send(s.ReplyTo(r, 0), r); }},
    };
    for (const auto& c : cases) {
        ScriptedTimeServer server;
        server.setScript([&c](ScriptedTimeServer& s, const Request& r, int) {
            c.bad(s, r);
            QTimer::singleShot(150, [&s, r] { s.send(s.ReplyTo(r, Jan2024), r); });
        });
        serverList("127.0.0.1");
        const auto before = clock.times().size();
        EXPECT_TRUE(syncClock()) << c.what;
        EXPECT_EQ(server.requests().size(), 1u) << c.what << ": the wait ended early";
        ASSERT_EQ(clock.times().size(), before + 1) << c.what;
        EXPECT_EQ(clock.times().back(), MidnightJan2024) << c.what;
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Sync, ReplyOf251BytesIsTakenWithItsFirst48)
{
    ScriptedTimeServer server;
    server.setScript(
        [](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024) + QByteArray(203, 'x'), r); });
    serverList("127.0.0.1");
    EXPECT_TRUE(syncClock());
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});
}

TEST_F(Sync, FiveLinesAndNoAnswerAskLines1_1_5_2)
{
    // One silent server per line, all on the same port, each on its own loopback address.
    ScriptedTimeServer first;
    std::vector<std::unique_ptr<ScriptedTimeServer>> servers;
    std::vector<int> asked;
    QByteArray list;
    for (int line = 1; line <= 5; ++line) {
        const QString address = QStringLiteral("127.0.0.%1").arg(line);
        list += address.toLatin1() + "\r\n";
        if (line > 1)
            servers.push_back(std::make_unique<ScriptedTimeServer>(QHostAddress(address), first.port()));
        ScriptedTimeServer& s = line == 1 ? first : *servers.back();
        s.setScript([&asked, line](ScriptedTimeServer&, const Request&, int) { asked.push_back(line); });
    }
    serverList(list);

    EXPECT_FALSE(syncClock());
    EXPECT_EQ(asked, (std::vector{1, 1, 5, 2}));
    EXPECT_EQ(ServerDraw().state(), 870078620u);
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, WithoutAServerListNothingIsSentOrAwaited)
{
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(syncClock());
    EXPECT_LT(took.elapsed(), 1500); // four attempts that waited would take 8 s
    EXPECT_EQ(ServerDraw().state(), 0u); // no draw without a file
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, AnEmptyLineDrawnSendsNothingAndCountsAsAnAttempt)
{
    ScriptedTimeServer server;
    std::vector<std::uint32_t> statesAsked;
    server.setScript([&](ScriptedTimeServer& s, const Request& r, int) {
        statesAsked.push_back(ServerDraw().state());
        s.send(s.ReplyTo(r, Jan2024), r);
    });
    // Draws 1 and 2 give the empty first line, draw 3 the second.
    serverList("\r\n127.0.0.1\r\n");
    QElapsedTimer took;
    took.start();
    EXPECT_TRUE(syncClock());
    EXPECT_LT(took.elapsed(), 1500); // the empty attempts did not wait
    EXPECT_EQ(statesAsked, std::vector{3698175007u});
}

TEST_F(Sync, LinesEndingInLineFeedsAloneAreSeparateServers)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1\n127.0.0.9\n127.0.0.8\n");
    EXPECT_TRUE(syncClock());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Sync, AServerThatCannotBeResolvedEndsTheSynchronizationWithTheSocketError)
{
    const struct {
        const char* list;
        const char* error;
    } cases[] = {
        {"no.such.host.invalid", "no.such.host.invalid"},
        {"   ", "No host address"},
        {"\t", "No host address"},
    };
    for (const auto& c : cases) {
        ServerDraw() = LineDraw{};
        serverList(c.list);
        try {
            syncClock();
            ADD_FAILURE() << c.list << ": no error";
        } catch (const platform::SocketError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(ServerDraw().state(), 1u) << c.list << ": no further attempt";
    }
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, AFolderNamedLikeTheServerListIsNoListAndEndsQuietlyWithoutADraw)
{
    ServerDraw() = LineDraw{};
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("timeservers.txt")));
    EXPECT_FALSE(syncClock());
    EXPECT_EQ(ServerDraw().state(), 0u);
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, AServerListThatCannotBeReadEndsTheSynchronizationWithAnInOutError)
{
    // A file whose reads fail whoever reads it: the start of the process's own memory.
    ServerDraw() = LineDraw{};
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), folder.file(QStringLiteral("timeservers.txt"))));
    try {
        syncClock();
        ADD_FAILURE() << "no error";
    } catch (const platform::InOutError& e) {
        EXPECT_EQ(e.code(), EIO) << e.what();
    }
    EXPECT_EQ(ServerDraw().state(), 0u);
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, AServerListInTheUsersSettingsFolderIsReadInPlaceOfTheProgramsOwn)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    // The program's own list names a server that cannot be found; the user's names ours.
    serverList("no.such.host.invalid\r\n");
    ASSERT_TRUE(QDir().mkpath(folder.userPath()));
    QFile own(folder.userFile(QStringLiteral("timeservers.txt")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("127.0.0.1\r\n");
    own.close();

    EXPECT_TRUE(syncClock());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});

    // Without it, the program's own list is read again.
    ASSERT_TRUE(own.remove());
    EXPECT_EQ(TimeServersFileName(), folder.file(QStringLiteral("timeservers.txt")));
}

TEST_F(Sync, ASynchronizationAskedForWhileOneRunsJoinsIt)
{
    ScriptedTimeServer server;
    // The first request goes unanswered; while its attempt waits, a second
    // synchronization is asked for. It joins the running one, whose second attempt gets
    // the reply: the clock is set once.
    server.setScript([](ScriptedTimeServer& s, const Request& r, int n) {
        if (n == 2)
            s.send(s.ReplyTo(r, Jan2024), r);
    });
    serverList("127.0.0.1");
    bool runningThen = false;
    QTimer::singleShot(200, [&] {
        runningThen = sync->Running();
        sync->SyncClock(SyncRequest::ByUser); // joins the one that runs
    });
    EXPECT_TRUE(syncClock());
    EXPECT_TRUE(runningThen);
    EXPECT_FALSE(sync->Running());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(clock.times(), std::vector(1, MidnightJan2024));
}

TEST_F(Sync, ALateReplyToAnAbandonedRequestIsNotTaken)
{
    ScriptedTimeServer server;
    std::vector<Request> seen;
    // The first request is answered only after the second has been sent; its reply no
    // longer matches, and the second's reply is the one taken.
    server.setScript([&seen](ScriptedTimeServer& s, const Request& r, int n) {
        seen.push_back(r);
        if (n == 2) {
            s.send(s.ReplyTo(seen[0], Jun2030), r);
            QTimer::singleShot(100, [&s, r] { s.send(s.ReplyTo(r, Jan2024), r); });
        }
    });
    serverList("127.0.0.1");
    EXPECT_TRUE(syncClock());
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});
}

} // namespace

namespace {
TEST(ClockSetter, WithoutTheTimeServiceInstalledEveryTimeIsRefused)
{
    platform::setClockSetter(nullptr);
    for (auto authorisation : {platform::Authorisation::NoPrompt, platform::Authorisation::MayPrompt})
        EXPECT_FALSE(platform::clockSetter().setSystemTime({2024, 1, 1, 0, 0, 0}, authorisation));
}
} // namespace

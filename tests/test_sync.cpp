// The synchronization against a scripted time server on loopback, without a window: the
// request on the wire, the attempts and their timing, which datagrams count as the reply,
// the time handed to the clock setter, and what the user is told when it is refused.
#include "Sntp.h"
#include "TimeServers.h"
#include "TimeSync.h"
#include "fakes/EventsUntil.h"
#include "fakes/PinnedTimeZone.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingClockSetter.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/ScriptedTimeServer.h"
#include "platform/Errors.h"
#include "platform/WSocket.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>

namespace {

using Request = ScriptedTimeServer::Request;
using platform::SetTimeOutcome;

constexpr std::uint64_t Jan2024 = 0xE93C7F0080000000ull;      // 2024-01-01 00:00:00.500 UTC
constexpr std::uint64_t Jan2024Late = 0xE93C7F00C0000000ull;  // 2024-01-01 00:00:00.750 UTC
constexpr std::uint64_t Jun2030 = 0xF0E0D0C000000000ull;      // a time no test expects
const platform::SystemTime MidnightJan2024{2024, 1, 1, 0, 0, 0};

// Four silent attempts of two seconds, with room for a loaded machine.
constexpr int WholeSyncMs = 4 * TTimeSync::AttemptMs + 10000;

// A timer of the face's kind, beating every 100 ms: the longest gap between its beats
// shows whether the event loop was held.
class Heartbeat {
public:
    Heartbeat()
    {
        since_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = since_.elapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(100);
    }
    qint64 longestGapMs() const { return std::max(longest_, since_.elapsed() - last_); }

private:
    QElapsedTimer since_;
    QTimer timer_;
    qint64 last_ = 0, longest_ = 0;
};

// Where names are looked up in the test's own files and asked of the test's own name
// server: a network and mount namespace of the test's, in which /etc/hosts,
// /etc/nsswitch.conf and /etc/resolv.conf are the test's. The hosts file names a server
// of each family and one of both; every other name goes to the name server 127.0.0.53,
// which the test itself holds (NameServer below) and which waits 30 s for an answer.
constexpr const char* NamespaceMark = "BRINLOW_TEST_OWN_NAME_SERVER";
const QHostAddress NameServerAddress(QStringLiteral("127.0.0.53"));
constexpr int NameServerWaitS = 30; // far longer than a whole synchronization may take

// Whether the root is a mount point this process sees (it is not in a chroot of a folder).
bool RootIsAMountPoint()
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray& line : mounts.readAll().split('\n'))
        if (line.split(' ').value(4) == "/")
            return true;
    return false;
}

// Whether this test runs in such a namespace. Outside it (as the test runner starts it),
// this runs the same test again inside one, checks that it ran and passed there, and
// returns false: the test's body is for inside.
bool InNamespaceWithOwnNameServer()
{
    if (qEnvironmentVariableIsSet(NamespaceMark))
        return true;
    const QStringList systemFolders{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                                    QStringLiteral("/bin")};
    const auto tool = [&](const char* name) {
        QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(QLatin1String(name), systemFolders);
        return path;
    };
    const QString unshare = tool("unshare"), mount = tool("mount"), umount = tool("umount"), ip = tool("ip");
    if (unshare.isEmpty() || mount.isEmpty() || umount.isEmpty() || ip.isEmpty()) {
        ADD_FAILURE() << "unshare, mount, umount and ip are needed (util-linux, mount, iproute2)";
        return false;
    }
    QTemporaryDir etc;
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile f(etc.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("hosts", "127.0.0.1 localhost\n"
                   "127.0.0.1 v4only.test both.test\n"
                   "::1 v6only.test both.test\n");
    write("nsswitch.conf", "hosts: files dns\n");
    write("resolv.conf", "nameserver " + NameServerAddress.toString().toLatin1() + "\noptions timeout:" +
                             QByteArray::number(NameServerWaitS) + " attempts:1\n");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()));
    // The binds are undone before the namespace ends, for the case below where it is not private.
    const QString script = QStringLiteral(
        "trap 'for f in hosts nsswitch.conf resolv.conf; do \"$6\" \"/etc/$f\" 2>/dev/null; done' EXIT; "
        "for f in hosts nsswitch.conf resolv.conf; do \"$1\" --bind \"$3/$f\" \"/etc/$f\" || exit 1; done; "
        "\"$2\" link set lo up || exit 1; \"$4\" --gtest_filter=\"$5\"");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(NamespaceMark), etc.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A mount namespace of unshare's is private: nothing mounted in it shows outside. In a
    // chroot whose root is no mount point of its own (a fresh machine's build root), the
    // root's propagation cannot be changed: the namespace keeps what it inherits there.
    QStringList options{QStringLiteral("--net"), QStringLiteral("--mount")};
    if (!RootIsAMountPoint())
        options << QStringLiteral("--propagation") << QStringLiteral("unchanged");
    child.start(unshare, options + QStringList{QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                               script, QStringLiteral("sh"), mount, ip, etc.path(),
                                               QCoreApplication::applicationFilePath(), filter, umount});
    const bool ended = child.waitForFinished(100000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(ended) << "the test in the namespace did not end\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << "it did not run\n" << output.toStdString();
    return false;
}

// The name server of the namespace: it keeps every query and answers none until told to;
// then it answers each, those kept and those to come, that the name does not exist.
class NameServer {
public:
    NameServer()
    {
        if (!socket_.bind(NameServerAddress, 53))
            throw std::runtime_error("cannot bind the name server: " + socket_.errorString().toStdString());
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { receive(); });
    }
    int queries() const { return int(queries_.size()); }
    void answerFromNowOn()
    {
        answering_ = true;
        for (const auto& q : queries_)
            answer(q);
    }

private:
    struct Query {
        QByteArray bytes;
        QHostAddress from;
        quint16 port;
    };
    void receive()
    {
        while (socket_.hasPendingDatagrams()) {
            Query q;
            q.bytes.resize(int(std::max<qint64>(socket_.pendingDatagramSize(), 0)));
            socket_.readDatagram(q.bytes.data(), q.bytes.size(), &q.from, &q.port);
            queries_.push_back(q);
            if (answering_)
                answer(q);
        }
    }
    // The query itself with its header turned into a reply: the question as asked, no
    // answers, "no such name".
    void answer(const Query& q)
    {
        if (q.bytes.size() < 12)
            return;
        QByteArray reply = q.bytes;
        reply[2] = char(reply[2] | 0x80); // a response
        reply[3] = char(0x83);            // recursion available, NXDOMAIN
        socket_.writeDatagram(reply, q.from, q.port);
    }

    QUdpSocket socket_;
    std::vector<Query> queries_;
    bool answering_ = false;
};

// How often the event loop wakes while it runs for `ms` with nothing of the test's to do.
int WakeUpsIn(int ms)
{
    int wakeUps = 0;
    QEventLoop loop;
    const auto counting = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                           [&] { ++wakeUps; });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counting);
    return wakeUps;
}

class Sync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServerDraw() = LineDraw{};
        sync.OnSyncDone = [this](bool replied) { done.push_back(replied); };
    }

    void serverList(const QByteArray& bytes) { folder.write(QStringLiteral("timeservers.txt"), bytes); }

    // Starts a synchronization, which must return at once, and runs the event loop until
    // it has ended and the time service has answered. nullopt: it ended without a
    // result (an error).
    std::optional<bool> synchronize(SyncRequest request = SyncRequest::Automatic)
    {
        const auto before = done.size();
        const auto errorsBefore = errors.texts.size();
        QElapsedTimer took;
        took.start();
        sync.SyncClock(request);
        EXPECT_LT(took.elapsed(), 500) << "SyncClock waited";
        EXPECT_TRUE(EventsUntil([&] { return !sync.Running(); }, WholeSyncMs)) << "never ended";
        EXPECT_TRUE(EventsUntil([&] { return clock.answered() == int(clock.times().size()); }));
        QCoreApplication::processEvents(); // a report of the answer
        EXPECT_LE(done.size(), before + 1);
        if (done.size() == before) {
            EXPECT_GT(errors.texts.size(), errorsBefore) << "ended without a result or an error";
            return std::nullopt;
        }
        return done.back();
    }

    ProgramFolder folder;
    RecordingErrorReport errors;
    RecordingClockSetter clock;
    TTimeSync sync;
    std::vector<bool> done;
};

TEST_F(Sync, SendsTheClientRequestAndSetsTheClockToTheRepliesSecondInUtc)
{
    PinnedTimeZone zone("Europe/Berlin");
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1\r\n");

    EXPECT_EQ(synchronize(), true);
    ASSERT_EQ(server.requests().size(), 1u);
    const QByteArray request = server.requests()[0].bytes;
    ASSERT_EQ(request.size(), 48);
    EXPECT_EQ(request.left(40), QByteArray(1, '\x1B') + QByteArray(39, '\0'));
    EXPECT_NE(server.requests()[0].originate(), 0u);
    EXPECT_NE(server.requests()[0].port, 0);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});

    // Each request carries its own value.
    EXPECT_EQ(synchronize(), true);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[1].originate(), server.requests()[0].originate());
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Sync, TheClockGetsTheServersUtcSecondWhateverTheLocalZone)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024Late), r); });
    serverList("127.0.0.1");
    for (const char* tz : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/New_York"}) {
        PinnedTimeZone zone(tz);
        EXPECT_EQ(synchronize(), true) << tz;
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
        sync.SetPcClock(platform::EncodeDate(2024, 1, 1) + platform::EncodeTime(13, 0, 0, 0), SyncRequest::Automatic);
        // The milliseconds are dropped, not rounded into the second.
        sync.SetPcClock(platform::EncodeDate(2024, 7, 1) + platform::EncodeTime(13, 0, 0, 999), SyncRequest::Automatic);
        ASSERT_EQ(clock.times().size(), before + 2);
        EXPECT_EQ(clock.times()[before], (platform::SystemTime{2024, 1, 1, c.utcHour, 0, 0}));
        EXPECT_EQ(clock.times()[before + 1], (platform::SystemTime{2024, 7, 1, c.utcHour, 0, 0}));
    }
}

TEST_F(Sync, OnlyASynchronizationTheUserAskedForMayBringUpAPasswordDialog)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1");
    EXPECT_EQ(synchronize(SyncRequest::Automatic), true);
    EXPECT_EQ(synchronize(SyncRequest::ByUser), true);
    EXPECT_EQ(synchronize(SyncRequest::Automatic), true);
    EXPECT_EQ(clock.authorisations(),
              (std::vector{platform::Authorisation::NoPrompt, platform::Authorisation::MayPrompt,
                           platform::Authorisation::NoPrompt}));
    EXPECT_EQ(clock.times(), std::vector(3, MidnightJan2024));
}

// A refusal is a synchronization all the same (a server answered). Only the user hears of
// it, and only where there is something to tell: a time that was set, or a password
// dialog the user dismissed, goes without a word.
TEST_F(Sync, ARefusalOfATimeTheUserAskedForIsToldInWordsTheAutomaticOneStaysQuiet)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1");
    const struct {
        SetTimeOutcome outcome;
        const char* told; // a phrase of the one report; nullptr: nothing is shown
    } cases[] = {
        {SetTimeOutcome::Set, nullptr},
        {SetTimeOutcome::Cancelled, nullptr},
        {SetTimeOutcome::NetworkTime, "keeps its own time"},
        {SetTimeOutcome::NotAllowed, "not allowed"},
        {SetTimeOutcome::NoService, "no time service"},
        {SetTimeOutcome::Failed, "as the test says"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        clock.answerWith(c.outcome);
        errors.texts.clear();
        EXPECT_EQ(synchronize(SyncRequest::Automatic), true);
        EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(synchronize(SyncRequest::ByUser), true);
        if (!c.told) {
            EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(errors.texts.size(), 1);
            EXPECT_TRUE(errors.texts[0].contains(QLatin1String(c.told))) << errors.texts[0].toStdString();
        }
    }
}

TEST_F(Sync, WhileNetworkTimeIsOnTheAutomaticSynchronizationAsksNoServer)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1");
    clock.networkTimeOn(true);
    clock.answerWith(SetTimeOutcome::NetworkTime);

    // Done, with nothing to try again sooner.
    EXPECT_EQ(synchronize(SyncRequest::Automatic), true);
    EXPECT_EQ(clock.networkTimeQuestions(), 1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(clock.times().empty());
    EXPECT_EQ(ServerDraw().state(), 0u); // not even a draw
    EXPECT_TRUE(errors.texts.isEmpty());

    // The user who asks hears from the system why not.
    EXPECT_EQ(synchronize(SyncRequest::ByUser), true);
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].contains(QLatin1String("network time is on")));

    // With network time off again, the automatic synchronization asks the servers.
    clock.networkTimeOn(false);
    clock.answerWith(SetTimeOutcome::Set);
    EXPECT_EQ(synchronize(SyncRequest::Automatic), true);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(clock.times().size(), 2u);
}

TEST_F(Sync, ARequestWhileOneRunsJoinsItAndTheUsersMakesItInteractive)
{
    ScriptedTimeServer server;
    // The first request goes unanswered; the second attempt gets the reply.
    server.setScript([](ScriptedTimeServer& s, const Request& r, int n) {
        if (n == 2)
            s.send(s.ReplyTo(r, Jan2024), r);
    });
    serverList("127.0.0.1");
    clock.answerWith(SetTimeOutcome::NotAllowed);
    sync.SyncClock(SyncRequest::Automatic);
    ASSERT_TRUE(EventsUntil([&] { return server.requests().size() == 1; }));
    sync.SyncClock(SyncRequest::Automatic);
    sync.SyncClock(SyncRequest::ByUser);
    EXPECT_EQ(synchronize(SyncRequest::Automatic), true); // joins too, then waits for the end
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(done, std::vector{true}); // one synchronization
    EXPECT_EQ(clock.authorisations(), std::vector{platform::Authorisation::MayPrompt});
    EXPECT_EQ(errors.texts.size(), 1); // the user's refusal is told
}

TEST_F(Sync, TheUsersRequestWhileNetworkTimeIsAskedForGoesToTheServers)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1");
    clock.networkTimeOn(true);
    sync.SyncClock(SyncRequest::Automatic); // the question is on its way
    EXPECT_EQ(synchronize(SyncRequest::ByUser), true);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(clock.authorisations(), std::vector{platform::Authorisation::MayPrompt});
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(Sync, AttemptsWaitTwoSecondsEachWithoutHoldingTheEventLoop)
{
    ScriptedTimeServer server;
    std::vector<qint64> askedAt;
    QElapsedTimer since;
    since.start();
    server.setScript([&](ScriptedTimeServer&, const Request&, int) { askedAt.push_back(since.elapsed()); });
    serverList("127.0.0.1");
    // A timer of the face's kind keeps firing while the synchronization runs.
    const Heartbeat beat;
    EXPECT_EQ(synchronize(), false);
    const qint64 took = since.elapsed();
    ASSERT_EQ(askedAt.size(), 4u);
    // Seen where the server takes each request in, which a busy machine may delay a little.
    for (size_t i = 1; i < askedAt.size(); ++i)
        EXPECT_GE(askedAt[i] - askedAt[i - 1], TTimeSync::AttemptMs - 100) << i;
    EXPECT_GE(took, 4 * TTimeSync::AttemptMs - 50);
    EXPECT_LT(beat.longestGapMs(), 1000) << "the event loop was held";
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, AReplyInTheSecondAttemptEndsTheAttempts)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int n) {
        if (n == 2)
            s.send(s.ReplyTo(r, Jan2024), r);
    });
    serverList("127.0.0.1");
    EXPECT_EQ(synchronize(), true);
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
        EXPECT_EQ(synchronize(), true) << c.what;
        EXPECT_EQ(server.requests().size(), 1u) << c.what << ": the wait ended early";
        ASSERT_EQ(clock.times().size(), before + 1) << c.what;
        EXPECT_EQ(clock.times().back(), MidnightJan2024) << c.what;
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
}

// Over IPv6 the sender is checked as over IPv4: the server's address and its port.
TEST_F(Sync, OverIPv6ADatagramFromAnotherPortIsNotTheReply)
{
    const QHostAddress loopback(QHostAddress::LocalHostIPv6);
    ScriptedTimeServer server(loopback);
    server.setScript([&](ScriptedTimeServer& s, const Request& r, int) {
        s.sendFrom(loopback, 0, s.ReplyTo(r, Jun2030), r);
        QTimer::singleShot(150, [&s, r] { s.send(s.ReplyTo(r, Jan2024), r); });
    });
    serverList("::1");
    EXPECT_EQ(synchronize(), true);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});
}

TEST_F(Sync, ReplyOf251BytesIsTakenWithItsFirst48)
{
    ScriptedTimeServer server;
    server.setScript(
        [](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024) + QByteArray(203, 'x'), r); });
    serverList("127.0.0.1");
    EXPECT_EQ(synchronize(), true);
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

    EXPECT_EQ(synchronize(), false);
    EXPECT_EQ(asked, (std::vector{1, 1, 5, 2}));
    EXPECT_EQ(ServerDraw().state(), 870078620u);
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(Sync, WithoutAServerListNothingIsSentOrAwaited)
{
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(synchronize(), false);
    EXPECT_LT(took.elapsed(), 1500); // four attempts that waited would take 8 s
    EXPECT_EQ(ServerDraw().state(), 0u); // no draw without a file
    EXPECT_TRUE(clock.times().empty());
    EXPECT_TRUE(errors.texts.isEmpty());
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
    EXPECT_EQ(synchronize(), true);
    EXPECT_LT(took.elapsed(), 1500); // the empty attempts did not wait
    EXPECT_EQ(statesAsked, std::vector{3698175007u});
}

TEST_F(Sync, LinesEndingInLineFeedsAloneAreSeparateServers)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    serverList("127.0.0.1\n127.0.0.9\n127.0.0.8\n");
    EXPECT_EQ(synchronize(), true);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Sync, AServerGivenAsAnIPv6AddressIsAskedOverIPv6)
{
    ScriptedTimeServer server(QHostAddress(QHostAddress::LocalHostIPv6));
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    for (const char* line : {"::1", " ::1\t", "0:0:0:0:0:0:0:1"}) {
        serverList(line);
        EXPECT_EQ(synchronize(), true) << line;
    }
    ASSERT_EQ(server.requests().size(), 3u);
    for (const Request& r : server.requests())
        EXPECT_EQ(r.from, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(clock.times(), std::vector(3, MidnightJan2024));
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
}

// A name is asked in both families, and whichever has the server is heard: a name with
// only an A or only an AAAA record, and one with both whose server listens on one of them.
TEST_F(Sync, AServerGivenByNameIsAskedOverTheFamilyThatAnswers)
{
    if (!InNamespaceWithOwnNameServer())
        return;
    const struct {
        const char* line;
        const char* server;
    } cases[] = {
        {"v4only.test", "127.0.0.1"}, {"v6only.test", "::1"}, {"both.test", "127.0.0.1"},
        {"both.test", "::1"},         {" localhost\t", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + std::string(" at ") + c.server);
        ScriptedTimeServer server{QHostAddress(QLatin1String(c.server))};
        server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
        serverList(c.line);
        const auto before = clock.times().size();
        EXPECT_EQ(synchronize(), true);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].from, QHostAddress(QLatin1String(c.server)));
        EXPECT_EQ(clock.times().size(), before + 1);
    }
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
}

// A name server that never answers: each attempt's two seconds cover its lookup, so the
// synchronization makes its four attempts and ends as one that got no reply, long before
// the resolver itself would give up, and the event loop runs all the while.
TEST_F(Sync, AResolverThatNeverAnswersCostsEachAttemptItsTwoSecondsAndNoMore)
{
    if (!InNamespaceWithOwnNameServer())
        return;
    NameServer names;
    serverList("time.example\r\n");
    QElapsedTimer since;
    since.start();
    const Heartbeat beat;
    EXPECT_EQ(synchronize(), false); // within WholeSyncMs, far less than the resolver's wait
    EXPECT_GE(since.elapsed(), 4 * TTimeSync::AttemptMs - 50);
    EXPECT_GE(names.queries(), 4) << "the lookups did not reach the name server";
    EXPECT_EQ(ServerDraw().state(), 870078620u) << "not four attempts";
    EXPECT_LT(beat.longestGapMs(), 1000) << "the event loop was held";
    EXPECT_TRUE(clock.times().empty());
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();
}

// The socket layer on its own: a lookup abandoned by Close is heard of no more, whether
// it was a name given to the resolver, an address written out or a request that fails
// at once (both answered through the event loop), and the socket connects afresh
// afterwards; a socket that goes while looking up takes nothing with it (below). The
// abandoned ones are each told apart from the last: another address, or an error.
TEST(TimeServerSocket, ALookupAbandonedByCloseOrByTheSocketGoingIsHeardOfNoMore)
{
    int connected = 0, failed = 0;
    WSocket socket;
    socket.OnConnected = [&] { ++connected; };
    socket.OnError = [&](const QString&) { ++failed; };
    socket.SetProto(QStringLiteral("udp"));
    socket.SetPort(QStringLiteral("123"));
    for (const char* name : {"localhost", "127.0.0.2", ""}) {
        socket.SetAddr(QLatin1String(name));
        socket.Connect();
        socket.Close();
    }
    socket.SetAddr(QStringLiteral("localhost"));
    socket.Connect();
    // localhost: 127.0.0.1, and ::1 where the hosts file names it too (as Debian's does).
    const WSocket::Address v4 = WSocket::Address::IPv4(0x7F000001u);
    std::array<std::uint8_t, 16> loopback6{};
    loopback6[15] = 1;
    const WSocket::Address v6 = WSocket::Address::IPv6(loopback6);
    // Until the last lookup has been answered: an answer of an abandoned one heard
    // meanwhile shows as an error or as another address.
    EXPECT_TRUE(EventsUntil([&] { return failed > 0 || socket.IsPeer(v4); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(failed, 0);
    const std::vector<WSocket::Address> peers = socket.PeerAddresses();
    EXPECT_TRUE(peers == std::vector{v4} || peers == (std::vector{v4, v6}) || peers == (std::vector{v6, v4}))
        << peers.size() << " addresses" << (peers.empty() ? std::string() : ", the first " + peers.front().toString().toStdString());
    EXPECT_EQ(socket.PeerPort(), 123);
}

// A lookup in progress costs the event loop nothing until it ends, and its end wakes it.
// Sockets that go while their lookups are still with the resolver leave them to end on
// their own: the library goes on writing into them and announces their end later, which
// must find them still there (the sanitizers watch that).
TEST(TimeServerSocket, ALookupWakesTheEventLoopOnlyWhenItEndsAndOutlivesASocketThatWent)
{
    if (!InNamespaceWithOwnNameServer())
        return;
    NameServer names;
    const auto socketFor = [](const QString& name) {
        auto socket = std::make_unique<WSocket>();
        socket->SetProto(QStringLiteral("udp"));
        socket->SetPort(QStringLiteral("123"));
        socket->SetAddr(name);
        return socket;
    };
    std::optional<QString> error;
    auto asking = socketFor(QStringLiteral("time.example"));
    asking->OnConnected = [] { ADD_FAILURE() << "a name that does not exist was found"; };
    asking->OnError = [&](const QString& e) { error = e; };
    asking->Connect();
    ASSERT_TRUE(EventsUntil([&] { return names.queries() > 0; }));

    // A poll every 10 ms would wake it a hundred times a second.
    EXPECT_LT(WakeUpsIn(1000), 20);
    EXPECT_FALSE(error.has_value());

    for (int i = 0; i < 10; ++i) {
        const int before = names.queries();
        auto going = socketFor(QStringLiteral("going%1.example").arg(i));
        going->Connect();
        ASSERT_TRUE(EventsUntil([&] { return names.queries() > before; })) << i;
    }

    names.answerFromNowOn();
    ASSERT_TRUE(EventsUntil([&] { return error.has_value(); }));
    EXPECT_TRUE(error->contains(QLatin1String("time.example"))) << error->toStdString();
    // The abandoned lookups end with the same answers; give their announcements time to
    // come while the socket that asked connects afresh.
    asking->Close();
    asking->SetAddr(QStringLiteral("127.0.0.1"));
    bool connected = false;
    asking->OnConnected = [&] { connected = true; };
    asking->Connect();
    EXPECT_TRUE(EventsUntil([&] { return connected; }));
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
        errors.texts.clear();
        EXPECT_EQ(synchronize(), std::nullopt) << c.list;
        ASSERT_EQ(errors.texts.size(), 1) << c.list;
        EXPECT_TRUE(errors.texts[0].contains(QLatin1String(c.error))) << errors.texts[0].toStdString();
        EXPECT_EQ(ServerDraw().state(), 1u) << c.list << ": no further attempt";
    }
    EXPECT_TRUE(clock.times().empty());
    EXPECT_TRUE(done.empty());
}

TEST_F(Sync, AFolderNamedLikeTheServerListIsNoListAndEndsQuietlyWithoutADraw)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("timeservers.txt")));
    EXPECT_EQ(synchronize(), false);
    EXPECT_EQ(ServerDraw().state(), 0u);
    EXPECT_TRUE(clock.times().empty());
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Sync, AServerListThatCannotBeReadEndsTheSynchronizationWithAnInOutError)
{
    // A file whose reads fail whoever reads it: the start of the process's own memory.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), folder.file(QStringLiteral("timeservers.txt"))));
    EXPECT_EQ(synchronize(), std::nullopt);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QString::fromLocal8Bit(platform::InOutError(EIO, folder.file(QStringLiteral("timeservers.txt")).toStdString()).what()));
    EXPECT_EQ(ServerDraw().state(), 0u);
    EXPECT_TRUE(clock.times().empty());
    // The next synchronization starts afresh.
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("timeservers.txt"))));
    EXPECT_EQ(synchronize(), false);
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

    EXPECT_EQ(synchronize(), true);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});

    // Without it, the program's own list is read again.
    ASSERT_TRUE(own.remove());
    EXPECT_EQ(TimeServersFileName(), folder.file(QStringLiteral("timeservers.txt")));
}

TEST_F(Sync, TheAdministratorsListIsReadWhereTheProgramsFolderHasNone)
{
    // As the package installs it: no list beside the program, the administrator's in
    // /etc/brinlow/, edited to name the office's server (ours).
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    QFile system(folder.systemFile(QStringLiteral("timeservers.txt")));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("127.0.0.1\n");
    system.close();

    EXPECT_EQ(synchronize(), true);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});
}

TEST(ServerListInForce, IsTheUsersThenTheOneBesideTheProgramThenTheAdministrators)
{
    enum Where { User = 1, Beside = 2, System = 4 };
    const struct {
        int lists; // which of the three exist
        Where read;
    } cases[] = {
        {User | Beside | System, User}, {User | System, User},   {User, User},
        {Beside | System, Beside},      {Beside, Beside},        {System, System},
        {0, Beside}, // no list: the name beside the program, which does not exist
    };
    for (const auto& c : cases) {
        ProgramFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.userPath()));
        const QString name = QStringLiteral("timeservers.txt");
        const QString user = folder.userFile(name), beside = folder.file(name), system = folder.systemFile(name);
        for (const auto& [where, path] : {std::pair{User, user}, {Beside, beside}, {System, system}}) {
            if (c.lists & where) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
        }
        const QString expected = c.read == User ? user : c.read == Beside ? beside : system;
        EXPECT_EQ(TimeServersFileName(), expected) << "lists " << c.lists;
    }
}

TEST_F(Sync, ALateReplyToAnEarlierAttemptIsNotTaken)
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
    EXPECT_EQ(synchronize(), true);
    EXPECT_EQ(clock.times(), std::vector{MidnightJan2024});
}

TEST(ClockSetter, WithoutTheTimeServiceInstalledEveryRequestIsAnsweredLaterWithNoService)
{
    platform::setClockSetter(nullptr);
    for (auto authorisation : {platform::Authorisation::NoPrompt, platform::Authorisation::MayPrompt}) {
        std::optional<platform::SetTimeOutcome> outcome;
        platform::clockSetter().setSystemTime({2024, 1, 1, 0, 0, 0}, authorisation,
                                              [&](const platform::SetTimeResult& r) { outcome = r.outcome; });
        EXPECT_FALSE(outcome.has_value()) << "answered inside the call";
        ASSERT_TRUE(EventsUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, platform::SetTimeOutcome::NoService);
    }
    std::optional<bool> on;
    platform::clockSetter().askNetworkTimeOn([&](bool answer) { on = answer; });
    ASSERT_TRUE(EventsUntil([&] { return on.has_value(); }));
    EXPECT_FALSE(*on);
}

} // namespace

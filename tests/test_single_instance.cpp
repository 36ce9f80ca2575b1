// One clock per display: the display keys, the lock that only one process holds per
// display, a later start's request reaching the running clock, and what a killed clock
// leaves behind (its socket file, its lock file) not getting in the way; the activation
// token a later start hands on, and what the running clock makes of it.
#include "platform/Activation.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QList>
#include <atomic>
#include <memory>
#include <optional>
#include <poll.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::SingleInstance;
using Claim = platform::SingleInstance::Claim;
using Request = platform::SingleInstance::Request;

TEST(DisplayKey, NamesTheDisplayNotTheScreenAndIsSafeForAFileName)
{
    struct Case { const char* platform; const char* x11; const char* wayland; const char* key; };
    const Case cases[] = {
        {"xcb", ":0", "", "x11-0"},
        {"xcb", ":0.0", "", "x11-0"},
        {"xcb", ":0.1", "wayland-0", "x11-0"},
        {"xcb", "unix:0", "", "x11-0"},
        {"xcb", ":1", "", "x11-1"},
        {"xcb", "localhost:10.0", "", "x11-localhost-10"},
        {"xcb", "/tmp/launch-a/org.x:0", "", "x11-_tmp_launch-a_org.x-0"},
        {"xcb", "", "", "x11-"},
        {"wayland", ":0", "wayland-1", "wl-wayland-1"},
        {"wayland", "", "", "wl-wayland-0"},
        {"wayland", "", "/run/user/1000/w", "wl-_run_user_1000_w"},
        {"offscreen", ":0", "", "offscreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.platform << " " << c.x11 << " " << c.wayland);
        EXPECT_EQ(platform::displayKey(QLatin1String(c.platform), QLatin1String(c.x11), QLatin1String(c.wayland)),
                  QLatin1String(c.key));
    }
}

class OneClock : public ::testing::Test {
protected:
    QString folder() const { return dir.path(); }

    // Runs a later start's request on a thread of its own while this thread dispatches
    // the running clock's events.
    bool askFromAnotherStart(const QString& display, int timeoutMs, QString* error = nullptr,
                             const QByteArray& token = {})
    {
        std::atomic<bool> done{false};
        Request answered = Request::Unanswered;
        std::thread later([&] {
            SingleInstance second(folder(), display);
            answered = second.askToComeBack(timeoutMs, token);
            if (error)
                *error = second.error();
            done = true;
        });
        QDeadlineTimer deadline(timeoutMs + 5000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        later.join();
        return answered == Request::Answered;
    }

    QTemporaryDir dir;
};

TEST_F(OneClock, TheFirstStartOnADisplayClaimsItALaterOneFindsItTakenAnotherDisplayIsFree)
{
    SingleInstance first(folder(), QStringLiteral("x11-0"));
    ASSERT_EQ(first.claim(), Claim::Claimed) << first.error().toStdString();
    // Only this user may ask the clock anything.
    struct stat socketFile {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &socketFile), 0);
    EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
    EXPECT_EQ(socketFile.st_mode & 077, 0u) << std::oct << socketFile.st_mode;
    SingleInstance second(folder(), QStringLiteral("x11-0"));
    EXPECT_EQ(second.claim(), Claim::Taken);
    SingleInstance elsewhere(folder(), QStringLiteral("x11-1"));
    EXPECT_EQ(elsewhere.claim(), Claim::Claimed);
}

TEST_F(OneClock, ALaterStartAsksTheRunningClockToComeBackAndItAnswers)
{
    SingleInstance running(folder(), QStringLiteral("x11-0"));
    ASSERT_EQ(running.claim(), Claim::Claimed);
    int requests = 0;
    QObject::connect(&running, &SingleInstance::comeBackRequested, [&] { ++requests; });
    EXPECT_TRUE(askFromAnotherStart(QStringLiteral("x11-0"), 5000));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(askFromAnotherStart(QStringLiteral("x11-0"), 5000));
    EXPECT_EQ(requests, 2);
}

TEST_F(OneClock, AnEndedClockLeavesTheDisplayFree)
{
    QString socketPath;
    {
        SingleInstance ended(folder(), QStringLiteral("x11-0"));
        ASSERT_EQ(ended.claim(), Claim::Claimed);
        socketPath = ended.socketPath();
        ASSERT_TRUE(QFile::exists(socketPath));
    }
    EXPECT_FALSE(QFile::exists(socketPath)); // taken away with it
    SingleInstance next(folder(), QStringLiteral("x11-0"));
    EXPECT_EQ(next.claim(), Claim::Claimed);
}

TEST_F(OneClock, WhatAKilledClockLeftBehindDoesNotStopTheNextOne)
{
    // A killed clock leaves its lock file (unlocked: the system dropped its lock) and its
    // socket file, on which nobody listens any more.
    SingleInstance next(folder(), QStringLiteral("x11-0"));
    QFile lock(next.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(next.socketPath());
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(next.socketPath()));

    ASSERT_EQ(next.claim(), Claim::Claimed) << next.error().toStdString();
    int requests = 0;
    QObject::connect(&next, &SingleInstance::comeBackRequested, [&] { ++requests; });
    EXPECT_TRUE(askFromAnotherStart(QStringLiteral("x11-0"), 5000));
    EXPECT_EQ(requests, 1);
}

TEST_F(OneClock, AClockThatHoldsTheLockButDoesNotAnswerIsReportedWithinTheWait)
{
    // Holds the lock as a clock would, but nothing listens.
    SingleInstance probe(folder(), QStringLiteral("x11-0"));
    const int fd = ::open(QFile::encodeName(probe.lockPath()).constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(probe.claim(), Claim::Taken);
    QString error;
    QDeadlineTimer patience(5000);
    EXPECT_FALSE(askFromAnotherStart(QStringLiteral("x11-0"), 300, &error));
    EXPECT_FALSE(patience.hasExpired());
    EXPECT_FALSE(error.isEmpty());
    ::close(fd);
}

TEST_F(OneClock, ARequestThatIsNotOursIsDroppedUnanswered)
{
    SingleInstance running(folder(), QStringLiteral("x11-0"));
    ASSERT_EQ(running.claim(), Claim::Claimed);
    int requests = 0;
    QObject::connect(&running, &SingleInstance::comeBackRequested, [&] { ++requests; });
    // Not ours: another word, a line too long to be a request, a token with a blank or a
    // control character in it.
    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray(400, 'x'), QByteArray("come back a b\n"),
                                      QByteArray("come back a\tb\n"), QByteArray("come back \n"),
                                      QByteArray("come backx\n")}) {
        SCOPED_TRACE(request.left(10).toStdString());
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(request);
        socket.flush();
        QDeadlineTimer deadline(5000);
        while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            socket.waitForDisconnected(20);
        }
        EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
        EXPECT_FALSE(socket.canReadLine());
    }
    EXPECT_EQ(requests, 0);
}

TEST_F(OneClock, WithoutAUsableRuntimeFolderTheClockRunsWithoutALock)
{
    for (const QString& where : {QString(), folder() + QStringLiteral("/missing")}) {
        SCOPED_TRACE(where.toStdString());
        SingleInstance instance(where, QStringLiteral("x11-0"));
        EXPECT_EQ(instance.claim(), Claim::Unavailable);
        EXPECT_FALSE(instance.error().isEmpty());
    }
}

TEST_F(OneClock, TheLaterStartsActivationTokenReachesTheRunningClockAsItWasGiven)
{
    SingleInstance running(folder(), QStringLiteral("x11-0"));
    ASSERT_EQ(running.claim(), Claim::Claimed);
    QList<QByteArray> received;
    QObject::connect(&running, &SingleInstance::comeBackRequested,
                     [&](const QByteArray& token) { received << token; });
    const QByteArray longest(255, 'k');
    const struct {
        QByteArray sent;
        QByteArray arrives; // what a token the protocol cannot carry becomes: none
    } cases[] = {
        {"launcher-1234-host-brinlow-0_TIME98765", "launcher-1234-host-brinlow-0_TIME98765"},
        {"0c8e8a1c-5f3a-4c1e-9b7e-1f2d3c4b5a69", "0c8e8a1c-5f3a-4c1e-9b7e-1f2d3c4b5a69"},
        {longest, longest},
        {{}, {}},
        {"has blank", {}},
        {"new\nline", {}},
        {QByteArray(256, 'k'), {}},
        {"caf\xc3\xa9", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.left(40).toStdString());
        received.clear();
        EXPECT_TRUE(askFromAnotherStart(QStringLiteral("x11-0"), 5000, nullptr, c.sent));
        EXPECT_EQ(received, QList<QByteArray>{c.arrives});
    }
}

TEST_F(OneClock, ReleaseFreesTheDisplayAtOnceAndNeverTakesTheNextClocksSocket)
{
    auto ending = std::make_unique<SingleInstance>(folder(), QStringLiteral("x11-0"));
    ASSERT_EQ(ending->claim(), Claim::Claimed);
    ending->release(); // the event loop has ended; the object lives on a while
    EXPECT_FALSE(QFile::exists(ending->socketPath()));
    SingleInstance next(folder(), QStringLiteral("x11-0"));
    ASSERT_EQ(next.claim(), Claim::Claimed);
    ending.reset();
    EXPECT_TRUE(QFile::exists(next.socketPath()));
    int requests = 0;
    QObject::connect(&next, &SingleInstance::comeBackRequested, [&] { ++requests; });
    EXPECT_TRUE(askFromAnotherStart(QStringLiteral("x11-0"), 5000));
    EXPECT_EQ(requests, 1);
}

// A clock in its last moments holds the lock while its socket goes: a later start that
// meets it then becomes the clock once the lock is free, instead of waiting out its whole
// wait and ending without a clock.
TEST_F(OneClock, AStartThatMeetsAnEndingClockBecomesTheClock)
{
    enum class Ending { SocketAlreadyGone, RequestLeftInItsQueue };
    for (const Ending ending : {Ending::SocketAlreadyGone, Ending::RequestLeftInItsQueue}) {
        SCOPED_TRACE(int(ending));
        QTemporaryDir runtime;
        SingleInstance later(runtime.path(), QStringLiteral("x11-0"));
        // The ending clock: its lock, and for the second case its socket, listening but
        // no longer accepting (its event loop has ended).
        const int lockFd = ::open(QFile::encodeName(later.lockPath()).constData(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        int listenFd = -1;
        const QByteArray path = QFile::encodeName(later.socketPath());
        if (ending == Ending::RequestLeftInItsQueue) {
            listenFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(::listen(listenFd, 8), 0);
        }
        ASSERT_EQ(later.claim(), Claim::Taken);

        std::thread ends([&] {
            if (listenFd >= 0) {
                // Once the later start's request waits in the queue: the socket goes
                // unanswered, then the lock.
                pollfd queued{listenFd, POLLIN, 0};
                ::poll(&queued, 1, 10000);
                ::close(listenFd);
                ::unlink(path.constData());
            }
            ::close(lockFd);
        });
        const Request outcome = later.askToComeBack(10000);
        ends.join();
        EXPECT_EQ(outcome, Request::Claimed) << later.error().toStdString();

        // It is the clock of the display now: the next start finds it.
        int requests = 0;
        QObject::connect(&later, &SingleInstance::comeBackRequested, [&] { ++requests; });
        SingleInstance next(runtime.path(), QStringLiteral("x11-0"));
        EXPECT_EQ(next.claim(), Claim::Taken);
        std::atomic<bool> done{false};
        Request answer = Request::Unanswered;
        std::thread asking([&] {
            answer = next.askToComeBack(5000);
            done = true;
        });
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        asking.join();
        EXPECT_EQ(answer, Request::Answered);
        EXPECT_EQ(requests, 1);
    }
}

// A connection that sends no request, or only part of one, is not kept for ever.
TEST_F(OneClock, AClientThatSendsNoWholeRequestIsDroppedAfterATimeOut)
{
    SingleInstance running(folder(), QStringLiteral("x11-0"));
    running.setRequestTimeout(200);
    ASSERT_EQ(running.claim(), Claim::Claimed);
    int requests = 0;
    QObject::connect(&running, &SingleInstance::comeBackRequested, [&] { ++requests; });
    for (const QByteArray& sent : {QByteArray(), QByteArray("come ba")}) {
        SCOPED_TRACE(sent.toStdString());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(running.socketPath());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), sent.size());
        // Dropped: the connection ends with nothing said.
        bool ended = false;
        QDeadlineTimer deadline(10000);
        while (!ended && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 20) > 0) {
                char byte;
                ended = ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
                ASSERT_TRUE(ended) << "the clock answered an incomplete request";
            }
        }
        EXPECT_TRUE(ended);
        ::close(fd);
    }
    EXPECT_EQ(requests, 0);
    // A start that asks at once is still answered.
    EXPECT_TRUE(askFromAnotherStart(QStringLiteral("x11-0"), 5000));
    EXPECT_EQ(requests, 1);
}

TEST(ActivationToken, ALaunchTimeFarFromTheServersTimeNowIsNotOfThisLaunch)
{
    const std::uint32_t now = 5'000'000;
    const struct {
        std::uint32_t launched;
        std::uint32_t serverNow;
        bool current;
    } cases[] = {
        {now, now, true},
        {now - 800, now, true},        // launched just before the clock heard of it
        {now - 20'000, now, true},     // the later start waited while the bells struck
        {now - 30'000, now, true},
        {now - 30'001, now, false},    // a startup id left in a terminal's environment
        {1000, now, false},
        {now + 30'001, now, false},    // not of this server's time
        {0xffff'fc18u, 500, true},     // 1.5 s across the wrap of X's 32-bit time
        {0x8000'0000u, 500, false},
        {1000, 0, true},               // the server's time unknown: taken as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.launched << " at " << c.serverNow);
        EXPECT_EQ(platform::isLaunchTimeCurrent(c.launched, c.serverNow), c.current);
    }
}

TEST(ActivationToken, TakesTheWaylandTokenFirstThenTheStartupIdAndNothingElse)
{
    const QByteArray savedWayland = qgetenv("XDG_ACTIVATION_TOKEN");
    const QByteArray savedX11 = qgetenv("DESKTOP_STARTUP_ID");
    const struct {
        const char* wayland; // nullptr: unset
        const char* x11;
        QByteArray taken;
    } cases[] = {
        {"wl-token", "x11-id_TIME5", "wl-token"},
        {nullptr, "x11-id_TIME5", "x11-id_TIME5"},
        {"", "x11-id_TIME5", "x11-id_TIME5"},
        {"not a token", "x11-id", "x11-id"},
        {nullptr, nullptr, {}},
        {nullptr, "bad id", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wayland ? c.wayland : "(unset)") << " / " << (c.x11 ? c.x11 : "(unset)"));
        c.wayland ? qputenv("XDG_ACTIVATION_TOKEN", c.wayland) : qunsetenv("XDG_ACTIVATION_TOKEN");
        c.x11 ? qputenv("DESKTOP_STARTUP_ID", c.x11) : qunsetenv("DESKTOP_STARTUP_ID");
        EXPECT_EQ(platform::startActivationToken(), c.taken);
    }
    savedWayland.isNull() ? qunsetenv("XDG_ACTIVATION_TOKEN") : qputenv("XDG_ACTIVATION_TOKEN", savedWayland);
    savedX11.isNull() ? qunsetenv("DESKTOP_STARTUP_ID") : qputenv("DESKTOP_STARTUP_ID", savedX11);
}

TEST(ActivationToken, ALaunchTimeIsReadFromTheStartupIdsTimeField)
{
    const struct {
        QByteArray id;
        std::optional<std::uint32_t> time;
    } cases[] = {
        {"xfce4-panel-1234-host-brinlow-2_TIME7712345", 7712345u},
        {"a_TIME1_TIME42", 42u}, // the last field is the time
        {"a_TIME4294967295", 4294967295u},
        {"a_TIME4294967296", std::nullopt}, // beyond X's 32-bit times
        {"a_TIME", std::nullopt},
        {"a_TIME12x", std::nullopt},
        {"0c8e8a1c-5f3a-4c1e-9b7e-1f2d3c4b5a69", std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(platform::launchTimeOf(c.id), c.time);
    }
}

TEST(ActivationToken, TheLaunchFeedbackIsEndedWithTheIdQuoted)
{
    const struct {
        QByteArray id;
        QByteArray message;
    } cases[] = {
        {"panel-1-host-brinlow-0_TIME5", R"(remove: ID="panel-1-host-brinlow-0_TIME5")"},
        {R"(a"b\c)", R"(remove: ID="a\"b\\c")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::startupRemoveMessage(c.id), c.message);
}

} // namespace

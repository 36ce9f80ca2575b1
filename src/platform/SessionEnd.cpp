#include "platform/SessionEnd.h"
#include "platform/ServiceSlot.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

class SilentSessionEnd final : public SessionEnd {
public:
    void watch(std::function<void()>) override {}
};

// Signals arrive at any point of the program; the handler only writes a byte to a socket
// that the event loop watches, and the program ends from there.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

class DesktopSessionEnd final : public SessionEnd {
public:
    void watch(std::function<void()> ending) override
    {
        ending_ = std::move(ending);
        if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            // Owned by the application, so it goes before the event loop's machinery does.
            auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { fire(); });
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGHUP, &action, nullptr);
        }
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::commitDataRequest, app, [this](QSessionManager&) { fire(); });
    }

private:
    void fire()
    {
        if (ending_)
            ending_();
    }
    std::function<void()> ending_;
};

ServiceSlot<SessionEnd, SilentSessionEnd> slot;

} // namespace

SessionEnd& sessionEnd() { return slot.get(); }

void setSessionEnd(std::unique_ptr<SessionEnd> replacement) { slot.set(std::move(replacement)); }

void installDesktopSessionEnd() { slot.set(std::make_unique<DesktopSessionEnd>()); }

// At once, without the C library's end: exit() would flush every open stream, and the
// sound output's stream may be stalled (a sound server or FIFO that is not read), which
// would hold the program's end for as long. Only the program's own output is flushed.
void endProgramNow()
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

} // namespace platform

#include "platform/SessionEnd.h"
#include "platform/ServiceSlot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

class SilentSessionEnd final : public SessionEnd {
public:
    void watch(std::function<void()>) override {}
};

// Signals arrive at any point of the program; while the event loop runs, the handler only
// writes a byte to a socket that the loop watches, and the program ends from there. Once
// the loop has ended nobody reads that socket: the handler ends the process itself.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t loopEnded = 0;

void onSignal(int)
{
    if (loopEnded)
        ::_exit(0);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

// The session manager's Die. On X11, Qt speaks XSMP itself and turns Die into the
// platform's request to end the application, a Quit event sent to the application
// object; a save the session manager asks for, a logout's question, and a logout
// cancelled send none. The program ends its own loop with QCoreApplication::exit, which
// sends no Quit, so any Quit that comes is the desktop's. It is taken here, before Qt
// would close the windows itself.
class QuitRequests final : public QObject {
public:
    QuitRequests(QObject* application, std::function<void()> ending) : QObject(application), ending_(std::move(ending))
    {
        application->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent() || event->type() != QEvent::Quit)
            return false;
        ending_();
        return true;
    }

private:
    std::function<void()> ending_;
};

class DesktopSessionEnd final : public SessionEnd {
public:
    void watch(std::function<void()> ending) override
    {
        ending_ = std::move(ending);
        QCoreApplication* app = QCoreApplication::instance();
        if (watching_ || !app)
            return;
        watching_ = true;
        if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            // Owned by the application, so it goes before the event loop's machinery does.
            auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, app);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
                char bytes[16];
                [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], bytes, sizeof bytes);
                fire();
            });
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGHUP, &action, nullptr);
        }
        new QuitRequests(app, [this] { fire(); });
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { loopEnded = 1; });
    }

private:
    void fire()
    {
        if (fired_ || !ending_)
            return;
        fired_ = true;
        ending_();
    }
    std::function<void()> ending_;
    bool watching_ = false;
    bool fired_ = false;
};

ServiceSlot<SessionEnd, SilentSessionEnd> slot;

} // namespace

SessionEnd& sessionEnd() { return slot.get(); }

void setSessionEnd(std::unique_ptr<SessionEnd> replacement) { slot.set(std::move(replacement)); }

void installDesktopSessionEnd() { slot.set(std::make_unique<DesktopSessionEnd>()); }

void endProgramNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized build checks for leaks as its normal end would (a leak ends it with the
    // sanitizer's status).
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

} // namespace platform

// The desktop's session end: what ends the clock with the session (the session manager's
// Die, as Qt hands it to the application; SIGTERM; SIGHUP), and the signals once the event
// loop is over. The desktop's watcher takes the process's signals, so each case runs in a
// process of its own, which tells by its exit status what happened.
#include "platform/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The exit statuses by which a case's process tells what happened.
constexpr int Ended = 3;        // the clock's session-end handler ran
constexpr int LoopWentOn = 4;   // nothing ended the loop
constexpr int LoopReturned = 5; // the loop ended without the handler
constexpr int SignalLost = 6;   // the process outlived a signal after its loop
// A guard against a case that ends nothing, not a measure: the events come at once.
constexpr int GuardMs = 10000;

// Watches the session's end as main() does, then does what the case does from the event
// loop; the watcher's handler ends the process with `Ended`.
[[noreturn]] void RunUntilTheSessionEnds(const std::function<void()>& happening)
{
    platform::installDesktopSessionEnd();
    platform::sessionEnd().watch([] { std::_Exit(Ended); });
    QEventLoop loop;
    QTimer::singleShot(0, &loop, happening);
    QTimer::singleShot(GuardMs, &loop, [&loop] { loop.exit(LoopWentOn); });
    std::_Exit(loop.exec() == LoopWentOn ? LoopWentOn : LoopReturned);
}

class SessionEndTest : public ::testing::Test {
protected:
    SessionEndTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SessionEndTest, TheSessionManagersDieAndTheSessionsSignalsEndTheClock)
{
    struct Case {
        const char* what;
        std::function<void()> happening;
    };
    const Case cases[] = {
        // Qt turns XSMP's Die into the platform's request to end the application: a Quit
        // event to the application object. Left to Qt, it would close the windows and end
        // the loop without the clock's handler.
        {"the session manager's Die",
         [] {
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
         }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGHUP", [] { std::raise(SIGHUP); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(RunUntilTheSessionEnds(c.happening), ::testing::ExitedWithCode(Ended), "");
    }
}

// After the loop main() lets go of the display, closes the sound output (waiting a little
// for it) and ends: a signal then ends the process at once, as nothing is left to store.
TEST_F(SessionEndTest, ASignalAfterTheLoopEndsTheProcessAtOnce)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                platform::installDesktopSessionEnd();
                platform::sessionEnd().watch([] { std::_Exit(Ended); });
                QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
                QCoreApplication::exec();
                std::raise(signal);
                std::_Exit(SignalLost);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace

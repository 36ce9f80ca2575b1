// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
#include "CommandLine.h"
#include "Options.h"
#include "SoundPlayer.h"
#include "sound_unit.h"
#include "platform/ClockSetter.h"
#include "platform/Desktop.h"
#include "platform/HandlerGuard.h"
#include "platform/SessionBus.h"
#include "platform/SessionEnd.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <cstdio>
#include <optional>

namespace {

// How long a second start waits for the running clock to answer; a clock busy striking
// its bells answers after them.
constexpr int ComeBackTimeoutMs = 15000;

// What Qt is told before the application object exists.
void PrepareQt()
{
    // The window's outline and its picture are cut to whole pixels; at a fractional scale
    // (1.25, 1.5) the two would be scaled apart by a pixel here and there, so the desktop's
    // scale is rounded to a whole factor, at which they are scaled together.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);

    // Each second changes a few thousand pixels. Through X's shared memory, Qt waits for
    // the server to finish with the last picture before it paints the next: a round trip
    // and two thread wake-ups every second. Sent over the connection, such small pictures
    // cost less than that wait.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    // A session without a bus is not given one by the clock (see platform/SessionBus.h).
    platform::useOnlyARunningSessionBus();
}

// One clock per user and display: a second start brings the running one back and ends,
// having written nothing; one that meets a clock as it ends becomes the clock. The exit
// status when this start is to end here; nothing when it is the clock.
std::optional<int> ClaimTheDisplay(platform::SingleInstance& instance, const QByteArray& activationToken)
{
    switch (instance.claim()) {
    case platform::SingleInstance::Claim::Taken:
        switch (instance.askToComeBack(ComeBackTimeoutMs, activationToken)) {
        case platform::SingleInstance::Request::Answered:
            return 0;
        case platform::SingleInstance::Request::Claimed:
            return std::nullopt;
        case platform::SingleInstance::Request::Unanswered:
            std::fprintf(stderr, "brinlow: a clock runs on this display but does not answer: %s\n",
                         qPrintable(instance.error()));
            return 1;
        }
        return 1;
    case platform::SingleInstance::Claim::Unavailable:
        std::fprintf(stderr, "brinlow: cannot tell whether a clock already runs (%s): starting one\n",
                     qPrintable(instance.error()));
        return std::nullopt;
    case platform::SingleInstance::Claim::Claimed:
        return std::nullopt;
    }
    return std::nullopt;
}

// The application's settings and the desktop's services the clock runs with.
void SetUpApplication()
{
    // The title only: a display name would be appended to every window's title.
    QApplication::setApplicationName(QStringLiteral("Brinlow"));
    // The program ends when the clock window closes, not when its last visible window
    // goes: the clock may be in the tray while a dialog closes.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installDesktopSessionEnd();
    // The system clock is set through the desktop's time service; nothing else may set it.
    platform::setClockSetter(platform::makeTimedateClockSetter());
}

// The player of every sound, the clock window (the main window), and the Sound Selection
// window, hidden until a sound is to be chosen. A later start's request brings the clock back.
void CreateTheClock(platform::SingleInstance& instance)
{
    soundPlayer = new TSoundPlayer;
    soundPlayer->RecoverRaisedMasterVolume();
    ClockForm = new TClockForm;
    QObject::connect(&instance, &platform::SingleInstance::comeBackRequested, ClockForm,
                     [](const QByteArray& token) { platform::guarded([&] { ClockForm->ComeBack(token); }); });
    sounds = new Tsounds;
}

void DestroyTheClock()
{
    delete sounds;
    delete ClockForm;
    delete soundPlayer;
}

} // namespace

int main(int argc, char** argv)
{
    // --help and --version, a mistaken option and a missing display are answered here,
    // before the application object would need a display (without one, Qt aborts); the
    // platform is chosen (X11 wherever an X display answers).
    if (const auto status = handleCommandLine(argc, argv))
        return *status;
    PrepareQt();

    // What a launcher gave this start for bringing its window to the front; a second start
    // hands it to the running clock. Qt takes DESKTOP_STARTUP_ID away as it starts.
    const QByteArray activationToken = platform::startActivationToken();
    QApplication app(argc, argv);

    platform::SingleInstance instance(platform::userRuntimeFolder(), platform::currentDisplayKey());
    if (const auto status = ClaimTheDisplay(instance, activationToken))
        return *status;
    SetUpApplication();
    // A save that was killed leaves its temporary file beside the record; clear them away.
    RemoveLeftoverSaves();
    CreateTheClock(instance);

    // The message loop, until the clock window closes.
    ClockForm->show();
    const int result = QApplication::exec();
    // The display is free for the next clock at once: its settings are stored, and what is
    // left to do here may take a while (the screen saver's service answering).
    instance.release();
    // A screen kept awake for a ringing alarm may blank again once the clock has gone.
    platform::desktop().letScreenSleep();
    DestroyTheClock();
    // Not through the C library's end, whose handlers flush and close the sound output's
    // streams: an output that is not read would hold the process for ever.
    platform::endProgramNow(result);
}

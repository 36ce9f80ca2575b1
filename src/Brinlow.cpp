// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
#include "CommandLine.h"
#include "Options.h"
#include "SoundPlayer.h"
#include "sound_unit.h"
#include "platform/ClockSetter.h"
#include "platform/Desktop.h"
#include "platform/HandlerGuard.h"
#include "platform/SessionEnd.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {
// How long a second start waits for the running clock to answer; a clock busy striking
// its bells answers after them.
constexpr int ComeBackTimeoutMs = 15000;

// The window's outline, its placement and the tray need X11. On a Wayland session the
// clock runs through XWayland whenever an X display answers, even where QT_QPA_PLATFORM
// names wayland for the desktop's other programs ("wayland", "wayland;xcb"); its own
// -platform option still wins, and another platform named there (offscreen, ...) stays.
// Where only Wayland exists, it runs there natively.
void choosePlatform(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] == '-')
            ++a;
        if (std::strcmp(a, "-platform") == 0 || std::strncmp(a, "-platform=", 10) == 0)
            return;
        if (std::strcmp(a, "-display") == 0 && i + 1 < argc)
            display = argv[i + 1];
    }
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    const bool namesWayland = asked.startsWith("wayland") || asked.contains(";wayland");
    if (asked.isEmpty() ? !qEnvironmentVariableIsSet("WAYLAND_DISPLAY") : !namesWayland)
        return; // Qt's own choice is X11, or the platform asked for is not Wayland
    bool xAnswers = false;
    if (display && *display) {
        xcb_connection_t* c = xcb_connect(display, nullptr);
        xAnswers = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
    }
    if (xAnswers)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (asked.isEmpty())
        qputenv("QT_QPA_PLATFORM", "wayland");
}
}

int main(int argc, char** argv)
{
    // X11 where an X display answers, else Wayland.
    choosePlatform(argc, argv);

    // --help and --version, a mistaken option and a missing display are answered here,
    // before the application object would need a display (without one, Qt aborts).
    if (const auto status = handleCommandLine(argc, argv))
        return *status;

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

    // What a launcher gave this start for bringing its window to the front; a second start
    // hands it to the running clock. Qt takes DESKTOP_STARTUP_ID away as it starts.
    const QByteArray activationToken = platform::startActivationToken();

    // The application object and its title.
    QApplication app(argc, argv);

    // One clock per user and display: a second start brings the running one back and
    // ends, having written nothing; one that meets a clock as it ends becomes the clock.
    platform::SingleInstance instance(platform::userRuntimeFolder(), platform::currentDisplayKey());
    switch (instance.claim()) {
    case platform::SingleInstance::Claim::Taken:
        switch (instance.askToComeBack(ComeBackTimeoutMs, activationToken)) {
        case platform::SingleInstance::Request::Answered:
            return 0;
        case platform::SingleInstance::Request::Claimed:
            break;
        case platform::SingleInstance::Request::Unanswered:
            std::fprintf(stderr, "brinlow: a clock runs on this display but does not answer: %s\n",
                         qPrintable(instance.error()));
            return 1;
        }
        break;
    case platform::SingleInstance::Claim::Unavailable:
        std::fprintf(stderr, "brinlow: cannot tell whether a clock already runs (%s): starting one\n",
                     qPrintable(instance.error()));
        break;
    case platform::SingleInstance::Claim::Claimed:
        break;
    }

    // The title only: a display name would be appended to every window's title.
    QApplication::setApplicationName(QStringLiteral("Brinlow"));
    // The program ends when the clock window closes, not when its last visible window
    // goes: the clock may be in the tray while a dialog closes.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installDesktopSessionEnd();
    // The system clock is set through the desktop's time service; nothing else may set it.
    platform::setClockSetter(platform::makeTimedateClockSetter());

    // A save that was killed leaves its temporary file beside the record; clear them away.
    RemoveLeftoverSaves();

    // The clock window, the main window.
    ClockForm = new TClockForm;
    QObject::connect(&instance, &platform::SingleInstance::comeBackRequested, ClockForm,
                     [](const QByteArray& token) { platform::guarded([&] { ClockForm->ComeBack(token); }); });

    // The player of every sound, and the Sound Selection window, hidden until a sound is
    // to be chosen.
    soundPlayer = new TSoundPlayer;
    sounds = new Tsounds;

    // The message loop, until the clock window closes.
    ClockForm->show();
    const int result = QApplication::exec();
    // The display is free for the next clock at once: its settings are stored, and what is
    // left to do here may take a while (the screen saver's service answering).
    instance.release();
    // A screen kept awake for a ringing alarm may blank again once the clock has gone.
    platform::desktop().letScreenSleep();
    delete sounds;
    delete ClockForm;
    delete soundPlayer;
    return result;
}

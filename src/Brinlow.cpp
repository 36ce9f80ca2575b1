// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
#include "sound_unit.h"
#include "platform/ClockSetter.h"
#include "platform/Desktop.h"
#include "platform/SessionEnd.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The window's outline, its placement and the tray need X11; on a Wayland session
    // the program runs through XWayland.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // The window's outline and its picture are cut to whole pixels; at a fractional scale
    // (1.25, 1.5) the two would be scaled apart by a pixel here and there, so the desktop's
    // scale is rounded to a whole factor, at which they are scaled together.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);

    // The application object and its title.
    QApplication app(argc, argv);
    // The title only: a display name would be appended to every window's title.
    QApplication::setApplicationName(QStringLiteral("Brinlow"));
    // The program ends when the clock window closes, not when its last visible window
    // goes: the clock may be in the tray while a dialog closes.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installDesktopSessionEnd();
    // The system clock is set through the desktop's time service; nothing else may set it.
    platform::setClockSetter(platform::makeTimedateClockSetter());

    // The clock window, the main window.
    ClockForm = new TClockForm;

    // The sound player window, hidden until a sound is to be chosen.
    sounds = new Tsounds;

    // The message loop, until the clock window closes.
    ClockForm->show();
    const int result = QApplication::exec();
    // A screen kept awake for a ringing alarm may blank again once the clock has gone.
    platform::desktop().letScreenSleep();
    delete sounds;
    delete ClockForm;
    return result;
}

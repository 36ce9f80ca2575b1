// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
#include "Options.h"
#include "sound_unit.h"
#include "platform/ClockSetter.h"
#include "platform/SessionEnd.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The window's outline, its placement and the tray need X11; on a Wayland session
    // the program runs through XWayland.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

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

    // A save that was killed leaves its temporary file beside the record; clear them away.
    RemoveLeftoverSaves();

    // The clock window, the main window.
    ClockForm = new TClockForm;

    // The sound player window, hidden until a sound is to be chosen.
    sounds = new Tsounds;

    // The message loop, until the clock window closes.
    ClockForm->show();
    const int result = QApplication::exec();
    delete sounds;
    delete ClockForm;
    return result;
}

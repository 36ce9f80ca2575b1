// Brinlow: a ship's clock for the desktop.
#include "ClockUnit.h"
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

    // Each second changes a few thousand pixels. Through X's shared memory, Qt waits for
    // the server to finish with the last picture before it paints the next: a round trip
    // and two thread wake-ups every second. Sent over the connection, such small pictures
    // cost less than that wait.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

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
    delete sounds;
    delete ClockForm;
    return result;
}

#pragma once
// The program's command line, read before anything needs a display: --help and --version
// answer without one, a mistaken option is answered with the usage, and a start with no
// display to show the clock on ends with one line saying so instead of an abort.

#include <optional>

// The exit status when the program is to end here (0 after --help or --version, 2 for a
// mistaken command line, 1 when there is no display); nothing when the clock is to start.
// Qt's own options (-platform, -session, ...) and X11's (-display, -geometry, ...) pass
// through to the application; on X11 the display named with -display is made DISPLAY.
// On a Wayland session it chooses X11 (XWayland) wherever an X display answers, unless
// -platform says otherwise.
std::optional<int> handleCommandLine(int argc, char** argv);

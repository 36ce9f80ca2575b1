#pragma once
// The application's connection to the X server, for the few requests Qt has no call for
// (taskbar and pager state, WM_HINTS, the X server's screen saver).

#include <xcb/xcb.h>

namespace platform {

// Qt's own connection, or nullptr off X11 (Wayland, offscreen) and before the
// application exists.
xcb_connection_t* x11Connection();

} // namespace platform

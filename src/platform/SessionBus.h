#pragma once
// A session without a session bus (a bare X session with only a window manager) keeps
// none. Unless told where the bus is, the D-Bus library finds a bus started on demand
// ("autolaunch"): on the first call, from the thread that carries Qt's D-Bus traffic, it
// runs dbus-launch, which works on the X display the clock is starting its window on
// (it stores the bus's address there), and leaves a bus daemon and its watcher running
// on the display after the clock has ended.
// The clock asks nothing of a bus it would have to start: every service it uses is
// optional, and their absence is answered at once.

namespace platform {

// Before the application object exists: where the environment names no session bus and
// the user's bus socket ($XDG_RUNTIME_DIR/bus) is not there, the session bus is named as
// that socket, so that every attempt finds no bus at once instead of starting one.
void useOnlyARunningSessionBus();

} // namespace platform

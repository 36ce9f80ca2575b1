#pragma once
// Bringing a window to the front when the request comes from elsewhere (a second start of
// the program), under window managers that refuse to let a program take the focus on its
// own: a program's request carries the time of the last input it saw, which for a clock
// nobody has touched lies long before the user's last action, so the request is refused
// (mutter, metacity, xfwm4 with focus-stealing prevention).
//
// With the launcher's activation token of the later start (an X11 startup id, or a Wayland
// activation token, which mutter also knows for X11 windows), the window names it as its
// startup id and the launch's feedback is ended; a token that carries the launch's time
// ("..._TIME<timestamp>") is the time the window asks with, as the program the user
// started. A token whose time is not of this launch (a stale startup id left in a
// terminal's environment) counts as none. Without a token, or with one without a time,
// the window manager is asked as a pager asks (the user chose the window elsewhere), with
// the X server's current time, read on a connection of its own. The program's other open
// windows (its dialogs) then come to the front above it, in their own order. Off X11 it
// is left to Qt.

#include <QByteArray>
#include <cstdint>
#include <optional>

class QWidget;

namespace platform {

// Brings `window` and the program's other open windows to the front.
void bringToFront(QWidget* window, const QByteArray& activationToken);

// Whether a launch's time can be that of the start now asking: within a margin of the X
// server's time now (the 32-bit time wraps). serverNow 0 (not known) takes any time.
bool isLaunchTimeCurrent(std::uint32_t launched, std::uint32_t serverNow);

// The launch time a startup id carries ("..._TIME<decimal>"), if any.
std::optional<std::uint32_t> launchTimeOf(const QByteArray& startupId);
// The startup-notification message that ends the launch feedback of `startupId`, with the
// value quoted as the protocol wants it: remove: ID="..."
QByteArray startupRemoveMessage(const QByteArray& startupId);

} // namespace platform

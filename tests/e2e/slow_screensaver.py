"""A desktop screen saver service (org.freedesktop.ScreenSaver, as KDE Plasma and Xfce
serve it) that takes its time: every call is written to a log the moment it arrives, one
line "<monotonic seconds> <method>", and answered only DELAY seconds later, while the
service goes on taking calls meanwhile.

Usage: slow_screensaver.py LOG DELAY (on the session bus of DBUS_SESSION_BUS_ADDRESS)."""

import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.ScreenSaver"


class SlowSaver(dbus.service.Object):
    def __init__(self, bus, path, log, delay):
        super().__init__(bus, path)
        self.log, self.delay = log, delay
        self.cookies = 40

    def later(self, method, answer, reply, *value):
        with open(self.log, "a") as f:
            f.write("%.3f %s\n" % (time.monotonic(), method))
        GLib.timeout_add(int(self.delay * 1000), lambda: (reply(*value), False)[1])

    @dbus.service.method(IFACE, in_signature="ss", out_signature="u", async_callbacks=("reply", "error"))
    def Inhibit(self, application, reason, reply, error):
        self.cookies += 1
        self.later("Inhibit", None, reply, dbus.UInt32(self.cookies))

    @dbus.service.method(IFACE, in_signature="u", out_signature="", async_callbacks=("reply", "error"))
    def UnInhibit(self, cookie, reply, error):
        self.later("UnInhibit", None, reply)

    @dbus.service.method(IFACE, in_signature="b", out_signature="b", async_callbacks=("reply", "error"))
    def SetActive(self, active, reply, error):
        self.later("SetActive", None, reply, dbus.Boolean(False))

    @dbus.service.method(IFACE, in_signature="", out_signature="", async_callbacks=("reply", "error"))
    def SimulateUserActivity(self, reply, error):
        self.later("SimulateUserActivity", None, reply)


def main():
    log, delay = sys.argv[1], float(sys.argv[2])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = [SlowSaver(bus, path, log, delay) for path in ("/org/freedesktop/ScreenSaver", "/ScreenSaver")]
    name = dbus.service.BusName(IFACE, bus)  # owned last: the test waits for the name
    GLib.MainLoop().run()
    del keep, name


if __name__ == "__main__":
    main()

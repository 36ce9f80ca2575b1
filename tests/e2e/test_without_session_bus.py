"""A session without a session bus (a bare X session: a window manager, no bus, no tray):
the clock appears at every start, and asks for no bus to be started for it: when it has
ended, nothing it started is left running on the display."""

import os
import unittest

from harness import AppCopy, Desktop, wait_until

STARTS = 20


def processes():
    """{pid: command line} of every process of the machine."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/cmdline" % name, "rb") as f:
                    found[int(name)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                pass
    return found


def environment_of(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


class WithoutASessionBus(unittest.TestCase):
    def test_the_clock_is_on_the_screen_at_every_start_and_leaves_no_bus_behind(self):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        with Desktop(session_bus=False, tray=False) as desk:
            self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", desk.env)
            display = ("DISPLAY=" + desk.env["DISPLAY"]).encode()
            before = set(processes())
            for start in range(STARTS):
                with self.subTest(start=start):
                    clock = desk.start(app, timeout=30)  # waits for the window, mapped
                    self.assertTrue(desk.is_viewable(clock.window))
                    desk.procs.stop(clock.proc)
                    self.assertEqual(clock.proc.returncode, 0, clock.output())
            # A bus started on demand lives on with the display, not with the program
            # that asked for it: dbus-launch and its daemon, on this display.
            left = {pid: command for pid, command in processes().items()
                    if pid not in before and "dbus" in command and display in environment_of(pid)}
            self.assertEqual(left, {}, "started for the clock and still running")


if __name__ == "__main__":
    unittest.main()

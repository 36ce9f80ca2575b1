"""A second start brings the clock to the front under a window manager that prevents
focus stealing (xfwm4 set up to do so; mutter always does): with no activation token the
clock asks as a pager does, with the server's current time; with its launcher's token the
second start hands the token to the running clock, which names it as its startup id and
asks with the launch's time when the token carries one. Each time the clock is covered by
another window the user has just clicked."""

import os
import subprocess
import unittest

import x11_requests
from harness import AppCopy, Desktop, wait_until

MARGIN = 40  # how far the covering window reaches beyond the clock on every side


class ComingToTheFront(unittest.TestCase):
    def setUp(self):
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)

    def active_window(self, desk):
        out = desk.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
        return int(out.split("#")[1].split(",")[0], 16) if "#" in out else None

    def stacking(self, desk):
        out = desk.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False)
        return [int(v, 16) for v in out.split("#", 1)[1].split(",")] if "#" in out else []

    def in_front(self, desk, window, over):
        order = self.stacking(desk)
        return (self.active_window(desk) == window and window in order and over in order
                and order.index(window) > order.index(over))

    def startup_id(self, desk, window):
        out = desk.run(["xprop", "-id", str(window), "-notype", "_NET_STARTUP_ID"], check=False)
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def cover(self, desk, clock, cover):
        """The user clicks the covering window: it is active and above the clock, and the
        window manager's last user time is now."""
        x, y, w, h = clock.geometry()
        desk.click_screen(x - MARGIN // 2, y + h // 2)  # on its margin beside the clock
        wait_until(lambda: self.in_front(desk, cover, clock.window), what="the covering window in front")
        # As a toolkit marks its window on each input (xlogo does not): the time of the
        # user's last action there, which the window manager weighs requests against.
        clicked = x11_requests.server_time(desk.env["DISPLAY"])
        desk.run(["xprop", "-id", str(cover), "-f", "_NET_WM_USER_TIME", "32c", "-set", "_NET_WM_USER_TIME",
                  str(clicked)])
        wait_until(lambda: ("= %d" % clicked) in desk.run(["xprop", "-id", str(cover), "_NET_WM_USER_TIME"]),
                   what="the covering window's user time")
        return clicked

    def test_a_second_start_brings_the_covered_clock_to_the_front(self):
        with Desktop(tray=False, wm="xfwm4") as desk:
            display = desk.env["DISPLAY"]
            clock = desk.start(self.app)
            x, y, w, h = clock.geometry()
            cover_proc = desk.procs.start(["xlogo", "-geometry",
                                           "%dx%d+%d+%d" % (w + 2 * MARGIN, h + 2 * MARGIN, x - MARGIN, y - MARGIN)],
                                          env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # (xlogo does not name its process on its window)
            cover = desk.wait_for_window(name="^xlogo$")
            self.assertIsNone(cover_proc.poll())
            self.cover(desk, clock, cover)

            # The window manager prevents focus stealing.
            setting = desk.run(["xfconf-query", "-c", "xfwm4", "-p", "/general/prevent_focus_stealing"])
            self.assertEqual(setting.strip(), "true")

            # What a launcher hands the start: nothing, an X11 startup id carrying the time
            # of the user's action that launched it (just after their last click), a
            # Wayland activation token (no time in it).
            cases = (
                ("no token", lambda now: {}),
                ("X11 startup id with the launch's time",
                 lambda now: {"DESKTOP_STARTUP_ID": "test-launcher-%d-brinlow-1_TIME%d" % (os.getpid(), now)}),
                ("Wayland activation token",
                 lambda now: {"XDG_ACTIVATION_TOKEN": "0c8e8a1c-5f3a-4c1e-9b7e-1f2d3c4b5a69"}),
            )
            for what, launcher in cases:
                with self.subTest(what):
                    self.cover(desk, clock, cover)
                    env = launcher(x11_requests.server_time(display))
                    again = desk.start(self.app, env=env, wait_window=False)
                    self.assertEqual(again.wait_exit(timeout=30), 0, again.output())
                    token = next(iter(env.values()), None)
                    if token:
                        # The token reached the running clock.
                        wait_until(lambda: self.startup_id(desk, clock.window) == token,
                                   what="the clock to name the launch's token")
                    wait_until(lambda: self.in_front(desk, clock.window, cover),
                               what="the clock to come to the front")
                    self.assertTrue(clock.running())
                    self.assertEqual(desk.clock_windows(), [clock.window])


if __name__ == "__main__":
    unittest.main()

"""A second start brings the clock to the front under a window manager that prevents
focus stealing (xfwm4 set up to do so; mutter always does): with no activation token the
clock asks as a pager does, with the server's current time; with its launcher's token the
second start hands the token to the running clock, which names it as its startup id and
asks with the launch's time when the token carries one, and as a pager when that time is
long past (a startup id left in a terminal's environment). Its open dialogs come to the
front with it. Each time the clock is covered by another window the user has just clicked."""

import os
import subprocess
import unittest

import x11_requests
from desktop_actions import menu_command
from harness import SCREEN_H, SCREEN_W, AppCopy, Desktop, wait_until
from test_dialog_taskbar import ALARM_SELECT_SOUND

MARGIN = 40  # how far the covering window reaches beyond the clock on every side
STALE = 600000  # ms: how old the launch is whose startup id was left in a terminal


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
                # The terminal's own launch, long before the user's last click (X's
                # time wraps at 2^32): a window manager that prevents focus stealing
                # refuses that time, so the clock asks as a pager.
                ("X11 startup id left in a terminal's environment",
                 lambda now: {"DESKTOP_STARTUP_ID": "test-terminal-%d-xterm-0_TIME%d"
                              % (os.getpid(), (now - STALE) % 2**32)}),
            )
            requests = x11_requests.ActivationRequests(display)
            self.addCleanup(requests.close)
            for what, launcher in cases:
                with self.subTest(what):
                    clicked = self.cover(desk, clock, cover)
                    env = launcher(x11_requests.server_time(display))
                    asked = len(requests.seen())
                    again = desk.start(self.app, env=env, wait_window=False)
                    self.assertEqual(again.wait_exit(timeout=30), 0, again.output())
                    # How the clock asked: as the launch, with its time, only with a
                    # launch's time that is current; else as a pager, with the time now.
                    request = wait_until(lambda: [r for r in requests.seen()[asked:] if r[0] == clock.window],
                                         what="the clock's request to be activated")[0]
                    launched = x11_requests.launch_time(next(iter(env.values()), ""))
                    if "launch's time" in what:
                        self.assertEqual(request[1:], (x11_requests.APPLICATION, launched))
                    else:
                        self.assertEqual(request[1], x11_requests.PAGER, what)
                        self.assertGreaterEqual(request[2], clicked, what)
                    token = next(iter(env.values()), None)
                    if token and "terminal" not in what:
                        # The token reached the running clock.
                        wait_until(lambda: self.startup_id(desk, clock.window) == token,
                                   what="the clock to name the launch's token")
                    elif token:
                        # Not this launch's: the clock does not name it.
                        self.assertNotEqual(self.startup_id(desk, clock.window), token)
                    wait_until(lambda: self.in_front(desk, clock.window, cover),
                               what="the clock to come to the front")
                    self.assertTrue(clock.running())
                    self.assertEqual(desk.clock_windows(), [clock.window])


    def test_a_second_start_brings_the_open_dialogs_to_the_front_with_the_clock(self):
        with Desktop(tray=False, wm="xfwm4") as desk:
            clock = desk.start(self.app)
            dialogs = []

            def shown(title):
                window = desk.wait_for_window(name="^%s$" % title, pid=clock.proc.pid)
                wait_until(lambda: window in desk.client_list(), what=title + " managed by the window manager")
                dialogs.append(window)
                return window
            for command, title in (("About", "About Brinlow"), ("Alarm Set", "Alarm Set")):
                menu_command(desk, clock, command)
                alarm = shown(title)
            desk.click(alarm, *ALARM_SELECT_SOUND)
            shown("Sound Selection")
            ours = [clock.window] + dialogs

            # A window over the whole screen, clicked by the user.
            desk.procs.start(["xlogo", "-geometry", "%dx%d+0+0" % (SCREEN_W, SCREEN_H)], env=desk.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cover = desk.wait_for_window(name="^xlogo$")
            wait_until(lambda: cover in desk.client_list(), what="the covering window managed")
            desk.click_screen(SCREEN_W // 2, SCREEN_H // 2)
            # (Sound Selection stays on top of other windows: nothing covers it.)
            covered = [w for w in ours if "_NET_WM_STATE_ABOVE" not in desk.wm_state(w)]
            self.assertGreaterEqual(len(covered), 3)
            wait_until(lambda: self.active_window(desk) == cover and
                       all(self.stacking(desk).index(w) < self.stacking(desk).index(cover) for w in covered),
                       what="the covering window in front of the clock and its dialogs")
            clicked = x11_requests.server_time(desk.env["DISPLAY"])
            desk.run(["xprop", "-id", str(cover), "-f", "_NET_WM_USER_TIME", "32c", "-set", "_NET_WM_USER_TIME",
                      str(clicked)])

            again = desk.start(self.app, wait_window=False)
            self.assertEqual(again.wait_exit(timeout=30), 0, again.output())

            def all_in_front():
                order = self.stacking(desk)
                return (cover in order and all(w in order and order.index(w) > order.index(cover) for w in ours)
                        and self.active_window(desk) in ours)
            wait_until(all_in_front, what="the clock and its dialogs in front")
            # The dialogs stay above the clock they were opened over.
            order = self.stacking(desk)
            self.assertTrue(all(order.index(d) > order.index(clock.window) for d in dialogs), order)
            self.assertTrue(clock.running())


if __name__ == "__main__":
    unittest.main()

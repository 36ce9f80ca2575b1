"""The clock window as a user meets it: where it appears, its outline, its menu, what Exit
stores and a restart takes back, dragging, the tray, and the end of the session."""

import os
import signal
import unittest

from desktop_actions import program_windows
from harness import (SCREEN_H, SCREEN_W, AppCopy, Desktop, options_record, parse_options, wait_until)

BUILD_DIR = os.environ.get("BRINLOW_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
START = (SCREEN_W - 247, 1)
RIM = (123, 9)        # a point on the clock case outside the face: the picture shows here
CORNER = (2, 2)       # outside the clock's outline: the desktop shows here


def picture_pixel(desk, x, y):
    return desk.pixel(x, y, shot=os.path.join(BUILD_DIR, "generated", "clock.png"))


def close_enough(a, b, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def painted(desk, window):
    """The window shows more than one colour: something has been drawn in it."""
    x, y, w, h = desk.geometry(window)
    colours = desk.run(["convert", desk.screenshot(), "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        "-format", "%k", "info:"])
    return int(colours.strip() or 0) > 1


class ClockWindow(unittest.TestCase):
    def setUp(self):
        # A session bus, as on a desktop: without one Qt's tray support would start one.
        self.desk = Desktop(session_bus=True)
        self.desk.__enter__()
        self.app = AppCopy()

    def tearDown(self):
        self.desk.close()
        self.app.cleanup()

    def start(self):
        clock = self.desk.start(self.app)
        # xdotool's name search also matches windows whose name is empty, such as the
        # tray icon's: take the one window that is really called Brinlow, the clock's role.
        named = [w for w in program_windows(self.desk, clock)
                 if 'WM_NAME(STRING) = "Brinlow"' in self.desk.run(["xprop", "-id", str(w), "WM_NAME"], check=False)
                 and self.desk.window_role(w) == "ClockForm"]
        self.assertEqual(len(named), 1, "one clock window")
        clock.window = named[0]
        wait_until(lambda: clock.geometry()[:2] != (0, 0), what="the window placed")
        # The first paint: a point of the picture that lies on the screen shows it.
        x, y = clock.geometry()[:2]
        px, py = [(px, py) for px, py in (RIM, (20, 112), (225, 112), (123, 200))
                  if 0 <= x + px < SCREEN_W and 0 <= y + py < SCREEN_H][0]
        wait_until(lambda: close_enough(self.desk.pixel(x + px, y + py), picture_pixel(self.desk, px, py)),
                   what="the first paint")
        return clock

    def menu_window(self, clock):
        def find():
            others = [w for w in program_windows(self.desk, clock)
                      if w != clock.window and self.desk.geometry(w)[3] > 100]
            return others[0] if others else None
        return wait_until(find, what="the menu")

    def open_menu(self, clock):
        self.desk.click(clock.window, *RIM, button=3)
        return self.menu_ready(clock)

    def menu_ready(self, clock):
        """The menu once it is mapped and painted: then it also holds the keyboard, which
        it takes as it is shown."""
        menu = self.menu_window(clock)
        wait_until(lambda: self.desk.is_viewable(menu) and painted(self.desk, menu), what="the menu painted")
        return menu

    def choose(self, clock, ups):
        """Opens the menu and chooses the item `ups` steps up from the bottom (1: Exit)."""
        menu = self.open_menu(clock)
        for _ in range(ups):
            self.desk.xdotool("key", "Up")
        self.desk.xdotool("key", "Return")
        wait_until(lambda: not self.desk.is_viewable(menu), what="the menu to close")

    def test_the_right_click_that_opens_the_menu_chooses_nothing(self):
        # The menu opens on the press, under the pointer, and the release comes to it: a
        # release that chose the item lying there opened "About" now and then.
        clock = self.start()
        for _ in range(15):
            menu = self.open_menu(clock)
            self.desk.xdotool("key", "Escape")
            wait_until(lambda: not self.desk.is_viewable(menu), what="the menu to close")
            shown = [w for w in program_windows(self.desk, clock) if w not in (clock.window, menu)
                     and self.desk.geometry(w)[3] > 100]
            self.assertEqual(shown, [], "a window opened by the click")

    def test_opens_top_right_shaped_to_the_clock(self):
        before = self.desk.screenshot()
        clock = self.start()
        self.assertEqual(clock.geometry(), START + (246, 225))
        shot = self.desk.screenshot()
        x, y = START
        # Outside the outline the desktop shows through, unchanged.
        for px, py in (CORNER, (244, 2), (2, 222), (244, 222)):
            self.assertEqual(self.desk.pixel(x + px, y + py, shot), self.desk.pixel(x + px, y + py, before),
                             "pixel %d,%d" % (px, py))
        # Inside it the clock picture.
        for px, py in (RIM, (20, 112), (123, 200), (225, 112)):
            self.assertTrue(close_enough(self.desk.pixel(x + px, y + py, shot), picture_pixel(self.desk, px, py)),
                            "pixel %d,%d" % (px, py))
        # The face runs: the second hand moves within two seconds.
        face = (x + 36, y + 39, 174, 146)
        crop = lambda s: self.desk.run(["convert", s, "-crop", "%dx%d+%d+%d" % (face[2], face[3], face[0], face[1]),
                                        "+repage", "-format", "%#", "info:"])
        first = crop(shot)
        wait_until(lambda: crop(self.desk.screenshot()) != first, timeout=3, what="the second hand to move")

    def test_menu_has_seven_items_and_exit_stores_the_position(self):
        clock = self.start()
        menu = self.open_menu(clock)
        mx, my, mw, mh = self.desk.geometry(menu)
        # Count the rows of text in the menu, right of the check-mark column: seven captions.
        text_x = 26
        dump = self.desk.run(["convert", self.desk.screenshot(), "-crop",
                              "%dx%d+%d+%d" % (mw - text_x - 2, mh, mx + text_x, my),
                              "+repage", "-colorspace", "gray", "-threshold", "60%", "-scale", "1x%d!" % mh, "txt:-"])
        levels = [int(line.split("#")[1][:2], 16) for line in dump.splitlines()[3:-2]]  # inside the frame
        inked = [level < 0xFF for level in levels]
        runs = sum(1 for i, on in enumerate(inked) if on and (i == 0 or not inked[i - 1]))
        self.assertEqual(runs, 7)
        self.desk.xdotool("key", "Escape")
        wait_until(lambda: not self.desk.is_viewable(menu), what="the menu to close")

        self.assertFalse(self.app.exists("clockopts.fil"))
        self.choose(clock, 1)  # the last item: Exit
        self.assertEqual(clock.wait_exit(), 0)
        stored = self.app.read("clockopts.fil")
        self.assertEqual(len(stored), 240)
        self.assertEqual((parse_options(stored)["left"], parse_options(stored)["top"]), START)

    def test_a_drag_moves_the_window_and_a_restart_puts_it_back(self):
        clock = self.start()
        x, y = START
        self.desk.drag((x + RIM[0], y + RIM[1]), (x + RIM[0] - 400, y + RIM[1] + 250))
        wait_until(lambda: clock.geometry()[:2] == (x - 400, y + 250), what="the window to follow the drag")
        self.choose(clock, 1)
        self.assertEqual(clock.wait_exit(), 0)
        again = self.start()
        self.assertEqual(again.geometry()[:2], (x - 400, y + 250))

    def requested_position(self, clock):
        hints = self.desk.run(["xprop", "-id", str(clock.window), "WM_NORMAL_HINTS"])
        line = [l for l in hints.splitlines() if "specified location" in l][0]
        return tuple(int(v) for v in line.split(":")[1].split(","))

    def test_stored_positions_are_taken_only_inside_the_screen(self):
        for left, expected in ((0, START[0]), (SCREEN_W - 20, START[0]), (SCREEN_W - 21, SCREEN_W - 21)):
            with self.subTest(left=left):
                self.app.write("clockopts.fil", options_record(left=left, top=300))
                clock = self.start()
                # The window manager may pull a window back that leaves nearly all of
                # itself off the screen; the program's own request is in its hints.
                self.assertEqual(self.requested_position(clock), (expected, 300))
                if expected == START[0]:
                    self.assertEqual(clock.geometry()[:2], (expected, 300))
                self.desk.procs.stop(clock.proc)

    def test_minimize_goes_to_the_tray_and_a_click_there_brings_it_back_without_a_taskbar_entry(self):
        clock = self.start()
        self.assertNotIn(clock.window, self.desk.taskbar_windows())
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.desk.wm_state(clock.window))
        self.choose(clock, 4)  # Minimize
        wait_until(lambda: not self.desk.is_viewable(clock.window), what="the clock to go")
        icons = wait_until(self.desk.tray_icons, what="the tray icon")
        self.desk.click(icons[0], 11, 11)
        wait_until(lambda: self.desk.is_viewable(clock.window), what="the clock to come back")
        wait_until(lambda: "%#x" % clock.window in self.desk.run(["xprop", "-root", "_NET_CLIENT_LIST"]),
                   what="the window manager to manage it again")
        self.assertNotIn(clock.window, self.desk.taskbar_windows())
        self.assertEqual(clock.geometry()[:2], START)

    def test_the_tray_icons_right_click_opens_the_same_menu(self):
        clock = self.start()
        icons = wait_until(self.desk.tray_icons, what="the tray icon")
        self.desk.click(icons[0], 11, 11, button=3)
        self.menu_ready(clock)
        self.desk.xdotool("key", "Up", "Return")  # Exit
        self.assertEqual(clock.wait_exit(), 0)
        self.assertTrue(self.app.exists("clockopts.fil"))

    def test_sigterm_ends_the_program_storing_what_exit_stores(self):
        # A session going down sends SIGTERM: the place the clock was dragged to is kept.
        self.app.write("clockopts.fil", options_record(left=500, top=300, alarm_on=1, auto_sync=1))
        clock = self.start()
        self.desk.drag((500 + RIM[0], 300 + RIM[1]), (400 + RIM[0], 200 + RIM[1]))
        wait_until(lambda: clock.geometry()[:2] == (400, 200), what="the drag")
        clock.proc.send_signal(signal.SIGTERM)
        self.assertEqual(clock.wait_exit(), 0)
        self.assertEqual(self.app.read("clockopts.fil"), options_record(left=400, top=200, alarm_on=1, auto_sync=1))


if __name__ == "__main__":
    unittest.main()

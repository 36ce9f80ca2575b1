"""The clock put away and brought back on the kinds of desktop people use: an XEmbed tray
(tint2), a StatusNotifierItem host (a watcher of our own on the private session bus, as
KDE Plasma, Xfce's panel and GNOME's AppIndicator extension offer), and no tray at all
(stock GNOME), where "Minimize" iconifies the clock with a taskbar entry. A clock the
window manager iconified comes back with a tray click, and "Minimize" takes the open
dialogs along."""

import os
import re
import unittest

from desktop_actions import menu_command
from harness import AppCopy, Desktop, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
WATCHER = "org.kde.StatusNotifierWatcher"


class PutAwayAndBack(unittest.TestCase):
    def setUp(self):
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)

    def start(self, desk):
        clock = desk.start(self.app)
        wait_until(lambda: clock.geometry()[:2] != (0, 0), what="the window placed")
        return clock

    def wait_shown(self, desk, window):
        wait_until(lambda: desk.is_viewable(window), what="window %d to be shown" % window)

    def wait_gone(self, desk, window):
        wait_until(lambda: not desk.is_viewable(window), what="window %d to go" % window)

    def tray_icon(self, desk):
        """The clock's icon, once the tray has taken it in and shows it."""
        return wait_until(lambda: [w for w in desk.tray_icons() if desk.is_viewable(w)],
                          timeout=15, what="the tray icon")[0]

    def wait_in_taskbar(self, desk, window, inside):
        wait_until(lambda: (window in desk.taskbar_windows()) == inside,
                   what="window %d %s the taskbar" % (window, "in" if inside else "out of"))

    def test_iconified_by_the_window_manager_a_tray_click_brings_it_back_at_its_place(self):
        with Desktop(tray=True) as desk:
            clock = self.start(desk)
            place = clock.geometry()
            icon = self.tray_icon(desk)
            desk.xdotool("windowminimize", clock.window)
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in desk.wm_state(clock.window), what="the clock iconified")
            self.wait_gone(desk, clock.window)
            desk.click(icon, 11, 11)
            self.wait_shown(desk, clock.window)
            self.assertNotIn("_NET_WM_STATE_HIDDEN", desk.wm_state(clock.window))
            self.assertEqual(clock.geometry(), place)
            self.assertNotIn(clock.window, desk.taskbar_windows())

    def test_minimize_takes_the_open_dialog_along_and_the_tray_click_brings_both_back(self):
        with Desktop(tray=True) as desk:
            clock = self.start(desk)
            menu_command(desk, clock, "About")
            about = desk.wait_for_window(name="^About Brinlow$", pid=clock.proc.pid)
            menu_command(desk, clock, "Minimize")
            self.wait_gone(desk, clock.window)
            self.wait_gone(desk, about)
            desk.click(self.tray_icon(desk), 11, 11)
            self.wait_shown(desk, clock.window)
            self.wait_shown(desk, about)

    def test_a_status_notifier_host_gets_an_item_whose_activate_brings_the_clock_back(self):
        with Desktop(tray=False) as desk:
            calls = desk.start_mock(os.path.join(HERE, "status_notifier_watcher_template.py"), WATCHER)
            clock = self.start(desk)

            def registered():
                with open(calls) as f:
                    found = re.findall(r'RegisterStatusNotifierItem "([^"]+)"', f.read())
                return found and found[-1]
            item = wait_until(registered, timeout=15, what="the clock's item at the watcher")

            menu_command(desk, clock, "Minimize")
            self.wait_gone(desk, clock.window)
            self.assertNotIn(clock.window, desk.taskbar_windows())  # put away into the tray
            desk.run(["dbus-send", "--session", "--print-reply", "--dest=" + item, "/StatusNotifierItem",
                      "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"])
            self.wait_shown(desk, clock.window)
            self.assertNotIn(clock.window, desk.taskbar_windows())

    def test_without_a_tray_minimize_iconifies_into_the_taskbar_and_a_tray_that_comes_is_used(self):
        with Desktop(tray=False) as desk:
            clock = self.start(desk)
            self.assertNotIn(clock.window, desk.taskbar_windows())

            # No tray: iconified, with a taskbar entry for as long as it is minimized.
            menu_command(desk, clock, "Minimize")
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in desk.wm_state(clock.window), what="the clock iconified")
            self.wait_in_taskbar(desk, clock.window, True)
            desk.xdotool("windowactivate", clock.window)  # what a click on the taskbar entry does
            self.wait_shown(desk, clock.window)
            self.wait_in_taskbar(desk, clock.window, False)

            # A tray that appears later is used.
            tray = desk.start_tray()
            icon = self.tray_icon(desk)
            menu_command(desk, clock, "Minimize")
            self.wait_gone(desk, clock.window)
            self.assertNotIn("_NET_WM_STATE_HIDDEN", desk.wm_state(clock.window))  # withdrawn, not iconified
            self.assertNotIn(clock.window, desk.taskbar_windows())
            desk.click(icon, 11, 11)
            self.wait_shown(desk, clock.window)

            # The tray going away while the clock is in it leaves it a taskbar entry.
            menu_command(desk, clock, "Minimize")
            self.wait_gone(desk, clock.window)
            desk.procs.stop(tray)
            self.wait_in_taskbar(desk, clock.window, True)
            self.assertIn("_NET_WM_STATE_HIDDEN", desk.wm_state(clock.window))
            desk.xdotool("windowactivate", clock.window)
            self.wait_shown(desk, clock.window)
            self.wait_in_taskbar(desk, clock.window, False)
            self.assertTrue(clock.running())


if __name__ == "__main__":
    unittest.main()

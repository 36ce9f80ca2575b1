"""The clock's dialogs stay out of the taskbar, as the clock itself does: the About box,
the Alarm Set dialog with its Sound Selection, and the Time Synchronization dialog, each
managed by the window manager and skipped by the taskbar (tint2 here), also when shown
again after being closed."""

import unittest

from desktop_actions import menu_command, program_windows
from harness import AppCopy, Desktop, wait_until

ABOUT_CLOSE = (194 + 23, 190 + 10)
ALARM_SELECT_SOUND = (26 + 37, 93 + 12)
ALARM_CLOSE = (82 + 37, 202 + 9)
SOUND_DONE = (220 + 25, 85 + 12)
TIME_CLOSE = (3 + 75 + 25, 3 + 15 + 161 + 11)  # in the client area, below its frame and title bar


class DialogsOutOfTheTaskbar(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop()
        self.desk.__enter__()
        self.addCleanup(self.desk.close)
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)
        self.clock = self.desk.start(self.app)

    def shown(self, title):
        """The program's window of that title, once the window manager manages it, after
        checking that the taskbar leaves it out."""
        desk = self.desk
        window = desk.wait_for_window(name="^%s$" % title, pid=self.clock.proc.pid)
        wait_until(lambda: window in desk.client_list(), what=title + " managed by the window manager")
        wait_until(lambda: "SKIP_TASKBAR" in desk.wm_state(window), timeout=5,
                   what=title + " out of the taskbar")
        self.assertIn("SKIP_PAGER", desk.wm_state(window), title)
        self.assertEqual(set(desk.taskbar_windows()) & program_windows(desk, self.clock), set(),
                         "the taskbar lists a window of the clock")
        return window

    def closed(self, window, button):
        self.desk.click(window, *button)
        wait_until(lambda: not self.desk.is_viewable(window), what="the dialog to close")

    def test_no_dialog_of_the_clock_is_in_the_taskbar(self):
        for showing in ("first", "again"):
            with self.subTest(showing):
                menu_command(self.desk, self.clock, "About")
                self.closed(self.shown("About Brinlow"), ABOUT_CLOSE)

                menu_command(self.desk, self.clock, "Alarm Set")
                alarm = self.shown("Alarm Set")
                self.desk.click(alarm, *ALARM_SELECT_SOUND)
                self.closed(self.shown("Sound Selection"), SOUND_DONE)
                self.closed(alarm, ALARM_CLOSE)

                menu_command(self.desk, self.clock, "Synchronize")
                self.closed(self.shown("Time Synchronization"), TIME_CLOSE)
        self.assertTrue(self.clock.running(), self.clock.output())


if __name__ == "__main__":
    unittest.main()

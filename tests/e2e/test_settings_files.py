"""Two clocks on two displays sharing one folder save their settings over and over, one of
them starting anew again and again meanwhile (each start clears away what a killed save
left behind), without an error. (What a start removes and keeps: test_faults.py.)"""

import os
import threading
import unittest

from desktop_actions import error_boxes, menu_command
from harness import AppCopy, Desktop, options_record, wait_until

SAVES = 200          # by each clock
SAVES_PER_LIFE = 10  # of the clock that starts anew, its "Exit" included
CLOSE_BUTTON = (82 + 37, 202 + 9)  # of the Alarm Set dialog


def save_through_alarm_dialog(desk, clock):
    """One save: the Alarm Set dialog shown from the menu and closed with "Close". A save
    that fails keeps the dialog open and reports the error in a box."""
    menu_command(desk, clock, "Alarm Set")
    dialog = desk.wait_for_window(name="^Alarm Set$", pid=clock.proc.pid)
    wait_until(lambda: desk.is_viewable(dialog), what="the Alarm Set dialog")
    desk.click(dialog, *CLOSE_BUTTON)
    try:
        wait_until(lambda: not desk.is_viewable(dialog), what="the dialog to close")
    except TimeoutError:
        raise AssertionError("the save failed; error boxes: %s" % error_boxes(desk, clock)) from None


class TwoClocksSharingAFolder(unittest.TestCase):
    def test_two_clocks_sharing_a_folder_each_save_again_and_again_without_an_error(self):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        app.write("clockopts.fil", options_record())
        failures = []

        def steady(desk):
            # One clock runs throughout, saving.
            clock = desk.start(app)
            for _ in range(SAVES):
                save_through_alarm_dialog(desk, clock)
            self.assertEqual(error_boxes(desk, clock), [])
            self.assertTrue(clock.running(), clock.output())

        def restarting(desk):
            # The other starts (clearing what it takes for leftovers), saves and exits, again and again.
            saved = 0
            while saved < SAVES:
                clock = desk.start(app)
                for _ in range(SAVES_PER_LIFE - 1):
                    save_through_alarm_dialog(desk, clock)
                self.assertEqual(error_boxes(desk, clock), [])
                menu_command(desk, clock, "Exit")
                self.assertEqual(clock.wait_exit(timeout=20), 0, clock.output())
                saved += SAVES_PER_LIFE

        def run(work, desk):
            try:
                work(desk)
            except BaseException as e:  # reported by the test's own thread
                failures.append("%s: %r" % (work.__name__, e))

        with Desktop() as first, Desktop() as second:
            threads = [threading.Thread(target=run, args=(steady, first)),
                       threading.Thread(target=run, args=(restarting, second))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        self.assertEqual(failures, [])
        self.assertEqual(len(app.read("clockopts.fil")), 240)
        self.assertEqual(sorted(n for n in os.listdir(app.dir) if "clockopts" in n), ["clockopts.fil"])


if __name__ == "__main__":
    unittest.main()

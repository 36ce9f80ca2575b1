"""The clock and its dialogs as a blind user meets them: keyboard only, with the screen
reader Orca itself on the desktop's private accessibility bus, judged by what Orca says.
Each step is a key typed into whatever window has the focus then (a dialog that closes
without giving the focus back leaves the next key nowhere), and what follows it in Orca's
speech is checked: the clock told on focus, the menu's first item heard and not spoken
over, the time field's every change, the alarm button's new state, Sound Selection taking
the focus, About read, and the focus coming back to the clock after each dialog."""

import re
import unittest

from atspi import AccessibilityBus
from harness import AppCopy, Desktop, options_record
from orca import Orca

SIX = 6 / 24  # the stored alarm time, 06:00, as a day fraction
CLOCK = re.compile(r"^Brinlow, 0[78]:\d\d\b")  # the clock's name as Orca speaks it, with the time


class WalkWithOrca(unittest.TestCase):
    WM = "openbox"

    def setUp(self):
        self.desk = Desktop(wm=self.WM)
        self.desk.__enter__()
        self.addCleanup(self.desk.close)
        self.bus = AccessibilityBus(self.desk)
        self.addCleanup(self.bus.stop)
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)
        # No synchronization may leave the machine: the box unticked, the one server local.
        self.app.write("timeservers.txt", b"127.0.0.1\n")
        self.app.write("clockopts.fil", options_record(alarm_time=SIX, alarm_on=0, auto_sync=0))
        self.orca = Orca(self.desk)
        self.addCleanup(self.orca.stop)
        self.started = self.orca.mark()
        self.clock = self.desk.start(self.app, faketime="2026-01-01 07:14:05")
        self.bus.application(self.clock.proc.pid)  # on the bus, where Orca meets it

    def tearDown(self):
        print("-- what Orca said:\n  " + "\n  ".join(self.orca.spoken()), flush=True)

    def keys(self, *keys):
        """Types keys into the window that has the focus; returns the mark of Orca's speech
        before them."""
        mark = self.orca.mark()
        self.desk.xdotool("key", *keys)
        return mark

    def said(self, text, since, timeout=20):
        return self.orca.wait_said(text, since=since, timeout=timeout)

    def clock_told(self, since):
        """The clock has the focus again, and Orca told it with its time."""
        return self.said(CLOCK, since)

    def menu_command(self, downs):
        """The Menu key, then Down to the item, then Enter; the first item is heard."""
        mark = self.keys("Menu")
        self.said(re.compile(r"^About\b"), mark)
        if downs:
            self.keys(*(["Down"] * downs))
        return self.keys("Return")

    def test_the_walk_keyboard_only(self):
        orca, desk = self.orca, self.desk

        # The clock takes the focus as it starts (or here, where it did not): its name
        # tells the time, from the first showing.
        desk.xdotool("windowactivate", "--sync", self.clock.window)
        self.clock_told(self.started)

        # The Menu key: "About" is heard, and nothing tells the clock over it before the
        # next item is heard.
        mark = self.keys("Menu")
        self.said(re.compile(r"^About\b"), mark)
        self.keys("Down")
        self.said(re.compile(r"^Help\b"), mark)
        heard = orca.since(mark)
        first = next(i for i, line in enumerate(heard) if line.startswith("About"))
        then = next(i for i, line in enumerate(heard) if line.startswith("Help"))
        self.assertEqual([line for line in heard[first:then] if CLOCK.search(line)], [],
                         "the clock was told over the menu's first item: %r" % heard)
        mark = self.keys("Escape")
        self.clock_told(mark)

        # About: read whole, product, author and revision; Escape gives the clock back.
        mark = self.menu_command(0)
        self.said("About Brinlow", mark)
        self.said(re.compile(r"Brinlow, by Veskard, Rev 1\.07"), mark)
        mark = self.keys("Escape")
        self.clock_told(mark)

        # Alarm Set opens on the hour of the time; each arrow is heard, and a typed time.
        mark = self.menu_command(5)
        self.said("Alarm Set", mark)
        self.said("06:00", mark)
        for key, shown in (("Up", "07:00"), ("Up", "08:00"), ("Down", "07:00")):
            mark = self.keys(key)
            self.said(shown, mark)
        mark = self.keys("0", "6", "4", "5")
        self.said("06:45", mark)

        # The alarm button: its new state is spoken as it is pressed.
        mark = self.keys("Tab", "Tab", "Tab", "Tab")
        self.said(re.compile(r"Alarm is OFF - Click to turn On"), mark)
        mark = self.keys("space")
        self.said(re.compile(r"^(pressed|on|checked)$", re.I), mark)
        mark = self.keys("space")
        self.said(re.compile(r"^(not pressed|off|not checked)$", re.I), mark)

        # Select Sound: Sound Selection takes the focus, the hidden file dialog is never
        # told; Escape brings the focus back to Alarm Set.
        mark = self.keys("shift+Tab", "shift+Tab", "space")
        self.said("Sound Selection", mark)
        self.said("Select Alarm Sound", mark)
        self.assertIsNone(orca.said("Select Sound File", mark), orca.since(mark))
        mark = self.keys("Escape")
        self.said("Alarm Set", mark)
        self.assertIsNone(orca.said("Select Sound File", mark), orca.since(mark))

        # Escape closes Alarm Set (Enter here would press the focused "Select Sound"): the
        # focus comes home to the clock.
        mark = self.keys("Escape")
        self.clock_told(mark)

        # Alarm Set again: the focus is on the hour once more, wherever it was left.
        mark = self.menu_command(5)
        self.said("Alarm Set", mark)
        self.said("06:45", mark)
        mark = self.keys("Up")
        self.said("07:45", mark)
        mark = self.keys("Escape")
        self.clock_told(mark)

        # Time Synchronization, closed with Escape: the clock again.
        mark = self.menu_command(2)
        self.said("Time Synchronization", mark)
        mark = self.keys("Escape")
        self.clock_told(mark)
        self.assertTrue(self.clock.running(), self.clock.output())


if __name__ == "__main__":
    unittest.main()

"""The face against the wall clock, read off the virtual screen every few milliseconds:
each second's change comes within 60 ms after that second begins, once a second, none
left out, and shows that second; also while the program's wall clock jumps forward and
back by whole and by odd amounts (faketime, with its offset in a file that this test
changes; the machine's clock is never touched). The figures measured are printed."""

import calendar
import sys
import tempfile
import time
import unittest

from face import FaceWatcher, FakeWallClock, face_changes, face_problems, phase_summary, until
from harness import FAKETIME_LIB, AppCopy, Desktop, wait_until

# The program's clock starts at an odd moment of a second.
START = calendar.timegm((2026, 1, 1, 10, 0, 0)) + 0.37


class TickTest(unittest.TestCase):
    def watch(self, seconds, jumps=()):
        """Runs the clock and reads its face for `seconds`, jumping its wall clock by
        (after seconds, by seconds) on the way. Returns the face's changes (see
        face_changes), the watcher, and the real times of the jumps."""
        app = AppCopy()
        self.addCleanup(app.cleanup)
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-tick-")
        self.addCleanup(tmp.cleanup)
        wall = FakeWallClock(tmp.name, START)
        with Desktop(tray=False, favoured=True) as desk:
            clock = desk.start(app, env=wall.env(FAKETIME_LIB))
            x, y, _, _ = clock.geometry()
            with FaceWatcher(desk.env["DISPLAY"], (x, y), favoured=True) as watcher:
                # The face has settled once it has changed twice.
                wait_until(lambda: len(watcher.changes) >= 2, timeout=20, what="the face to run")
                begin = time.time()
                skip = len(watcher.changes)
                for after, by in jumps:
                    until(begin + after)
                    wall.jump(by)
                until(begin + seconds)
            self.assertTrue(clock.running(), clock.output())
        made = wall.jumps()
        return face_changes(watcher, wall, skip), watcher, made

    def test_each_second_shows_within_60_ms_of_its_start(self):
        changes, watcher, _ = self.watch(32)
        print("\nsteady: " + phase_summary(changes, watcher), file=sys.stderr)
        self.assertEqual(face_problems(changes), [])
        self.assertGreaterEqual(len(changes), 31)

    def test_the_same_while_the_wall_clock_jumps_forward_and_back(self):
        # Whole seconds keep the seconds' starts where they were; odd amounts move them.
        jumps = [(6.3, 5.0), (12.6, -3.0), (19.2, 2.4), (25.7, -1.7), (31.1, 0.45)]
        changes, watcher, jumped = self.watch(38, jumps)
        print("\nwith jumps: " + phase_summary(changes, watcher), file=sys.stderr)
        self.assertEqual(face_problems(changes, jumped), [])
        self.assertGreaterEqual(len(changes), 38 - 2 * len(jumps))


if __name__ == "__main__":
    unittest.main()

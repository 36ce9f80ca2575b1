"""The face is repainted a part at a time: each second only where the hands were and now
are. An hour of such repaints must leave exactly the picture that a freshly started clock
paints whole at the same time.

The first clock runs an hour of clock time sped up sixty times (faketime, the monotonic
clock too, so its tick comes sixty times a second) and is then stopped (SIGSTOP), its
window left on the screen. faketime counts from the program's own start, somewhere
between its launch and its window's appearance, so the time the first clock shows is
known to within that span. A second clock, started fresh before the earliest such time
and sped up four times, is photographed as it runs through the span until one of its
pictures matches the first one's pixel for pixel."""

import os
import signal
import subprocess
import time
import unittest

from harness import FAKETIME_LIB, AppCopy, Desktop, wait_until

START = "2026-01-01 10:00:05"
START_SECONDS = 10 * 3600 + 5
SPEED = 60
HOUR_REAL = 3600 / SPEED + 2  # an hour of clock time, and a little past it
CHECK_SPEED = 4  # the fresh clock's pace: a few pictures of every second it shows


def clock_time(seconds):
    seconds %= 86400
    return "2026-01-01 %02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class PartialRepaint(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(tray=False)
        self.desk.__enter__()
        self.app = AppCopy()

    def tearDown(self):
        self.desk.close()
        self.app.cleanup()

    def window_pixels(self, geometry):
        """The raw RGB bytes of the screen where the clock window lies."""
        x, y, w, h = geometry
        out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                              "rgb:-"], env=self.desk.env, capture_output=True, check=True)
        self.assertEqual(len(out.stdout), w * h * 3)
        return out.stdout

    def test_an_hour_of_partial_repaints_matches_a_fresh_paint(self):
        env = {
            "FAKETIME": "@%s x%d" % (START, SPEED),
            "FAKETIME_NO_CACHE": "1",
            "LD_PRELOAD": FAKETIME_LIB,
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
        }
        launched = time.monotonic()
        sped = self.desk.start(self.app, env=env)
        mapped = time.monotonic()
        time.sleep(max(0.0, launched + HOUR_REAL - time.monotonic()))
        self.assertTrue(sped.running(), sped.output())
        os.kill(sped.proc.pid, signal.SIGSTOP)
        stopped = time.monotonic()
        time.sleep(0.3)  # the X server draws what was sent before the stop
        geometry = sped.geometry()
        after_an_hour = self.window_pixels(geometry)
        self.desk.procs.stop(sped.proc, sig=signal.SIGKILL)

        earliest = START_SECONDS + int((stopped - mapped) * SPEED) - 3
        latest = START_SECONDS + int((stopped - launched) * SPEED) + 1
        self.assertGreaterEqual(latest, START_SECONDS + 3600)
        fresh = self.desk.start(self.app, env={
            "FAKETIME": "@%s x%d" % (clock_time(earliest - 2), CHECK_SPEED),
            "FAKETIME_NO_CACHE": "1",
            "LD_PRELOAD": FAKETIME_LIB,
            "ASAN_OPTIONS": env["ASAN_OPTIONS"],
        })
        wait_until(lambda: fresh.geometry() == geometry, what="the fresh clock in the same place")
        deadline = time.monotonic() + (latest - earliest + 4) / CHECK_SPEED + 2
        pictures = 0
        while time.monotonic() < deadline:
            pictures += 1
            if self.window_pixels(geometry) == after_an_hour:
                return
        self.fail("none of %d pictures of a fresh clock from %s to %s matches the clock after an hour"
                  % (pictures, clock_time(earliest), clock_time(latest)))

if __name__ == "__main__":
    unittest.main()

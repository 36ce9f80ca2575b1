"""Two hours of clock time in two minutes: the clock, sped up sixty times, strikes every
full and half hour exactly once with its own bells, reports no error and does not grow in
memory. bench/soak runs the same for a whole day."""

import datetime
import unittest

from soak import KB, soak

START = "2026-01-01 23:50:00"  # through midnight: eight bells, one bell, two bells, two and one
HOURS = 2.1  # to 01:56, past the last half hour by more than a strike's lag
SPEED = 60                     # a tick every 17 ms, a bell check every 67 ms: a minute lasts 1 s
SETTLE = datetime.timedelta(minutes=30)
# Growth of VmRSS allowed from SETTLE (00:20) to the end (01:56): 5760 ticks, 1440 bell
# checks and three strikes. It catches a leak of about 200 bytes a tick, 800 bytes a bell
# check or 350 kB a strike; a sanitized build passes too, as the soak keeps its
# allocator's quarantine small (measured: ASan+UBSan build +264 kB, plain build +288 kB).
RSS_GROWTH_BOUND_KB = 1 * KB


class SoakTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result = soak(HOURS, SPEED, START)
        print(cls.result.summary(SETTLE))

    def test_the_program_runs_to_the_end_without_an_error_report(self):
        self.assertIsNone(self.result.exited, self.result.output)
        self.assertEqual(self.result.error_windows, [], self.result.output)

    def test_every_half_hour_is_struck_exactly_once_with_its_bells(self):
        heard = {t.strftime("%H:%M"): bells for t, bells in sorted(self.result.strikes.items())}
        self.assertEqual(heard, {
            "00:00": ["eightbells.wav"],
            "00:30": ["onebell.wav"],
            "01:00": ["twobells.wav"],
            "01:30": ["twobells.wav", "onebell.wav"],
        })
        self.assertEqual(self.result.stray, [])

    def test_memory_stays_flat(self):
        first = self.result.rss_after_first_hour(SETTLE)
        self.assertIsNotNone(first, "no memory sample after %s" % SETTLE)
        self.assertLess(self.result.rss_max_after(SETTLE) - first, RSS_GROWTH_BOUND_KB,
                        self.result.summary(SETTLE))


if __name__ == "__main__":
    unittest.main()

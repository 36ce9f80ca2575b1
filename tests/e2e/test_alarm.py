"""The alarm as a user meets it: set for 07:15 and on, the clock started at 07:14:58
rings in the alarm minute, quietly at first and louder check by check, wakes the screen,
and falls silent on a key press at the clock; it does not ring again that minute."""

import os
import struct
import time
import unittest

import audio
from harness import AppCopy, Desktop, options_record, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ALARM_TIME = 7 / 24 + 15 / 1440  # 07:15 as a day fraction


def bell_tone(seconds=4.0, rate=44100):
    """A test alarm sound: one steady tone at full scale, as a WAV file, so its captured
    level is the playback volume itself."""
    import math
    n = int(seconds * rate)
    frames = b"".join(struct.pack("<hh", v, v) for v in
                      (int(30000 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(n)))
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt " + \
        struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(frames))
    return header + frames


class AlarmRings(unittest.TestCase):
    def test_alarm_rises_wakes_the_screen_and_stops_on_a_key(self):
        with Desktop(session_bus=True) as desk:
            saver_calls = desk.start_mock(os.path.join(HERE, "screensaver_template.py"),
                                          "org.freedesktop.ScreenSaver")
            app = AppCopy()
            self.addCleanup(app.cleanup)
            app.write("alarm.wav", bell_tone())
            app.write("clockopts.fil", options_record(alarm_time=ALARM_TIME, alarm_on=1,
                                                      sound=app.path("alarm.wav").encode()))
            capture = os.path.join(desk.tmp, "played.raw")
            clock = desk.start(app, faketime="2026-01-01 07:14:58",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture})

            # The alarm starts at the first check in 07:15 and rises every check.
            wait_until(lambda: os.path.exists(capture) and os.path.getsize(capture) > 0,
                       timeout=20, what="the alarm sound")
            time.sleep(14)
            played = audio.samples(capture)
            levels = [audio.peak(w) for w in audio.windows(played, 4.0)][:3]
            self.assertGreaterEqual(len(levels), 3, "the alarm did not ring long enough")
            # 20 % of full scale at first, then 30 %, 40 % ... (one check every ~4 s).
            self.assertAlmostEqual(levels[0] / 30000, 0.2, delta=0.07)
            self.assertLess(levels[0], levels[1])
            self.assertLess(levels[1], levels[2])

            # Stage 2 woke the screen through the desktop's screen saver service.
            wait_until(lambda: "SetActive False" in open(saver_calls).read(), what="the wake-up")
            self.assertIn("SimulateUserActivity", open(saver_calls).read())

            # A key press on the clock silences it.
            desk.key(clock.window, "space")
            time.sleep(1.0)
            size = os.path.getsize(capture)
            time.sleep(6.0)  # more checks within the alarm minute
            self.assertEqual(os.path.getsize(capture), size, "the alarm rang again")
            self.assertTrue(clock.running())


if __name__ == "__main__":
    unittest.main()

"""The alarm as a user meets it: set for 07:15 and on, the clock started at 07:14:58
rings in the alarm minute, quietly at first and louder check by check, wakes the screen,
and falls silent on a key press at the clock; it does not ring again that minute."""

import os
import tempfile
import time
import unittest

import audio
from harness import AppCopy, Desktop, options_record, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ALARM_TIME = 7 / 24 + 15 / 1440  # 07:15 as a day fraction
FULL = 30000  # the test alarm sound's amplitude


def write_alarm_sound(path):
    """A test alarm sound: one steady tone near full scale, so its captured level is the
    playback volume itself."""
    audio.tone_wav(path, 440, 4.0, amplitude=FULL / 32767)


def quiet_for(seconds, heard):
    """True when `heard()` stays the same for the given time: the alarm checks of that
    span run without starting a sound. Fails at the first change."""
    before = heard()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if heard() != before:
            return False
        time.sleep(0.1)
    return True


class AlarmRings(unittest.TestCase):
    def test_alarm_rises_wakes_the_screen_and_stops_on_a_key(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = audio.PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop(session_bus=True) as desk:
            saver_calls = desk.start_mock(os.path.join(HERE, "screensaver_template.py"),
                                          "org.freedesktop.ScreenSaver")
            app = AppCopy()
            self.addCleanup(app.cleanup)
            write_alarm_sound(app.path("alarm.wav"))
            app.write("clockopts.fil", options_record(alarm_time=ALARM_TIME, alarm_on=1,
                                                      sound=app.path("alarm.wav").encode()))
            clock = desk.start(app, faketime="2026-01-01 07:14:58",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})

            # The alarm starts at the first check in 07:15 and rises every check: three
            # checks' worth of sound.
            played = wait_until(lambda: (lambda s: s if len(s) >= 3 * 4 * audio.RATE else None)(
                capture.left_channel()), timeout=40, what="three checks of the alarm")
            levels = [audio.peak(w) for w in audio.windows(played, 4.0)][:3]
            # 20 % of full scale at first, then 30 %, 40 % ... (one check every ~4 s).
            self.assertAlmostEqual(levels[0] / FULL, 0.2, delta=0.07)
            self.assertLess(levels[0], levels[1])
            self.assertLess(levels[1], levels[2])

            # Stage 2 woke the screen through the desktop's screen saver service.
            wait_until(lambda: "SetActive False" in open(saver_calls).read(), what="the wake-up")
            self.assertIn("SimulateUserActivity", open(saver_calls).read())

            # A key press on the clock silences it: the player closes its output.
            desk.key(clock.window, "space")
            wait_until(lambda: all(play[2] is not None for play in capture.take()), what="the alarm to stop")
            plays = len(capture.take())
            # More checks within the alarm minute start nothing.
            self.assertTrue(quiet_for(6.0, lambda: len(capture.take())), "the alarm rang again")
            self.assertEqual(len(capture.take()), plays)
            self.assertTrue(clock.running())


if __name__ == "__main__":
    unittest.main()

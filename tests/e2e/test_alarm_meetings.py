"""Where the alarm meets the rest of the clock, judged by what is heard: the alarm dialog
open while the alarm falls due, the alarm switched off there and "Close" pressed: the
ringing ends at once and nothing comes back; a clock set forward over the alarm minute
rings late, and one set forward by more than an hour does not."""

import os
import tempfile
import time
import unittest

import audio
from desktop_actions import menu_command
from face import FakeWallClock, until
from harness import FAKETIME_LIB, AppCopy, Desktop, options_record, wait_until

ALARM_TIME = 7 / 24 + 15 / 1440  # 07:15 as a day fraction
ALARM_TONE = 440  # Hz, the test's alarm sound
# Points of the Alarm Set dialog, relative to its window: the alarm on/off button, "Close".
ALARM_BUTTON = (30 + 60, 153 + 12)
CLOSE_BUTTON = (82 + 37, 202 + 9)
EPOCH_0714 = 1767251640  # 2026-01-01 07:14:00 UTC


def alarm_heard(capture, last_seconds=1.0):
    """The alarm's tone is in the last of what was captured."""
    blocks = audio.windows(capture.left_channel(), 0.1)
    recent = blocks[-int(last_seconds * 10):]
    return any(audio.tone_of(block, [ALARM_TONE]) == ALARM_TONE for block in recent)


def nothing_new_for(seconds, capture):
    """No sound is opened for the given time and none is sounding: fails at the first."""
    before = len(capture.take())
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        plays = capture.take()
        if len(plays) != before or any(play[2] is None for play in plays):
            return False
        time.sleep(0.1)
    return True


class AlarmMeetings(unittest.TestCase):
    def setUp(self):
        self.app = AppCopy()
        self.addCleanup(self.app.cleanup)
        audio.tone_wav(self.app.path("alarm.wav"), ALARM_TONE, 4.0, amplitude=0.9)
        self.app.write("clockopts.fil", options_record(alarm_time=ALARM_TIME, alarm_on=1,
                                                       sound=self.app.path("alarm.wav").encode()))

    def new_capture(self):
        """A capture of its own for each run of the clock, and what tells SDL to write to it."""
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        self.capture = audio.PipeCapture(tmp.name)
        self.addCleanup(self.capture.stop)
        return {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.capture.path}

    def test_close_with_the_alarm_switched_off_ends_the_ringing(self):
        sound_env = self.new_capture()
        with Desktop() as desk:
            clock = desk.start(self.app, faketime="2026-01-01 07:14:52", env=sound_env)
            # The dialog is opened before the alarm falls due (opening the menu during a
            # ringing would silence it).
            menu_command(desk, clock, "Alarm Set")
            dialog = desk.wait_for_window(name="^Alarm Set$", pid=clock.proc.pid)
            wait_until(lambda: desk.is_viewable(dialog), what="the Alarm Set dialog")
            wait_until(lambda: alarm_heard(self.capture), timeout=30, interval=0.2, what="the alarm")

            desk.click(dialog, *ALARM_BUTTON)  # "Alarm is OFF - Click to turn On"
            self.assertTrue(alarm_heard(self.capture), "switching it off alone goes on ringing")
            desk.click(dialog, *CLOSE_BUTTON)
            wait_until(lambda: not desk.is_viewable(dialog), what="the dialog to close")
            wait_until(lambda: all(play[2] is not None for play in self.capture.take()), timeout=5,
                       what="the alarm to stop")
            # The next checks, in the alarm minute and after it, start nothing.
            self.assertTrue(nothing_new_for(10.0, self.capture), "a sound played after Close")
            self.assertTrue(clock.running(), clock.output())

    def test_a_clock_set_forward_over_the_alarm_minute_rings_late(self):
        # Set forward from 07:14:40 to 07:16:xx, or to 08:16:xx: more than an hour late.
        for jump, rings in ((90, True), (3690, False)):
            with self.subTest(jump=jump), Desktop() as desk:
                env = self.new_capture()
                wall = FakeWallClock(self.tmp, EPOCH_0714 + 40)
                env.update(wall.env(FAKETIME_LIB))
                clock = desk.start(self.app, env=env)
                # A few checks before the alarm minute (the pace of the scene), then the jump.
                until(time.time() + 6)
                self.assertEqual(self.capture.take(), [], "a sound before the alarm minute")
                wall.jump(jump)
                if rings:
                    wait_until(lambda: alarm_heard(self.capture), timeout=15, interval=0.2,
                               what="the late alarm")
                    desk.key(clock.window, "space")
                    wait_until(lambda: all(play[2] is not None for play in self.capture.take()), timeout=5,
                               what="the alarm to stop")
                else:
                    self.assertTrue(nothing_new_for(10.0, self.capture), "an alarm more than an hour late rang")
                self.assertTrue(clock.running(), clock.output())
                menu_command(desk, clock, "Exit")
                self.assertEqual(clock.wait_exit(), 0, clock.output())


if __name__ == "__main__":
    unittest.main()

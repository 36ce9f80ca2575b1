"""A new user's alarm is heard: with no settings file, the clock is started and left with
"Exit" (which writes the settings file), then started again and an alarm set in the
Alarm Set dialog without choosing a sound. Started once more before the alarm minute, it
rings with the default sound, BigBellALARM.wav beside the program (here a test tone of
its own, so that it is known when heard)."""

import os
import tempfile
import unittest

import audio
from desktop_actions import error_boxes, menu_command
from harness import AppCopy, Desktop, parse_options, wait_until

DEFAULT_TONE = 660  # Hz, the test's BigBellALARM.wav
# Points of the Alarm Set dialog, relative to its window: the time picker's minutes, the
# alarm on/off button, "Close".
PICKER_MINUTES = (28 + 27, 38 + 10)
ALARM_BUTTON = (30 + 60, 153 + 12)
CLOSE_BUTTON = (82 + 37, 202 + 9)
ALARM_MINUTE = 5  # 00:05: no bells near it


class NewUsersAlarm(unittest.TestCase):
    def test_the_default_sound_rings_for_someone_who_never_chose_one(self):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        app.remove("clockopts.fil")
        audio.tone_wav(app.path("BigBellALARM.wav"), DEFAULT_TONE, 4.0, amplitude=0.9)
        sound = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(sound.cleanup)
        capture = audio.PipeCapture(sound.name)
        self.addCleanup(capture.stop)

        with Desktop() as desk:
            # A first start and "Exit": the settings file is written.
            clock = desk.start(app, faketime="2026-01-02 00:01:00")
            menu_command(desk, clock, "Exit")
            self.assertEqual(clock.wait_exit(), 0, clock.output())
            self.assertTrue(app.exists("clockopts.fil"))

            # The alarm set for 00:05 and switched on; no sound chosen.
            clock = desk.start(app, faketime="2026-01-02 00:01:30")
            menu_command(desk, clock, "Alarm Set")
            dialog = desk.wait_for_window(name="^Alarm Set$", pid=clock.proc.pid)
            wait_until(lambda: desk.is_viewable(dialog), what="the Alarm Set dialog")
            desk.click(dialog, *PICKER_MINUTES)
            desk.xdotool("key", *["Up"] * ALARM_MINUTE)
            desk.click(dialog, *ALARM_BUTTON)
            desk.click(dialog, *CLOSE_BUTTON)
            wait_until(lambda: not desk.is_viewable(dialog), what="the dialog to close")
            stored = parse_options(app.read("clockopts.fil"))
            self.assertEqual(round(stored["alarm_time"] % 1 * 1440), ALARM_MINUTE, stored)
            self.assertEqual(stored["alarm_on"], 1)
            self.assertEqual(stored["sound"], app.path("BigBellALARM.wav").encode())
            menu_command(desk, clock, "Exit")
            self.assertEqual(clock.wait_exit(), 0, clock.output())

            # Started again before the alarm minute: the default sound rings.
            clock = desk.start(app, faketime="2026-01-02 00:04:56",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})

            def heard():
                blocks = audio.windows(capture.left_channel(), 0.1)
                return any(audio.tone_of(block, [DEFAULT_TONE]) == DEFAULT_TONE for block in blocks[-20:])
            wait_until(heard, timeout=40, interval=0.5, what="the default alarm sound")
            self.assertEqual(error_boxes(desk, clock), [])
            desk.key(clock.window, "space")
            self.assertTrue(clock.running(), clock.output())


if __name__ == "__main__":
    unittest.main()

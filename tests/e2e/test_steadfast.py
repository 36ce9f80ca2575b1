"""Nothing the clock waits for stops its duties. With an error report left open, the
face moves each second, a half hour is struck, an alarm that falls due rings and rises,
and a key at the clock silences it: after an automatic synchronization that cannot find
its server (a network namespace without routes), and with no sound output at all, where
the alarm still wakes the screen and says once why it cannot be heard."""

import os
import subprocess
import tempfile
import time
import unittest
import wave

import audio
from desktop_actions import error_boxes
from face import FaceWatcher
from harness import AppCopy, Desktop, options_record, read_text, wait_until
from test_sync import NetNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
SAVER = os.path.join(HERE, "screensaver_template.py")


def day_fraction(hour, minute):
    return hour / 24 + minute / 1440


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


def played_seconds(plays):
    """How long the captured plays sounded: 16-bit stereo at the capture's rate."""
    return sum(len(play[1]) for play in plays) / (4 * audio.RATE)


class Steadfast(unittest.TestCase):
    def start(self, desk, app, faketime, env=None, namespace=None):
        """Starts the clock, in the network namespace when one is given."""
        if namespace is None:
            return desk.start(app, faketime=faketime, env=env)
        wrapper = os.path.join(desk.tmp, "brinlow-in-namespace")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s %s\n" % (" ".join(namespace.enter([])), app.exe))
        os.chmod(wrapper, 0o755)
        real = app.exe
        app.exe = wrapper
        try:
            return desk.start(app, faketime=faketime, env=env)
        finally:
            app.exe = real

    def saver_log(self):
        return read_text(self.saver_calls) if os.path.exists(self.saver_calls) else ""

    def face_moves(self, desk, clock, seconds=5):
        """How many times the face changed in the given time."""
        x, y, _, _ = clock.geometry()
        with FaceWatcher(desk.env["DISPLAY"], (x, y)) as watcher:
            time.sleep(seconds)
        return len(watcher.changes)

    def test_an_offline_synchronization_leaves_its_report_open_and_the_clock_goes_on(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = audio.PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop(session_bus=True, tray=False) as desk:
            self.saver_calls = desk.start_mock(SAVER, "org.freedesktop.ScreenSaver")
            namespace = NetNamespace(desk.procs)  # its loopback only: no name can be looked up
            app = AppCopy()
            self.addCleanup(app.cleanup)
            audio.tone_wav(app.path("alarm.wav"), 440, 4.0)
            app.write("timeservers.txt", b"pool.ntp.org\r\n")
            # The synchronization check comes on the 21st tick, 07:29:49; the half hour and
            # the alarm 11 s later, while its report is open.
            app.write("clockopts.fil", options_record(alarm_time=day_fraction(7, 30), alarm_on=1, auto_sync=1,
                                                      sound=app.path("alarm.wav").encode()))
            clock = self.start(desk, app, "2026-01-01 07:29:28", namespace=namespace,
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})
            box = wait_until(lambda: error_boxes(desk, clock), timeout=40, what="the report of the lookup")[0]
            self.assertGreaterEqual(self.face_moves(desk, clock), 4, "the face stood still")

            # Seven bells, then the alarm, which rises (stage 2 wakes the screen). Sounds
            # opened right after one another may reach the capture as one play, so what
            # counts is how much sounded: more than the bells, and still sounding.
            bells = wav_seconds(app.path("sixbells.wav")) + wav_seconds(app.path("onebell.wav"))

            def bells_then_alarm():
                plays = capture.take()
                return plays and plays[-1][2] is None and played_seconds(plays) > bells + 1

            try:
                wait_until(bells_then_alarm, timeout=60, what="the bells and the alarm")
            except TimeoutError:
                self.fail("%d plays, %.1f s sounded of %.1f s of bells, screen saver %r, boxes %r, output %s" % (
                    len(capture.take()), played_seconds(capture.take()), bells, self.saver_log(),
                    error_boxes(desk, clock), clock.output()))
            wait_until(lambda: "SetActive False" in self.saver_log(), timeout=20, what="the alarm's stage 2")
            self.assertEqual(error_boxes(desk, clock), [box], "the report is still open, and alone")

            desk.key(clock.window, "space")
            wait_until(lambda: capture.take()[-1][2] is not None, what="the alarm to stop")
            wait_until(lambda: "UnInhibit" in self.saver_log(), what="the screen let sleep again")
            self.assertEqual(error_boxes(desk, clock), [box])
            self.assertTrue(clock.running(), clock.output())

    def test_without_sound_output_the_alarm_rises_reports_once_and_is_silenced(self):
        with Desktop(session_bus=True, tray=False) as desk:
            self.saver_calls = desk.start_mock(SAVER, "org.freedesktop.ScreenSaver")
            app = AppCopy()
            self.addCleanup(app.cleanup)
            audio.tone_wav(app.path("alarm.wav"), 440, 4.0)
            app.write("clockopts.fil", options_record(alarm_time=day_fraction(7, 15), alarm_on=1,
                                                      sound=app.path("alarm.wav").encode()))
            # No sound device: ALSA's card 97 does not exist.
            clock = desk.start(app, faketime="2026-01-01 07:14:58",
                               env={"SDL_AUDIODRIVER": "alsa", "AUDIODEV": "hw:97"})
            box = wait_until(lambda: error_boxes(desk, clock), timeout=30, what="the sound error")[0]
            # The stages go on while the report is open: the screen is woken.
            wait_until(lambda: "SetActive False" in self.saver_log(), timeout=20, what="the screen woken")
            self.assertGreaterEqual(self.face_moves(desk, clock), 4, "the face stood still")

            desk.key(box, "Return")
            wait_until(lambda: not error_boxes(desk, clock), what="the box to close")
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                self.assertEqual(error_boxes(desk, clock), [], "a second report in the same ringing")
                time.sleep(0.5)

            desk.key(clock.window, "space")
            wait_until(lambda: "UnInhibit" in self.saver_log(), what="the alarm silenced")
            self.assertTrue(clock.running(), clock.output())


if __name__ == "__main__":
    unittest.main()

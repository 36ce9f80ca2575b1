"""The alarm goes on while the desktop's screen saver is slow to answer: a service that
answers every call only after 30 seconds. On a Wayland session nothing else can wake the
screen (the X server's reset reaches only XWayland), so the wake-up asks again and again,
all without waiting: the face is repainted every second, and a key at the clock silences
the alarm at once and ends the requests."""

import os
import subprocess
import tempfile
import time
import unittest

import audio
from desktop_actions import error_boxes
from harness import PYTHON, AppCopy, Desktop, options_record, wait_until
from test_alarm import ALARM_TIME, quiet_for, write_alarm_sound

HERE = os.path.dirname(os.path.abspath(__file__))
DELAY = 30.0  # seconds the screen saver takes to answer


class SlowScreenSaver(unittest.TestCase):
    def start_slow_saver(self, desk):
        log = os.path.join(desk.tmp, "saver.calls")
        desk.procs.start([PYTHON, os.path.join(HERE, "slow_screensaver.py"), log, str(DELAY)],
                         env=desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def owned():
            out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.ScreenSaver"],
                                 env=desk.env, capture_output=True, text=True)
            return "boolean true" in out.stdout
        wait_until(owned, timeout=15, what="the slow screen saver")
        return log

    def face(self, desk, clock):
        shot = os.path.join(desk.tmp, "face.rgb")
        desk.run(["import", "-window", str(clock.window), "-depth", "8", "rgb:" + shot])
        with open(shot, "rb") as f:
            return f.read()

    def test_the_face_moves_and_a_key_silences_the_alarm_at_once(self):
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = audio.PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop(session_bus=True) as desk:
            desk.env["XDG_SESSION_TYPE"] = "wayland"
            log = self.start_slow_saver(desk)

            def asked(method):
                if not os.path.exists(log):
                    return []
                with open(log) as f:
                    return [float(line.split()[0]) for line in f if line.split()[1:] == [method]]

            app = AppCopy()
            self.addCleanup(app.cleanup)
            write_alarm_sound(app.path("alarm.wav"))
            app.write("clockopts.fil", options_record(alarm_time=ALARM_TIME, alarm_on=1,
                                                      sound=app.path("alarm.wav").encode()))
            clock = desk.start(app, faketime="2026-01-01 07:14:58",
                               env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": capture.path})

            # Stage 2 asks the screen saver, which keeps its answer.
            wait_until(lambda: asked("SetActive"), timeout=40, what="the wake-up")

            # Meanwhile the face changes with every second, and the requests are made
            # again as each one's answer fails to come in time.
            faces, changes = [self.face(desk, clock)], 0
            watch_until = time.monotonic() + 12
            while time.monotonic() < watch_until:
                time.sleep(1.5)
                faces.append(self.face(desk, clock))
                changes += faces[-1] != faces[-2]
            self.assertEqual(changes, len(faces) - 1, "the face stood still while the screen saver was asked")
            self.assertGreaterEqual(len(asked("SetActive")), 3, "the requests were not made again")
            self.assertGreaterEqual(len(capture.take()), 1, "the alarm did not ring")

            # A key at the clock silences the alarm at once: the player closes its output.
            before_key = len(asked("SetActive"))
            pressed = time.monotonic()
            desk.key(clock.window, "space")
            wait_until(lambda: all(play[2] is not None for play in capture.take()), timeout=5,
                       what="the alarm to stop")
            stopped = max(play[2] for play in capture.take())
            self.assertLess(stopped - pressed, 2.0, "the alarm was not silenced at once")
            # ... and ends the requests: none comes after it but one that may have been
            # sent as the key came.
            self.assertTrue(quiet_for(6.0, lambda: len(asked("SetActive")) > before_key + 1),
                            "asked again after silencing")

            self.assertEqual(error_boxes(desk, clock), [])
            self.assertTrue(clock.running(), clock.output())


if __name__ == "__main__":
    unittest.main()

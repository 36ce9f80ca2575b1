"""The ship's bells heard from the running program: the clock is started with its time
set (faketime) just before a full or half hour, its sound goes to SDL's disk output
(read here through a named pipe), and each bell file of the program folder is replaced
by a pure tone of its own, so the capture tells which files were played, in what order
and for how long. While they sound, the face is read off the screen every few
milliseconds: it goes on changing at the start of every second."""

import calendar
import os
import sys
import tempfile
import time
import unittest

from audio import RATE as CAPTURE_RATE
from audio import PipeCapture, left_of, tone_of, tone_wav
from face import FaceWatcher, FakeWallClock, face_changes, face_problems, phase_summary
from harness import FAKETIME_LIB, AppCopy, Desktop, wait_until

STRIKE_PHASE_MS = 250  # how far into its second a change may come while the bells sound

RATE = 44100
BLOCK = RATE // 100  # 10 ms

# A tone of its own for every bell file: (frequency, seconds).
TONES = {
    "onebell.wav": (1500, 0.4),
    "twobells.wav": (500, 0.6),
    "fourbells.wav": (700, 0.6),
    "sixbells.wav": (900, 0.6),
    "eightbells.wav": (1100, 0.5),
}


def runs(samples):
    """[(frequency, seconds)] of the tones heard, in order."""
    out = []
    for start in range(0, len(samples) - BLOCK + 1, BLOCK):
        hz = tone_of(samples[start:start + BLOCK], [hz for hz, _ in TONES.values()])
        if hz is None:
            continue
        if out and out[-1][0] == hz:
            out[-1][1] += 0.01
        else:
            out.append([hz, 0.01])
    return [(hz, round(seconds, 2)) for hz, seconds in out if seconds >= 0.05]


class BellsTest(unittest.TestCase):
    def hear(self, start_time, expected_tones, listen=12.0):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        for name, (hz, seconds) in TONES.items():
            tone_wav(app.path(name), hz, seconds)
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-sound-")
        self.addCleanup(tmp.cleanup)
        capture = PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        with Desktop(tray=False) as desk:
            clock = desk.start(app, faketime=start_time, env={
                "SDL_AUDIODRIVER": "disk",
                "SDL_DISKAUDIOFILE": capture.path,
                # No sound server: the master mixer is simply not there.
                "PULSE_SERVER": "unix:" + os.path.join(tmp.name, "no-server"),
                # faketime is preloaded ahead of the sanitizers' runtime
                "ASAN_OPTIONS": "verify_asan_link_order=0",
            })
            deadline = time.monotonic() + listen
            heard = []
            while time.monotonic() < deadline:
                time.sleep(0.5)
                heard = runs(capture.left_channel())
                if [hz for hz, _ in heard] == expected_tones and clock.running():
                    time.sleep(1.0)  # and nothing after
                    heard = runs(capture.left_channel())
                    break
            self.assertTrue(clock.running(), clock.output())
        return heard

    def test_at_half_past_one_two_bells_play_to_their_end_then_one_bell(self):
        heard = self.hear("2026-01-01 01:29:57", [500, 1500])
        self.assertEqual([hz for hz, _ in heard], [500, 1500], heard)
        self.assertAlmostEqual(heard[0][1], 0.6, delta=0.05)  # the whole of twobells.wav
        self.assertAlmostEqual(heard[1][1], 0.4, delta=0.06)

    def test_at_midnight_eight_bells(self):
        heard = self.hear("2026-01-01 23:59:57", [1100])
        self.assertEqual([hz for hz, _ in heard], [1100], heard)
        self.assertAlmostEqual(heard[0][1], 0.5, delta=0.06)


def epoch(text):
    """A time of the program's clock ("2026-01-01 03:29:58.4", as UTC) in seconds."""
    whole, _, fraction = text.partition(".")
    return calendar.timegm(time.strptime(whole, "%Y-%m-%d %H:%M:%S")) + float("0." + (fraction or "0"))


class StrikeTest(unittest.TestCase):
    """Seven bells (six played to their end, then one) and eight bells, with bell tones
    of several seconds, heard while the face is watched."""

    TONES = dict(TONES, **{"sixbells.wav": (900, 4.0), "eightbells.wav": (1100, 4.0)})

    def test_the_face_moves_on_every_second_while_the_bells_sound(self):
        app = AppCopy()
        self.addCleanup(app.cleanup)
        for name, (hz, seconds) in self.TONES.items():
            tone_wav(app.path(name), hz, seconds)
        tmp = tempfile.TemporaryDirectory(prefix="brinlow-strike-")
        self.addCleanup(tmp.cleanup)
        capture = PipeCapture(tmp.name)
        self.addCleanup(capture.stop)
        # The capture stamps with the steady clock; the program's clock is the real one
        # moved by faketime.
        real_minus_steady = time.time() - time.monotonic()
        # Started well before the half hour: a program started within a half hour's
        # minute strikes it only at its fourth tick.
        wall = FakeWallClock(tmp.name, epoch("2026-01-01 03:29:45.4"))

        def struck_by(text):
            # The program's clock is past the strike and the player has closed the
            # output (the sound is decoded once, at the end: decoding as it comes would
            # take the time the face is read in).
            return time.time() + wall.history[-1][1] >= epoch(text) and capture.take() \
                and not capture_open(capture)

        with Desktop(tray=False, favoured=True) as desk:
            clock = desk.start(app, env=dict(wall.env(FAKETIME_LIB), **{
                "SDL_AUDIODRIVER": "disk",
                "SDL_DISKAUDIOFILE": capture.path,
                "PULSE_SERVER": "unix:" + os.path.join(tmp.name, "no-server"),
            }))
            x, y, _, _ = clock.geometry()
            with FaceWatcher(desk.env["DISPLAY"], (x, y), favoured=True) as watcher:
                wait_until(lambda: struck_by("2026-01-01 03:30:09"), timeout=40, interval=0.2, what="seven bells")
                seven = len(capture.take())
                # On to just before four o'clock, with time for checks in minute 59.
                wall.jump(epoch("2026-01-01 03:59:52.4") - (time.time() + wall.history[-1][1]))
                wait_until(lambda: struck_by("2026-01-01 04:00:09") and len(capture.take()) > seven,
                           timeout=30, interval=0.2, what="eight bells")
            self.assertTrue(clock.running(), clock.output())

        plays = capture.take()
        # Each half hour's first sound starts at the first check that shows it, one of the
        # checks every fourth tick: within its first four seconds (and 100 ms).
        onsets = []
        for play, boundary in ((plays[0], "2026-01-01 03:30:00"), (plays[seven], "2026-01-01 04:00:00")):
            samples = left_of(bytes(play[1]))
            first = next(i for i, v in enumerate(samples) if abs(v) > 1000)
            onset = play[0] + real_minus_steady + first / CAPTURE_RATE + wall.offsets_at(play[0] + real_minus_steady)[0]
            late_ms = (onset - epoch(boundary)) * 1000
            print("\nbells of %s start %.0f ms after it" % (boundary[-8:], late_ms), file=sys.stderr)
            self.assertTrue(-10 <= late_ms <= 4100, "%.0f ms" % late_ms)
            onsets.append(onset)

        # The sound is as it always was: the six bells whole, then the one bell, then
        # the eight bells whole.
        sound = runs(capture.left_channel())
        self.assertEqual([hz for hz, _ in sound], [900, 1500, 1100], sound)
        for (hz, seconds), expected in zip(sound, (4.0, 0.4, 4.0)):
            self.assertAlmostEqual(seconds, expected, delta=0.06)

        # The face changed once every second throughout, the jump aside, near the second's
        # start: the tick that follows the even bells opens the audio device again for the
        # single bell, which can hold it a little past the tick's usual margin.
        changes = face_changes(watcher, wall, within_ms=STRIKE_PHASE_MS)
        print("\nwhile the bells sound: " + phase_summary(changes, watcher), file=sys.stderr)
        jump, = wall.jumps()
        for bells_start in onsets:
            during = [c for c in changes if 0 <= c.hi + wall.offsets_at(c.hi)[0] - bells_start < 4.4]
            # 4.4 s hold four or five starts of a second, however the bells' start falls
            # within its second (they start at a check, a little after its tick).
            self.assertIn(len(during), (4, 5), "the face changed %d times in the bells' 4.4 s" % len(during))
        self.assertEqual(face_problems(changes, [jump], within_ms=STRIKE_PHASE_MS), [])


def capture_open(capture):
    """True while the player has the output open (a sound still plays)."""
    plays = capture.take()
    return bool(plays) and plays[-1][2] is None


if __name__ == "__main__":
    unittest.main()

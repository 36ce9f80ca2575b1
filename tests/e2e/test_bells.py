"""The ship's bells heard from the running program: the clock is started with its time
set (faketime) just before a full or half hour, its sound goes to SDL's disk output
(read here through a named pipe), and each bell file of the program folder is replaced
by a pure tone of its own, so the capture tells which files were played, in what order
and for how long."""

import os
import tempfile
import time
import unittest

from audio import PipeCapture, tone_of, tone_wav
from harness import AppCopy, Desktop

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


if __name__ == "__main__":
    unittest.main()
